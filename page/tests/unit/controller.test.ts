import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "./memory-storage";
import {
  APPEARANCE_KEY, CompanionController, MOOD_KEY, POSITION_KEY, wireHoldToDrag, type Action, type WindowOps,
} from "../../src/presence/controller";
import type { Monitor } from "../../src/shell/host";
import type { AnimationName } from "../../src/presence/sprites";

const T0 = 1_700_000_000_000;

const fullHd: Monitor = {
  name: "screen", scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
};

interface FakeWindow extends WindowOps {
  moves: [number, number][];
  geometry: { size: { width: number; height: number }; maximized: boolean; scale: number; monitor: Monitor | null; position: { x: number; y: number } };
  failing: Set<string>;
}

function fakeWindow(): FakeWindow {
  const w: FakeWindow = {
    moves: [],
    failing: new Set(),
    geometry: { size: { width: 460, height: 620 }, maximized: false, scale: 1, monitor: fullHd, position: { x: 300, y: 200 } },
    outerSize: async () => fail("outerSize") ?? w.geometry.size,
    isMaximized: async () => fail("isMaximized") ?? w.geometry.maximized,
    scaleFactor: async () => fail("scaleFactor") ?? w.geometry.scale,
    outerPosition: async () => fail("outerPosition") ?? w.geometry.position,
    currentMonitor: async () => fail("currentMonitor") ?? w.geometry.monitor,
    setPosition: async (x, y) => {
      fail("setPosition");
      w.moves.push([x, y]);
      return null;
    },
    startDragging: async () => fail("startDragging") ?? null,
  };
  function fail(name: string): undefined {
    if (w.failing.has(name)) throw "Fenêtre indisponible";
    return undefined;
  }
  return w;
}

interface Fixture {
  c: CompanionController;
  win: FakeWindow;
  storage: Storage;
  element: HTMLElement;
  sprite: HTMLElement;
  status: HTMLElement;
  states: AnimationName[];
  frames: ((t: number) => void)[];
  rolls: number[];
}

function setup(options: { storage?: Record<string, string>; reducedMotion?: boolean; rolls?: number[] } = {}): Fixture {
  const element = document.createElement("span");
  const sprite = element.appendChild(document.createElement("span"));
  const status = document.createElement("div");
  const storage = memoryStorage(options.storage);
  const win = fakeWindow();
  const states: AnimationName[] = [];
  const frames: ((t: number) => void)[] = [];
  const rolls = options.rolls ?? [];
  const c = new CompanionController({
    element, sprite, status, window: win, storage, onStateChange: (n) => states.push(n),
    now: () => Date.now(),
    random: () => rolls.shift() ?? 0.99,
    requestFrame: (cb) => frames.push(cb),
    cancelFrame: () => frames.splice(0),
    frameNow: () => 0,
    reducedMotion: options.reducedMotion ?? false,
    screen: { availWidth: 1366, availHeight: 728 },
    preload: () => undefined,
  });
  return { c, win, storage, element, sprite, status, states, frames, rolls };
}

beforeEach(() => vi.useFakeTimers({ now: T0 }));
afterEach(() => vi.useRealTimers());

describe("stored state", () => {
  it.each([
    [{}, "neutral", "didi"],
    [{ [MOOD_KEY]: "sad", [APPEARANCE_KEY]: "feuille" }, "sad", "feuille"],
    [{ [MOOD_KEY]: "grumpy", [APPEARANCE_KEY]: "martian" }, "neutral", "didi"],
  ])("reads %j as mood %s and appearance %s", (stored, mood, appearance) => {
    const { c } = setup({ storage: stored });
    expect(c.getMood()).toBe(mood);
    expect(c.getAppearance()).toBe(appearance);
  });

  it("stores a chosen appearance and ignores unknown ids", () => {
    const { c, storage } = setup();
    c.setAppearance("vuzor");
    c.setAppearance("martian");
    expect(c.getAppearance()).toBe("vuzor");
    expect(storage.getItem(APPEARANCE_KEY)).toBe("vuzor");
  });
});

