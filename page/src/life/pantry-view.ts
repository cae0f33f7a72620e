// The pantry's food tiles and the food that flies: with the pointer while
// dragged, back to its tile when dropped elsewhere, into the mouth on a click.
import type { Food, NeedsState } from "../shell/api";
import { requireElement } from "../shell/dom";
import { FLY_BACK_MS, FoodGesture, inside, type Box } from "./food-gesture";
import { MOUTH_FLIGHT_MS, foodTiles, pantryText } from "./pantry";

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

export function renderPantry(needs: NeedsState, hooks: PantryViewHooks): void {
  requireElement("pantry-left").textContent = pantryText(needs.pantry);
  const grid = requireElement("pantry-foods");
  grid.replaceChildren(
    ...foodTiles(needs, hooks.appearance(), hooks.feeding()).map((tile) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "food";
      button.disabled = tile.disabled;
      button.setAttribute("aria-label", tile.label);
      const emoji = document.createElement("span");
      emoji.className = "food__emoji";
      emoji.textContent = tile.food.emoji;
      const name = document.createElement("span");
      name.className = "food__name";
      name.textContent = tile.food.name;
      button.append(emoji, name);
      if (tile.favorite) {
        const heart = document.createElement("span");
        heart.className = "food__favorite";
        heart.title = "Son préféré";
        heart.textContent = "❤️";
        button.append(heart);
      }
      wireFoodGesture(button, tile.food, hooks);
      return button;
    }),
  );
}

function wireFoodGesture(button: HTMLButtonElement, food: Food, hooks: PantryViewHooks): void {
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
    if (outcome === "click") hooks.feed(food, button, false);
    else if (outcome === "drop") {
      food_?.remove();
      hooks.feed(food, button, true);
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
    flying ??= flyingFood(food.emoji, button.ownerDocument);
    placeAt(flying, point.x, point.y);
    hitbox.classList.toggle("is-food-target", inside(point, targetBox()));
  });
  button.addEventListener("pointerup", (event) => end(event, false));
  button.addEventListener("pointercancel", (event) => end(event, true));
  // Keyboard users: Enter or Space on a tile feeds it like a click.
  button.addEventListener("click", (event) => {
    if (event.detail === 0 && !button.disabled && !hooks.feeding()) hooks.feed(food, button, false);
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
