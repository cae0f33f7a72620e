// The pantry's texts and the feeding of one food: the request, its three
// outcomes and how each is shown, timed with the companion's meal.
import type { Food, NeedsState } from "../shell/api";

export const PANTRY_RULES =
  "Gagne des gâteaux en jouant : ⭐ 15 points aux étoiles, ⚽ 5 balles rattrapées, 🤲 des câlins, 🏆 les 3 défis du jour (4 par jour au plus).";
export const PANTRY_EMPTY_TEXT =
  "Plus de gâteaux pour l’instant : joue avec lui pour en gagner (étoiles, balle, câlins, défis du jour), ou attends minuit.";
export const NOT_HUNGRY_TEXT = "Merci, je n’ai plus faim ! 😊";
export const FEED_FAILED_PREFIX = "Impossible de le nourrir pour l’instant : ";
export const MOUTH_FLIGHT_MS = 850;

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function pantryText(pantry: NeedsState["pantry"]): string {
  const n = count(pantry?.remaining);
  const c = count(pantry?.capacity);
  const b = count(pantry?.bonus);
  let first: string;
  if (n > 0) {
    const plural = n > 1;
    first = `Il reste ${n} petit${plural ? "s" : ""} gâteau${plural ? "x" : ""}`;
    if (b > 0) first += ` (dont ${b} gagné${b > 1 ? "s" : ""} en jouant)`;
    first += `. Chaque jour, ${c} gâteaux arrivent à minuit. `;
  } else {
    first = "Plus de gâteaux pour l’instant : joue avec lui pour en gagner, ou attends minuit. ";
  }
  return first + PANTRY_RULES;
}

export interface FoodTile {
  food: Food;
  favorite: boolean;
  disabled: boolean;
  label: string;
}

/** The food tiles in the order received; the favourite follows the appearance. */
export function foodTiles(needs: NeedsState, appearance: string, feeding: boolean): FoodTile[] {
  const favorites = needs.favorites && typeof needs.favorites === "object" ? needs.favorites : {};
  const favoriteKey = Object.hasOwn(favorites, appearance) ? favorites[appearance] : undefined;
  const empty = count(needs.pantry?.remaining) <= 0;
  return (Array.isArray(needs.foods) ? needs.foods : []).map((food) => {
    const favorite = food.key === favoriteKey;
    return {
      food,
      favorite,
      disabled: empty || feeding,
      label: `Donner : ${food.name}${favorite ? " (son préféré)" : ""}`,
    };
  });
}

export const mealText = (emoji: string, favorite: boolean): string =>
  `${emoji} ${favorite ? "Mon préféré ! Merci, merci !" : "Miam ! Merci pour le gâteau !"}`;

export interface FeedAnswer {
  needs?: NeedsState;
  outcome?: string;
  favorite?: boolean;
}

export interface FeedingHooks {
  post(food: string, appearance: string): Promise<FeedAnswer>;
  appearance(): string;
  /** Takes the answer's needs record as the page's own; `ate` when a cake was eaten. */
  keepNeeds(needs: NeedsState, ate: boolean): void;
  renderNeeds(): void;
  markUserActivity(): void;
  showStatus(text: string | null): void;
  perform(action: string, options?: { force?: boolean }): boolean;
  eat(favorite: boolean, followUp: string): number;
  say(text: string, ms?: number): void;
  refreshProgress(): void;
  /** Flies the food from its tile to the mouth; resolves once it is there. */
  flyToMouth(food: Food, tile: HTMLElement | null): Promise<void>;
  isUnauthenticated(error: unknown): boolean;
  showPairing(): void;
  errorMessage(error: unknown): string;
  /** Waits `ms` before the meal's words (a timer on the page, instant in tests if wanted). */
  wait(ms: number): Promise<void>;
}

/** One feeding at a time; a second food is refused while one is eaten. */
export class Feeder {
  feeding = false;

  constructor(private readonly hooks: FeedingHooks) {}

  /** Feeds one food; `dropped` when it was dragged onto the character, `tile` the button it came from. */
  async feed(food: Food, dropped: boolean, tile: HTMLElement | null = null): Promise<void> {
    if (this.feeding) return;
    const h = this.hooks;
    this.feeding = true;
    h.showStatus(null);
    h.markUserActivity();
    let speak: Promise<void> | null = null;
    try {
      const answer = await h.post(food.key, h.appearance());
      const ate = answer?.outcome !== "pantry_empty" && answer?.outcome !== "full";
      if (answer?.needs && typeof answer.needs === "object") h.keepNeeds(answer.needs, ate);
      if (answer?.outcome === "pantry_empty") {
        h.showStatus(PANTRY_EMPTY_TEXT);
      } else if (answer?.outcome === "full") {
        h.perform("wave", { force: true });
        h.say(NOT_HUNGRY_TEXT);
      } else {
        const favorite = answer?.favorite === true;
        h.refreshProgress();
        if (!dropped) await h.flyToMouth(food, tile);
        const duration = h.eat(favorite, favorite ? "affection" : "joy");
        speak = h.wait(duration).then(() => h.say(mealText(food.emoji, favorite)));
      }
    } catch (error) {
      if (h.isUnauthenticated(error)) h.showPairing();
      else h.showStatus(FEED_FAILED_PREFIX + h.errorMessage(error));
    } finally {
      this.feeding = false;
      h.renderNeeds();
    }
    await speak;
  }
}