describe("playing", () => {
  it("runs a one-shot to its next, keeps sleep on its last cell and labels the status", () => {
    const { c, status, states, element, sprite } = setup();
    c.perform("wave", { force: true });
    expect(status.textContent).toBe("Coucou !");
    vi.advanceTimersByTime(7 * 170 - 1);
    expect(c.current).toBe("wave");
    vi.advanceTimersByTime(1);
    expect(c.current).toBe("idle");
    expect(states).toEqual(["wave", "idle"]);
    c.rest();
    vi.advanceTimersByTime(60_000);
    expect(c.current).toBe("sleep");
    expect(sprite.style.backgroundPosition).toBe("-460px -230px"); // cell 10 of the sleep sheet
    expect(element.classList.contains("pet--sleeping")).toBe(true);
    c.notice();
    expect(c.current).toBe("idle");
    expect(element.classList.contains("pet--sleeping")).toBe(false);
  });

  it.each<[AnimationName, "left" | "right", boolean]>([
    ["walkRight", "left", true], ["walkLeft", "right", false], ["idle", "right", true], ["joy", "left", false],
  ])("%s facing %s is mirrored: %s", (name, facing, mirrored) => {
    const { c, element } = setup();
    c.face(facing);
    c.play(name, true);
    expect(element.classList.contains("is-mirrored")).toBe(mirrored);
  });

  it("draws the plant from its pictures with the glow, and drops the glow for a sheet appearance", () => {
    const { c, element, sprite } = setup({ storage: { [APPEARANCE_KEY]: "feuille" } });
    c.face("right");
    c.eat(true);
    vi.advanceTimersByTime(120 * 4);
    expect(sprite.style.backgroundImage).toContain("/assets/eat-2.png"); // frames 0 1 2 3 [1]
    expect(element.classList.contains("is-mirrored")).toBe(false);
    expect(element.classList.contains("feuille-bloomed")).toBe(true);
    c.setAppearance("ruzo");
    expect(element.classList.contains("feuille-bloomed")).toBe(false);
    expect(sprite.style.backgroundImage).toContain("/assets/ruzo-eat.png");
  });

  it("draws every frame on the inner element and never on the character's box", () => {
    const { c, element, sprite } = setup();
    const seen = new Set<string>();
    new MutationObserver(() => seen.add(element.style.backgroundImage)).observe(element, { attributes: true });
    for (const name of ["joy", "jump", "sleep", "eat"] as const) c.play(name, true);
    c.setAppearance("feuille");
    c.eat(false);
    vi.advanceTimersByTime(1000);
    expect(sprite.style.backgroundImage).toContain("/assets/");
    expect([...seen].filter((url) => url !== "")).toEqual([]);
    expect(element.style.backgroundImage).toBe("");
  });

  it("only draws the first frame while the page is hidden, and restarts when shown", () => {
    const { c } = setup();
    c.setPageVisible(false);
    c.perform("jump", { force: true });
    vi.advanceTimersByTime(5000);
    expect([c.current, c.frame]).toEqual(["jump", 0]);
    c.setPageVisible(true);
    vi.advanceTimersByTime(125 * 9);
    expect(c.current).toBe("idle");
  });
});

describe("protection", () => {
  it.each<[Action, boolean, boolean]>([
    ["joy", false, false], ["jump", false, false], ["frustrated", false, false], ["walk", false, false],
    ["joy", true, true], ["sad", false, true], ["wave", false, true],
  ])("%s (force %s) within the window plays: %s", (action, force, plays) => {
    const { c } = setup();
    c.play("worried", true);
    c.protectEmotionalContext(10_000);
    c.protectEmotionalContext(2_000); // never shortens it
    vi.setSystemTime(T0 + 9_999);
    expect(c.perform(action, { force })).toBe(plays);
    if (!plays) expect(c.current).toBe("worried");
    vi.setSystemTime(T0 + 10_000);
    if (action !== "walk") expect(c.perform(action)).toBe(true);
  });

  it("stores the mood of an expression even when it is refused", () => {
    const { c, storage } = setup();
    c.protectEmotionalContext(5000);
    expect(c.express("joy")).toBe(false);
    expect(storage.getItem(MOOD_KEY)).toBe("joy");
    expect(c.getMood()).toBe("joy");
    expect(c.current).toBe("idle");
  });
});

