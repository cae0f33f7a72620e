// The pantry's food tiles and the food that flies: with the pointer while
// dragged, back to its tile when dropped elsewhere, into the mouth on a click.
import type { Food, NeedsState } from "../shell/api";
import { requireElement } from "../shell/dom";
import { FLY_BACK_MS, FoodGesture, inside, type Box } from "./food-gesture";
import { MOUTH_FLIGHT_MS, foodTiles, pantryText, type FoodTile } from "./pantry";

export interface PantryViewHooks {
  appearance(): string;
  feeding(): boolean;
  /** Feeds a food; `dropped` when it was dragged onto the character. */
  feed(food: Food, tile: HTMLElement, dropped: boolean): void;
}

const centreOf = (element: Element) => {
  const r = element.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
};

function flyingFood(emoji: string, doc: Document): HTMLElement {
  const food = doc.createElement("div");
  food.className = "flying-food";
  food.setAttribute("aria-hidden", "true");
  food.textContent = emoji;
  doc.body.append(food);
  return food;
}

const placeAt = (element: HTMLElement, x: number, y: number) => {
  element.style.left = `${x}px`;
  element.style.top = `${y}px`;
};

/** The rectangle of the character's button. */
const targetBox = (): Box => requireElement("pet-hitbox").getBoundingClientRect();

// The food each tile gives: tiles are kept across renders, so a drag in
// progress or a food flying from its tile outlives a refresh.
const tileFood = new WeakMap<HTMLButtonElement, { food: Food }>();

function makeTile(food: Food, hooks: PantryViewHooks): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "food";
  button.dataset.food = food.key;
  const emoji = document.createElement("span");
  emoji.className = "food__emoji";
  const name = document.createElement("span");
  name.className = "food__name";
  button.append(emoji, name);
  const ref = { food };
  tileFood.set(button, ref);
  wireFoodGesture(button, ref, hooks);
  return button;
}

function drawTile(button: HTMLButtonElement, tile: FoodTile): void {
  const ref = tileFood.get(button);
  if (ref) ref.food = tile.food;
  button.disabled = tile.disabled;
  button.setAttribute("aria-label", tile.label);
  button.querySelector(".food__emoji")!.textContent = tile.food.emoji;
  button.querySelector(".food__name")!.textContent = tile.food.name;
  let heart = button.querySelector<HTMLElement>(".food__favorite");
  if (tile.favorite && !heart) {
    heart = document.createElement("span");
    heart.className = "food__favorite";
    heart.title = "Son préféré";
    heart.textContent = "❤️";
    button.append(heart);
  } else if (!tile.favorite) {
    heart?.remove();
  }
}

export function renderPantry(needs: NeedsState, hooks: PantryViewHooks): void {
  requireElement("pantry-left").textContent = pantryText(needs.pantry);
  const grid = requireElement("pantry-foods");
  const kept = new Map<string, HTMLButtonElement>();
  for (const button of grid.querySelectorAll<HTMLButtonElement>("button.food")) kept.set(button.dataset.food ?? "", button);
  const buttons = foodTiles(needs, hooks.appearance(), hooks.feeding()).map((tile) => {
    const button = kept.get(tile.food.key) ?? makeTile(tile.food, hooks);
    kept.delete(tile.food.key);
    drawTile(button, tile);
    return button;
  });
  // Only a changed list moves tiles: moving the node of a drag in progress would drop its capture.
  const order = [...grid.children];
  if (order.length !== buttons.length || buttons.some((button, i) => order[i] !== button)) grid.replaceChildren(...buttons);
}

function wireFoodGesture(button: HTMLButtonElement, ref: { food: Food }, hooks: PantryViewHooks): void {
  const gesture = new FoodGesture();
  let flying: HTMLElement | null = null;
  const hitbox = requireElement("pet-hitbox");
  const end = (event: PointerEvent, cancelled: boolean) => {
    if (!gesture.active) return;
    hitbox.classList.remove("is-food-target");
    const point = { x: event.clientX, y: event.clientY };
    const outcome = cancelled ? gesture.cancel() : gesture.up(inside(point, targetBox()));
    const food_ = flying;
    flying = null;
    if (outcome === "click") hooks.feed(ref.food, button, false);
    else if (outcome === "drop") {
      food_?.remove();
      hooks.feed(ref.food, button, true);
    } else if (outcome === "fly-back" && food_) {
      food_.classList.add("flying-food--flight");
      const home = centreOf(button);
      void food_.offsetWidth;
      placeAt(food_, home.x, home.y);
      food_.style.opacity = "0";
      setTimeout(() => food_.remove(), FLY_BACK_MS);
    }
  };
  button.addEventListener("pointerdown", (event) => {
    if (button.disabled || hooks.feeding() || event.button !== 0) return;
    event.preventDefault();
    try {
      button.setPointerCapture(event.pointerId);
    } catch {
      // Moves outside the tile are then missed; the click still works.
    }
    gesture.down({ x: event.clientX, y: event.clientY });
  });
  button.addEventListener("pointermove", (event) => {
    const point = { x: event.clientX, y: event.clientY };
    if (!gesture.move(point)) return;
    flying ??= flyingFood(ref.food.emoji, button.ownerDocument);
    placeAt(flying, point.x, point.y);
    hitbox.classList.toggle("is-food-target", inside(point, targetBox()));
  });
  button.addEventListener("pointerup", (event) => end(event, false));
  button.addEventListener("pointercancel", (event) => end(event, true));
  // Keyboard users: Enter or Space on a tile feeds it like a click.
  button.addEventListener("click", (event) => {
    if (event.detail === 0 && !button.disabled && !hooks.feeding()) hooks.feed(ref.food, button, false);
  });
}

/** A clicked food flies from its tile to the character's mouth; resolves when it is gone. */
export function flyToMouth(tile: HTMLElement, emoji: string): Promise<void> {
  const doc = tile.ownerDocument;
  const food = flyingFood(emoji, doc);
  food.classList.add("flying-food--flight");
  const start = centreOf(tile);
  placeAt(food, start.x, start.y);
  const box = requireElement("pet-hitbox").getBoundingClientRect();
  const mouth = { x: box.left + box.width / 2, y: box.top + box.height * 0.55 };
  requestAnimationFrame(() => {
    placeAt(food, mouth.x, mouth.y);
    food.classList.add("flying-food--eaten");
  });
  return new Promise((resolve) =>
    setTimeout(() => {
      food.remove();
      resolve();
    }, MOUTH_FLIGHT_MS),
  );
}
