import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CountdownTimer, TIMER_KEY } from "../../src/conversation/countdown";
import {
  actionIcon, actionIntent, actionTitle, timerDoneText, timerStartedText,
} from "../../src/conversation/intents";
import type { MessageAction } from "../../src/shell/api";
import { memoryStorage } from "./memory-storage";

const MINUTE = 60_000;

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-03-02T10:00:00Z") }));
afterEach(() => vi.useRealTimers());

function timer(storage: Storage | null = memoryStorage()) {
  const hooks = { started: vi.fn(), done: vi.fn() };
  return { countdown: new CountdownTimer(hooks, { storage }), hooks, storage };
}

describe("timer actions", () => {
  it.each([
    [0.4, "none"],
    [0.5, "timer 1"],
    [1, "timer 1"],
    [180.4, "timer 180"],
    [180.5, "none"],
    [-3, "none"],
    [undefined, "none"],
    [Number.NaN, "none"],
  ])("%s minutes → %s", (minutes, expected) => {
    const intent = actionIntent({ type: "timer", label: "Minuteur", minutes, url: "https://exemple.fr" });
    expect(intent.kind === "timer" ? `timer ${intent.minutes}` : intent.kind).toBe(expected);
  });

  it("a timer with a reason keeps it; without, the reason is empty", () => {
    expect(actionIntent({ type: "timer", label: "", minutes: 10, reason: "les pâtes" })).toEqual({ kind: "timer", minutes: 10, reason: "les pâtes" });
    expect(actionIntent({ type: "timer", label: "", minutes: 10 })).toEqual({ kind: "timer", minutes: 10, reason: "" });
  });
});

describe("other actions", () => {
  it.each<[MessageAction, object]>([
    [{ type: "folder", label: "", folder: "downloads", url: "https://x.fr" }, { kind: "folder", folder: "downloads" }],
    [{ type: "folder", label: "", url: "https://x.fr" }, { kind: "link", url: "https://x.fr" }],
    [{ type: "files", label: "", query: "facture", url: "https://x.fr" }, { kind: "files", query: "facture" }],
    [{ type: "files", label: "", url: "https://x.fr" }, { kind: "link", url: "https://x.fr" }],
    [{ type: "search", label: "", url: "https://duckduckgo.com/?q=x" }, { kind: "link", url: "https://duckduckgo.com/?q=x" }],
    [{ type: "mail", label: "", url: "mailto:a@b.fr" }, { kind: "link", url: "mailto:a@b.fr" }],
    [{ type: "teleport", label: "", url: "https://x.fr" }, { kind: "link", url: "https://x.fr" }],
    [{ type: "site", label: "" }, { kind: "none" }],
  ])("%j → %j", (action, intent) => {
    expect(actionIntent(action)).toEqual(intent);
  });

  it.each([
    ["search", "🔎"], ["site", "🌐"], ["mail", "✉️"], ["timer", "⏰"], ["music", "🎵"], ["folder", "📁"], ["files", "🔍"],
    ["constructor", "👉"], ["weather", "👉"],
  ])("%s shows %s", (type, icon) => {
    expect(actionIcon(type)).toBe(icon);
  });

  it.each<[MessageAction, string | null]>([
    [{ type: "mail", label: "", url: "mailto:a@b.fr" }, "Ouvre ta messagerie avec un brouillon"],
    [{ type: "site", label: "", url: "https://x.fr" }, "https://x.fr"],
    [{ type: "timer", label: "", url: "https://x.fr" }, null],
    [{ type: "folder", label: "" }, null],
  ])("title of %j is %s", (action, title) => {
    expect(actionTitle(action)).toBe(title);
  });
});

describe("CountdownTimer", () => {
  it("fires at the end, clears the key, and says so", () => {
    const { countdown, hooks, storage } = timer();
    countdown.start(3, "les pâtes");
    expect(hooks.started).toHaveBeenCalledWith(3, "les pâtes");
    expect(JSON.parse(storage!.getItem(TIMER_KEY)!)).toEqual({ end: Date.now() + 3 * MINUTE, reason: "les pâtes" });
    vi.advanceTimersByTime(3 * MINUTE - 1);
    expect(hooks.done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hooks.done).toHaveBeenCalledWith("les pâtes");
    expect(storage!.getItem(TIMER_KEY)).toBeNull();
  });

  it("a new countdown replaces the pending one", () => {
    const { countdown, hooks, storage } = timer();
    countdown.start(20, "long");
    countdown.start(5, "court");
    expect(JSON.parse(storage!.getItem(TIMER_KEY)!).reason).toBe("court");
    vi.advanceTimersByTime(30 * MINUTE);
    expect(hooks.done.mock.calls).toEqual([["court"]]);
  });

  it.each([
    // [minutes the application stayed closed, fired at load, key left]
    [10, true, false],
    [31, true, false],
    [40, false, false],
    [1, false, true],
  ])("due 2 min after closing, started again %i min later: fires at load %s", (closedMinutes, fires, keyLeft) => {
    const storage = memoryStorage();
    timer(storage).countdown.start(2, "");
    vi.setSystemTime(Date.now() + closedMinutes * MINUTE);
    const next = timer(storage);
    next.countdown.restore();
    expect(next.hooks.done).toHaveBeenCalledTimes(fires ? 1 : 0);
    expect(storage.getItem(TIMER_KEY) !== null).toBe(keyLeft);
    vi.advanceTimersByTime(MINUTE);
    expect(next.hooks.done).toHaveBeenCalledTimes(fires || keyLeft ? 1 : 0);
  });

  it.each(["not json", "{}", '{"end":"tomorrow"}', "null", "42"])("ignores stored %s", (text) => {
    const { countdown, hooks } = timer(memoryStorage({ [TIMER_KEY]: text }));
    countdown.restore();
    expect(countdown.isPending).toBe(false);
    expect(hooks.done).not.toHaveBeenCalled();
  });

  it("a stored end beyond what a browser timer can wait is not fired at once", () => {
    const end = Date.now() + 40 * 24 * 60 * MINUTE;
    const { countdown, hooks } = timer(memoryStorage({ [TIMER_KEY]: JSON.stringify({ end, reason: "x" }) }));
    countdown.restore();
    vi.advanceTimersByTime(30 * 24 * 60 * MINUTE);
    expect(hooks.done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10 * 24 * 60 * MINUTE);
    expect(hooks.done).toHaveBeenCalledWith("x");
  });

  it("runs in memory when storage refuses", () => {
    const refusing = { ...memoryStorage(), setItem: () => { throw new Error("quota"); } } as Storage;
    const { countdown, hooks } = timer(refusing);
    countdown.start(1, "");
    vi.advanceTimersByTime(MINUTE);
    expect(hooks.done).toHaveBeenCalledWith("");
  });

  it.each([
    [5, "", "⏰ C’est parti pour 5 min ! Je te préviens.", "⏰ C’est l’heure ! Bravo 💪"],
    [10, "les pâtes", "⏰ C’est parti pour 10 min : les pâtes ! Je te préviens.", "⏰ C’est l’heure : les pâtes ! Bravo 💪"],
  ])("texts for %i min, reason %j", (minutes, reason, started, done) => {
    expect(timerStartedText(minutes, reason)).toBe(started);
    expect(timerDoneText(reason)).toBe(done);
  });
});