describe("life tick", () => {
  const profiles = [
    { name: "discreet", sleepDelayMinutes: 10, animationIntensity: 0.55, movementSpeed: 0.65 },
    { name: "balanced", sleepDelayMinutes: 20, animationIntensity: 1, movementSpeed: 1 },
    { name: "lively", sleepDelayMinutes: 35, animationIntensity: 1.35, movementSpeed: 1.25 },
  ];

  it.each(profiles)("falls asleep after $sleepDelayMinutes minutes ($name)", (p) => {
    const { c } = setup();
    c.applyPreferences({ ...p, doNotDisturb: false });
    vi.setSystemTime(T0 + p.sleepDelayMinutes * 60_000 - 1);
    c.lifeTick();
    expect(c.current).toBe("idle");
    vi.setSystemTime(T0 + p.sleepDelayMinutes * 60_000);
    c.lifeTick();
    expect(c.current).toBe("sleep");
  });

  it("plays the trick under 0.12 and at most every 20 s", () => {
    const { c, rolls } = setup();
    const tickAt = (ms: number, roll: number) => {
      vi.setSystemTime(T0 + ms);
      rolls.push(roll);
      c.play("idle", true);
      c.lifeTick();
      const played = c.current;
      rolls.splice(0);
      return played;
    };
    expect(tickAt(4000, 0.12)).toBe("idle");
    expect(tickAt(8000, 0.1199)).toBe("jump");
    expect(tickAt(28_000, 0)).toBe("idle"); // exactly 20 s later
    expect(tickAt(28_001, 0)).toBe("jump");
  });

  it.each([
    ["do-not-disturb", { dnd: true, reduced: false, appearance: "didi" }],
    ["reduced motion", { dnd: false, reduced: true, appearance: "didi" }],
    ["the plant", { dnd: false, reduced: false, appearance: "feuille" }],
  ])("never plays a trick with %s", (_case, o) => {
    const { c, rolls } = setup({ reducedMotion: o.reduced, storage: { [APPEARANCE_KEY]: o.appearance } });
    c.applyPreferences({ sleepDelayMinutes: 20, animationIntensity: 1, movementSpeed: 1, doNotDisturb: o.dnd });
    for (let t = 30_000; t < 120_000; t += 4000) {
      vi.setSystemTime(T0 + t);
      rolls.push(0);
      c.lifeTick();
    }
    expect(c.current).toBe("idle");
  });

  it("lets the plant stay awake, yet rest() still shows the zzz", () => {
    const { c, states, sprite } = setup({ storage: { [APPEARANCE_KEY]: "feuille" } });
    vi.setSystemTime(T0 + 3 * 3600_000);
    c.lifeTick();
    expect(c.current).toBe("idle");
    c.rest();
    expect(states.at(-1)).toBe("sleep");
    expect(sprite.style.backgroundImage).toContain("/assets/stage-5.png");
  });

  it("does nothing during a protection, while not idle, or after 30 s floors the delay", () => {
    const { c } = setup();
    c.applyPreferences({ sleepDelayMinutes: 0, animationIntensity: 1, movementSpeed: 1, doNotDisturb: false });
    expect(c.sleepAfterMs).toBe(30_000);
    c.protectEmotionalContext(60_000);
    vi.setSystemTime(T0 + 59_000);
    c.lifeTick();
    expect(c.current).toBe("idle");
    vi.setSystemTime(T0 + 60_000);
    c.play("work", true);
    c.lifeTick();
    expect(c.current).toBe("work");
  });
});

describe("pointer glances", () => {
  it.each([
    [0.55, 16_364], [1, 9000], [1.35, 6667],
  ])("at intensity %s turn at most once per %i ms", (intensity, gap) => {
    const { c } = setup();
    c.applyPreferences({ sleepDelayMinutes: 20, animationIntensity: intensity, movementSpeed: 1, doNotDisturb: false });
    c.glanceAt(400, 460);
    expect(c.facing).toBe("right");
    vi.setSystemTime(T0 + gap - 1);
    c.glanceAt(10, 460);
    expect(c.facing).toBe("right");
    vi.setSystemTime(T0 + gap);
    c.glanceAt(10, 460);
    expect(c.facing).toBe("left");
  });

  it.each([
    ["do-not-disturb", true, false, "idle"], ["reduced motion", false, true, "idle"], ["another animation", false, false, "work"],
  ])("never turns with %s", (_case, dnd, reduced, playing) => {
    const { c } = setup({ reducedMotion: reduced });
    c.applyPreferences({ sleepDelayMinutes: 20, animationIntensity: 1, movementSpeed: 1, doNotDisturb: dnd });
    c.play(playing as AnimationName, true);
    c.glanceAt(450, 460);
    expect(c.facing).toBe("left");
  });
});

