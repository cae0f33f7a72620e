import { describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { FoodGesture } from "../../src/life/food-gesture";
import { renderPantry } from "../../src/life/pantry-view";
import {
  FEED_FAILED_PREFIX, Feeder, NOT_HUNGRY_TEXT, PANTRY_EMPTY_TEXT, PANTRY_RULES, foodTiles, pantryText, type FeedAnswer,
  type FeedingHooks,
} from "../../src/life/pantry";
import { needsRecord } from "./life-fixtures";

describe("pantry text", () => {
  it.each([
    [{ remaining: 1, capacity: 5 }, "Il reste 1 petit gâteau. Chaque jour, 5 gâteaux arrivent à minuit. "],
    [{ remaining: 3, capacity: 5, bonus: 1 }, "Il reste 3 petits gâteaux (dont 1 gagné en jouant). Chaque jour, 5 gâteaux arrivent à minuit. "],
    [{ remaining: 4, capacity: 3, bonus: 2 }, "Il reste 4 petits gâteaux (dont 2 gagnés en jouant). Chaque jour, 3 gâteaux arrivent à minuit. "],
    [{ remaining: 0, capacity: 5, bonus: 0 }, "Plus de gâteaux pour l’instant : joue avec lui pour en gagner, ou attends minuit. "],
    [undefined, "Plus de gâteaux pour l’instant : joue avec lui pour en gagner, ou attends minuit. "],
  ])("%j", (pantry, first) => expect(pantryText(pantry)).toBe(first + PANTRY_RULES));
});

describe("food tiles", () => {
  it("the favourite follows the appearance; an empty pantry or a meal in progress disables every tile", () => {
    const needs = needsRecord();
    expect(foodTiles(needs, "didi", false).map((t) => [t.label, t.favorite, t.disabled])).toEqual([
      ["Donner : Cupcake", false, false],
      ["Donner : Cookie (son préféré)", true, false],
    ]);
    expect(foodTiles(needs, "ruzo", false).map((t) => t.favorite)).toEqual([true, false]);
    expect(foodTiles(needs, "feuille", true).every((t) => t.disabled && !t.favorite)).toBe(true);
    expect(foodTiles(needsRecord({ pantry: { remaining: 0, capacity: 5 } }), "didi", false).every((t) => t.disabled)).toBe(true);
  });
});

describe("drag or click on a food", () => {
  const run = (moves: [number, number][], overTarget: boolean, cancel = false) => {
    const gesture = new FoodGesture();
    gesture.down({ x: 100, y: 100 });
    const flying = moves.map(([x, y]) => gesture.move({ x, y }));
    return { flying, end: cancel ? gesture.cancel() : gesture.up(overTarget) };
  };
  it.each([
    ["5 px and released is a click", [[105, 100]], false, false, [false], "click"],
    ["3 + 4 px diagonally (5 px) is still a click", [[103, 104]], true, false, [false], "click"],
    ["7 px and released outside flies back", [[107, 100]], false, false, [true], "fly-back"],
    ["6 px exactly starts the flight", [[106, 100]], false, false, [true], "fly-back"],
    ["once flying it keeps flying, even back near the start", [[110, 100], [101, 100]], false, false, [true, true], "fly-back"],
    ["dropped over the character feeds with a drop", [[150, 40]], true, false, [true], "drop"],
    ["a cancelled press feeds nothing", [[102, 100]], true, true, [false], "nothing"],
    ["a cancelled flight flies back", [[150, 40]], true, true, [true], "fly-back"],
  ] as [string, [number, number][], boolean, boolean, boolean[], string][])("%s", (_, moves, over, cancel, flying, end) => {
    expect(run(moves, over, cancel)).toEqual({ flying, end });
  });
});

function feeding(answer: FeedAnswer | Error | string) {
  const log: string[] = [];
  const needs: unknown[] = [];
  let flown: () => void = () => undefined;
  const hooks: FeedingHooks = {
    post: async (food, appearance) => {
      log.push(`post ${food} ${appearance}`);
      if (typeof answer === "string" || answer instanceof Error) throw answer;
      return answer;
    },
    appearance: () => "didi",
    keepNeeds: (n) => void needs.push(n),
    renderNeeds: () => void log.push("render"),
    markUserActivity: () => void log.push("activity"),
    showStatus: (text) => void log.push(`status ${text}`),
    perform: (action, o) => (log.push(`perform ${action}${o?.force ? "!" : ""}`), true),
    eat: (favorite, followUp) => (log.push(`eat ${favorite} then ${followUp}`), favorite ? 1080 : 720),
    say: (text) => void log.push(`say ${text}`),
    refreshProgress: () => void log.push("progress"),
    flyToMouth: () => new Promise((resolve) => {
      log.push("fly");
      flown = resolve;
    }),
    isUnauthenticated: (e) => e === "UNAUTHENTICATED",
    showPairing: () => void log.push("pairing"),
    errorMessage: (e) => `«${String(e)}»`,
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
  return { feeder: new Feeder(hooks), log, needs, fly: () => flown() };
}

describe("feeding", () => {
  const cookie = { key: "cookie", name: "Cookie", emoji: "🍪" };
  const record = needsRecord({ fullness: 70 });

  it("a favourite dropped on the character: eatLong then affection, the words 1080 ms after eating began", async () => {
    vi.useFakeTimers();
    try {
      const { feeder, log, needs } = feeding({ needs: record, outcome: "eaten", favorite: true });
      const done = feeder.feed(cookie, true);
      await vi.advanceTimersByTimeAsync(0);
      expect(log).toEqual(["status null", "activity", "post cookie didi", "progress", "eat true then affection", "render"]);
      expect(needs).toEqual([record]);
      expect(feeder.feeding).toBe(false);
      await vi.advanceTimersByTimeAsync(1079);
      expect(log.at(-1)).toBe("render");
      await vi.advanceTimersByTimeAsync(1);
      expect(log.at(-1)).toBe("say 🍪 Mon préféré ! Merci, merci !");
      await done;
    } finally {
      vi.useRealTimers();
    }
  });

  it("a click flies the food to the mouth first and refuses a second food meanwhile", async () => {
    vi.useFakeTimers();
    try {
      const { feeder, log, fly } = feeding({ needs: record, outcome: "eaten", favorite: false });
      const done = feeder.feed(cookie, false);
      await vi.advanceTimersByTimeAsync(0);
      expect(log.at(-1)).toBe("fly");
      await feeder.feed(cookie, false);
      expect(log.filter((l) => l.startsWith("post"))).toHaveLength(1);
      fly();
      await vi.advanceTimersByTimeAsync(720);
      await done;
      expect(log.slice(-3)).toEqual(["eat false then joy", "render", "say 🍪 Miam ! Merci pour le gâteau !"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["full: a wave and the words, no challenge refresh", { needs: record, outcome: "full" }, ["perform wave!", `say ${NOT_HUNGRY_TEXT}`], [record]],
    ["pantry empty: the text in the panel", { needs: record, outcome: "pantry_empty" }, [`status ${PANTRY_EMPTY_TEXT}`], [record]],
    ["offline: the worded error in the panel, needs kept", "OFFLINE", [`status ${FEED_FAILED_PREFIX}«OFFLINE»`], []],
    ["lost authentication: the pairing screen", "UNAUTHENTICATED", ["pairing"], []],
  ] as [string, FeedAnswer | string, string[], unknown[]][])("%s", async (_, answer, shown, kept) => {
    const { feeder, log, needs } = feeding(answer);
    await feeder.feed(cookie, true);
    expect(log).toEqual(["status null", "activity", "post cookie didi", ...shown, "render"]);
    expect(needs).toEqual(kept);
    expect(feeder.feeding).toBe(false);
  });
});

describe("pantry tiles across renders", () => {
  const html = readFileSync(join(__dirname, "../../index.html"), "utf8");
  const pointer = (type: string, x: number, y: number) =>
    new PointerEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y, pointerId: 1 });

  it("a refresh landing during a drag keeps the tile: the drop still feeds and no food stays on screen", () => {
    document.body.innerHTML = html.slice(html.indexOf("<body>") + 6, html.indexOf("</body>"));
    const fed: string[] = [];
    const hooks = { appearance: () => "didi", feeding: () => false, feed: (food: { key: string }, _t: HTMLElement, dropped: boolean) => void fed.push(`${food.key} ${dropped}`) };
    renderPantry(needsRecord(), hooks);
    const tile = document.querySelector<HTMLButtonElement>("#pantry-foods .food")!;
    tile.dispatchEvent(pointer("pointerdown", 200, 200));
    tile.dispatchEvent(pointer("pointermove", 220, 220));
    expect(document.querySelectorAll(".flying-food")).toHaveLength(1);
    renderPantry(needsRecord({ pantry: { remaining: 2, capacity: 5 }, favorites: { didi: "cupcake" } }), hooks);
    const now = document.querySelector<HTMLButtonElement>("#pantry-foods .food")!;
    expect(now).toBe(tile);
    expect(now.getAttribute("aria-label")).toBe("Donner : Cupcake (son préféré)");
    // The character's box reads as 0 × 0 at the origin here: releasing there is a drop.
    now.dispatchEvent(pointer("pointerup", 0, 0));
    expect(fed).toEqual(["cupcake true"]);
    expect(document.querySelectorAll(".flying-food")).toHaveLength(0);
    document.body.replaceChildren();
  });
});
