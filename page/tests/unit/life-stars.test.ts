import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  STARS_BEST_KEY, StarsGame, crossesTen, endText, fallDuration, kindFor, readBest, resultLine, spawnInterval,
} from "../../src/life/stars";
import { memoryStorage } from "./memory-storage";

describe("schedules and kinds", () => {
  it.each([
    [-100, 650, 2800], [0, 650, 2800], [15_000, 475, 2150], [30_000, 300, 1500], [45_000, 300, 1500],
  ])("at %d ms: a new item every %d ms, falling for %d ms", (elapsed, interval, fall) => {
    expect([spawnInterval(elapsed), fallDuration(elapsed)]).toEqual([interval, fall]);
  });

  it.each([
    [0, "🌟", 3], [0.1199, "🌟", 3], [0.12, "🍪", 2], [0.2999, "🍪", 2], [0.3, "⭐", 1], [0.999, "⭐", 1],
  ])("r = %d gives %s (%d points)", (r, emoji, points) => expect(kindFor(r)).toEqual({ emoji, points }));
});

describe("scoring texts", () => {
  it.each([
    [9, 2, false], [10, 1, true], [11, 2, true], [11, 1, false], [20, 3, true], [0, 1, false],
  ])("reaching %d with +%d cheers: %s", (score, points, cheer) => expect(crossesTen(score, points)).toBe(cheer));

  it.each([
    ["a first game of 0", 0, 0, false, "0 point !", "0 point… on refait une partie ? (record : 0)"],
    ["1 point", 1, 5, false, "1 point !", "1 point… on refait une partie ? (record : 5)"],
    ["a first game of 12 is a record over 0", 12, 0, true, "12 points !", "Nouveau record : 12 ! Tu es trop fort 🎉"],
    ["a record over a previous best", 14, 12, true, "Nouveau record : 14 ! 🎉", "Nouveau record : 14 ! Tu es trop fort 🎉"],
    ["10 without a record", 10, 20, false, "10 points !", "10 points ! Bien joué ⭐"],
  ])("%s", (_, score, previous, record, line, said) => {
    expect(resultLine(score, previous, record)).toBe(line);
    expect(endText(score, Math.max(previous, score), record)).toBe(said);
  });

  it.each([
    [null, 0], ["17", 17], [" 8 ", 8], ["abc", 0], ["-3", 0], ["1e3", 0], ["", 0],
  ])("a stored best of %j reads %d", (text, best) =>
    expect(readBest(memoryStorage(text === null ? {} : { [STARS_BEST_KEY]: text }))).toBe(best));
});

describe("StarsGame", () => {
  let frames: Map<number, (t: number) => void>;
  let clock: number;
  let events: string[];
  let storage: Storage;

  const make = (random: () => number = () => 0.5) => {
    const container = document.createElement("div");
    document.body.append(container);
    let id = 0;
    return new StarsGame(container, {
      onCatch: (points, score) => void events.push(`catch ${points} ${score}`),
      onEnd: (score, best, record) => void events.push(`end ${score} ${best} ${record}`),
    }, STARS_BEST_KEY, {
      now: () => clock,
      random,
      storage,
      frames: { request: (cb) => (frames.set(++id, cb), id), cancel: (i) => void frames.delete(i) },
    });
  };
  /** Runs display frames every `step` ms up to `until` (absolute). */
  const runUntil = (until: number, step = 16) => {
    while (frames.size > 0 && clock + step <= until) {
      const [[id, cb]] = frames;
      frames.delete(id);
      clock += step;
      cb(clock);
    }
  };
  const items = (game: StarsGame) => [...game.field.querySelectorAll<HTMLButtonElement>(".star-game__item")];
  const press = (item: HTMLElement) => item.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true }));

  beforeEach(() => {
    vi.useFakeTimers();
    frames = new Map();
    clock = 0;
    events = [];
    storage = memoryStorage();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it("builds its score line, time bar and field, and shows the intro", () => {
    const game = make();
    expect([...game.container.children].map((c) => c.className)).toEqual(["star-game__hud", "star-game__timer", "star-game__field"]);
    expect(game.field.getAttribute("aria-label")).toBe("Attrape les étoiles : touchez ce qui tombe");
    expect(game.hud.textContent).toBe("Score : 0 · Record : 0");
    expect(game.field.querySelector(".star-game__play")?.textContent).toBe("C’est parti !");
  });

  it("a game: first item at 300 ms, catches score, the result after 30 s and a record stored", () => {
    storage.setItem(STARS_BEST_KEY, "3");
    const game = make(() => 0.05); // big stars only
    game.field.querySelector<HTMLButtonElement>(".star-game__play")!.click();
    expect(game.running).toBe(true);
    runUntil(290);
    expect(items(game)).toHaveLength(0);
    runUntil(310);
    expect(items(game)).toHaveLength(1);
    expect(items(game)[0].getAttribute("aria-label")).toBe("3 points");
    press(items(game)[0]);
    expect(events).toEqual(["catch 3 3"]);
    expect(game.hud.textContent).toBe("Score : 3 · Record : 3");
    expect(game.field.querySelector(".star-game__pop")?.textContent).toBe("+3");
    vi.advanceTimersByTime(700);
    expect(game.field.querySelector(".star-game__pop")).toBeNull();
    runUntil(1000);
    press(items(game)[0]);
    runUntil(30_100);
    expect(game.running).toBe(false);
    expect(events.at(-1)).toBe("end 6 6 true");
    expect(storage.getItem(STARS_BEST_KEY)).toBe("6");
    expect(items(game)).toHaveLength(0);
    expect(game.timerBar.style.width).toBe("0%");
    expect(game.field.querySelector(".star-game__score")?.textContent).toBe("Nouveau record : 6 ! 🎉");
    expect(game.field.querySelector(".star-game__play")?.textContent).toBe("Rejouer");
    expect(frames.size).toBe(0);
  });

  it("items fall for their fixed duration and leave the field; the field holds only the last ones", () => {
    const game = make();
    game.start();
    runUntil(2000);
    const count = items(game).length;
    expect(count).toBeGreaterThan(1);
    runUntil(20_000);
    // About 1.9 s of falls at ~0.5 s apart: never the whole game's items.
    expect(items(game).length).toBeLessThanOrEqual(6);
  });

  it("stopping midway keeps the field; reopening offers the intro again, and a game in progress is left alone", () => {
    const game = make();
    game.start();
    runUntil(1000);
    game.stop();
    expect(frames.size).toBe(0);
    expect(items(game).length).toBeGreaterThan(0);
    expect(game.field.querySelector(".star-game__play")).toBeNull();
    game.offerToPlay();
    expect(game.field.querySelector(".star-game__play")?.textContent).toBe("C’est parti !");
    expect(game.hud.textContent).toBe("Score : 0 · Record : 0");
    game.start();
    runUntil(1500);
    game.offerToPlay();
    expect(game.running).toBe(true);
    expect(game.field.querySelector(".star-game__play")).toBeNull();
  });

  it("a game of 0 is never a record; storage that refuses only loses the best", () => {
    storage.setItem = () => { throw new Error("full"); };
    const game = make(() => 0.5);
    game.start();
    runUntil(30_016);
    expect(events).toEqual(["end 0 0 false"]);
    expect(game.field.querySelector(".star-game__score")?.textContent).toBe("0 point !");
  });
});