describe("plant blink", () => {
  it("blinks 3.5–7.5 s apart for 160 ms, never with reduced motion", async () => {
    const { c, sprite, rolls } = setup({ storage: { [APPEARANCE_KEY]: "feuille" } });
    rolls.push(0.5);
    c.render();
    c.scheduleFeuilleBlink();
    vi.advanceTimersByTime(5499);
    expect(sprite.style.backgroundImage).toContain("stage-5.png");
    vi.advanceTimersByTime(1);
    expect(sprite.style.backgroundImage).toContain("stage-5-blink.png");
    vi.advanceTimersByTime(160);
    expect(sprite.style.backgroundImage).not.toContain("blink");

    const still = setup({ storage: { [APPEARANCE_KEY]: "feuille" }, reducedMotion: true });
    const seen = new Set<string>();
    new MutationObserver(() => seen.add(still.sprite.style.backgroundImage)).observe(still.sprite, { attributes: true });
    still.c.render();
    still.c.scheduleFeuilleBlink();
    for (let t = 0; t < 60_000; t += 80) vi.advanceTimersByTime(80);
    await Promise.resolve();
    expect([...seen].join()).toContain("stage-5.png");
    expect([...seen].join()).not.toContain("blink");
  });
});

describe("eating", () => {
  it.each<[boolean, number, AnimationName]>([[false, 720, "eat"], [true, 1080, "eatLong"]])(
    "favourite %s lasts %i ms then plays the follow-up", (favorite, duration, name) => {
      const { c, states } = setup();
      c.rest();
      expect(c.eat(favorite, "affection")).toBe(duration);
      expect(c.current).toBe(name);
      vi.advanceTimersByTime(duration);
      expect(c.current).toBe("affection");
      expect(states).toEqual(["sleep", "idle", name, "idle", "affection"]);
    });

  it("drops the follow-up when something else started meanwhile", () => {
    const { c } = setup();
    c.eat(true, "affection");
    vi.advanceTimersByTime(500);
    c.perform("wave", { force: true });
    vi.advanceTimersByTime(580);
    expect(c.current).toBe("wave");
    vi.advanceTimersByTime(5000);
    expect(c.current).toBe("idle");
  });
});

describe("placing the window", () => {
  it.each([
    ["no saved position", {}, fullHd, [80, 380]],
    ["a position off the right and below", { [POSITION_KEY]: '{"x":5000,"y":2000}' }, fullHd, [1460, 460]],
    ["a position off the left and above", { [POSITION_KEY]: '{"x":-300,"y":-50}' }, fullHd, [0, 0]],
    ["a position in text", { [POSITION_KEY]: '{"x":"5","y":7}' }, fullHd, [80, 380]],
    ["bad JSON", { [POSITION_KEY]: "{x" }, fullHd, [80, 380]],
    ["a second monitor at scale 2", {}, { ...fullHd, scaleFactor: 2, position: { x: 1920, y: 0 }, size: { width: 3840, height: 2160 } },
      [2080, 1380]],
  ])("%s", async (_case, stored, monitor, expected) => {
    const { c, win } = setup({ storage: stored });
    win.geometry.monitor = monitor;
    await c.prepareWindow();
    expect(win.moves).toEqual([expected]);
    expect([c.x, c.y]).toEqual(expected);
  });

  // Two monitors side by side, the second one at the right of the first.
  const left: Monitor = fullHd;
  const right: Monitor = { ...fullHd, name: "right", position: { x: 1920, y: 0 },
    workArea: { position: { x: 1920, y: 0 }, size: { width: 1920, height: 1040 } } };
  it.each([
    ["saved on the second monitor: back there", '{"x":2500,"y":300}', [left, right], [2500, 300]],
    ["saved across both, mostly on the second: on the second, clamped", '{"x":1800,"y":300}', [left, right], [1920, 300]],
    ["saved below the second: on the second, clamped to it", '{"x":2500,"y":900}', [left, right], [2500, 460]],
    ["the second monitor is gone: on the first", '{"x":2500,"y":300}', [left], [1460, 300]],
  ])("%s", async (_case, saved, monitors, expected) => {
    const { c, win } = setup({ storage: { [POSITION_KEY]: saved } });
    win.availableMonitors = async () => monitors;
    await c.prepareWindow();
    expect(win.moves).toEqual([expected]);
    expect(c.bounds.minX).toBe(expected[0] >= 1920 ? 1920 : 0);
  });

  it("puts a saved position on the current monitor when the host cannot list them", async () => {
    const { c, win } = setup({ storage: { [POSITION_KEY]: '{"x":2500,"y":300}' } });
    win.availableMonitors = async () => {
      throw "Commande inconnue : « window.available_monitors ».";
    };
    await c.prepareWindow();
    expect(win.moves).toEqual([[1460, 300]]);
  });

  it("leaves the window alone without a monitor, and falls back to the screen when the host fails", async () => {
    const none = setup();
    none.win.geometry.monitor = null;
    await none.c.prepareWindow();
    expect(none.win.moves).toEqual([]);

    const broken = setup();
    broken.win.failing.add("setPosition");
    await broken.c.prepareWindow();
    expect(broken.c.bounds.maxX).toBe(1366 - 460);
    expect(broken.c.y).toBe(728 - 620 - 20);
  });
});

describe("walking", () => {
  it.each([
    ["standard window", { width: 460, height: 620 }, 1, false, true],
    ["520 logical px", { width: 520, height: 620 }, 1, false, true],
    ["521 logical px", { width: 521, height: 620 }, 1, false, false],
    ["1040 physical px at scale 2", { width: 1040, height: 1240 }, 2, false, true],
    ["maximised", { width: 460, height: 620 }, 1, true, false],
  ])("%s may roam: %s", async (_case, size, scale, maximized, roams) => {
    const { c, win } = setup();
    Object.assign(win.geometry, { size, scale, maximized });
    await c.syncWindow();
    expect(c.canRoam).toBe(roams);
    expect(c.perform("walk")).toBe(roams);
  });

  it("steps with a capped time, turns at the bounds and awaits each move", async () => {
    const { c, win, frames } = setup();
    await c.syncWindow(); // x 300, bounds 0..1460
    c.movementSpeed = 1;
    expect(c.perform("walk")).toBe(true);
    expect(c.current).toBe("walkRight");
    await frames.shift()?.(16);
    expect(c.x).toBeCloseTo(300 + 66 * 0.016);
    await frames.shift()?.(2016); // a stalled frame moves no more than 50 ms worth
    expect(c.x).toBeCloseTo(300 + 66 * 0.066);
    c.x = 1459;
    await frames.shift()?.(2066);
    expect([c.x, c.direction, c.current]).toEqual([1460, "left", "walkLeft"]);
    c.x = 1;
    await frames.shift()?.(2116);
    expect([c.x, c.direction, c.current]).toEqual([0, "right", "walkRight"]);
    expect(win.moves.at(-1)).toEqual([0, 200]);
    expect(new Set(win.moves.map(([, y]) => y))).toEqual(new Set([200]));
    c.perform("stay");
    expect([c.walking, c.current, frames.length]).toEqual([false, "idle", 0]);
  });

  it("refuses for the plant and stands still with reduced motion", () => {
    expect(setup({ storage: { [APPEARANCE_KEY]: "feuille" } }).c.perform("walk")).toBe(false);
    const calm = setup({ reducedMotion: true });
    expect(calm.c.perform("walk")).toBe(true);
    expect([calm.c.walking, calm.frames.length]).toEqual([false, 0]);
  });

  it("stops walking when the window grows too wide", async () => {
    const { c, win } = setup();
    c.perform("walk");
    win.geometry.size = { width: 860, height: 900 };
    await c.syncWindow();
    expect([c.walking, c.current]).toEqual([false, "idle"]);
  });
});

describe("dragging", () => {
  it("saves where the window went and always ends idle", async () => {
    const { c, win, storage, status } = setup();
    win.geometry.position = { x: 640, y: 300 };
    const drag = c.startManualDrag();
    expect(status.textContent).toBe("Déplacement");
    await drag;
    expect(JSON.parse(storage.getItem(POSITION_KEY) ?? "null")).toEqual({ x: 640, y: 300 });
    expect(c.current).toBe("idle");

    win.failing.add("startDragging");
    win.geometry.position = { x: 1, y: 1 };
    await c.startManualDrag();
    expect(JSON.parse(storage.getItem(POSITION_KEY) ?? "null")).toEqual({ x: 640, y: 300 });
    expect(status.textContent).toBe("Curieux");
  });
});

describe("dragging off screen", () => {
  // The character's 200 x 210 box at the bottom centre of a 460 x 620 window.
  function withCharacter() {
    const f = setup();
    f.element.getBoundingClientRect = () => ({ left: 130, top: 400, width: 200, height: 210 }) as DOMRect;
    return f;
  }
  it.each([
    ["well inside: where it went", { x: 640, y: 300 }, 1, null],
    ["only the ears visible at the bottom: brought up", { x: 640, y: 1000 }, 1, { x: 640, y: 1040 - 610 }],
    ["held by the top of its box, out of sight above", { x: 640, y: -700 }, 1, { x: 640, y: -400 }],
    ["off the left, at scale 2 (the doubled character kept above the panel too)", { x: -900, y: 0 }, 2, { x: -260, y: 1040 - 1220 }],
  ])("%s", async (_case, position, scale, expected) => {
    const { c, win, storage } = withCharacter();
    win.geometry.position = position;
    win.geometry.monitor = { ...fullHd, scaleFactor: scale };
    const asked: unknown[] = [];
    win.startDragging = async (keep) => {
      asked.push(keep);
      return null;
    };
    await c.startManualDrag();
    expect(asked).toEqual([{ x: 130, y: 400, width: 200, height: 210 }]);
    const kept = expected ?? position;
    expect(win.moves).toEqual(expected ? [[kept.x, kept.y]] : []);
    expect(JSON.parse(storage.getItem(POSITION_KEY) ?? "null")).toEqual(kept);
  });
});

describe("the click/hold gesture on the character", () => {
  function wired(pairingShown = false) {
    const f = setup();
    const hitbox = document.createElement("button");
    const hooks = { pairingShown: () => pairingShown, toggleChat: vi.fn(), showPairing: vi.fn() };
    wireHoldToDrag(hitbox, f.c, hooks);
    const press = (ms: number, end = "pointerup") => {
      hitbox.dispatchEvent(new PointerEvent("pointerdown", { button: 0 }));
      vi.advanceTimersByTime(ms);
      hitbox.dispatchEvent(new PointerEvent(end));
      hitbox.click();
    };
    return { ...f, hooks, press };
  }

  it.each([
    // hold (ms), how it ends, pairing shown, chat toggles, drags, pairing shown again
    [150, "pointerup", false, 1, 0, 0],
    [179, "pointercancel", false, 1, 0, 0],
    [180, "pointerup", false, 0, 1, 0],
    [200, "pointerleave", false, 0, 1, 0],
    [300, "pointerup", true, 0, 0, 1],
  ])("held %i ms, ended by %s (pairing %s)", async (ms, end, pairing, toggles, drags, pairings) => {
    const { hooks, press, win } = wired(pairing);
    const dragSpy = vi.spyOn(win, "startDragging");
    press(ms, end);
    await vi.advanceTimersByTimeAsync(0);
    expect([hooks.toggleChat.mock.calls.length, dragSpy.mock.calls.length, hooks.showPairing.mock.calls.length])
      .toEqual([toggles, drags, pairings]);
  });

  it("swallows only the click right after a drag", () => {
    const { hooks, press } = wired();
    press(200);
    press(100);
    expect(hooks.toggleChat).toHaveBeenCalledTimes(1);
  });
});
