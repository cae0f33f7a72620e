import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BOREDOM_TEXTS, GREETINGS, HUNGER_BUBBLES_KEY, HUNGER_TEXTS, PROACTIVE_KEY, checkNudge, readCounter, type NudgeContext,
} from "../../src/life/nudges";
import { Teaser, announceReward, type TeaserHooks } from "../../src/life/teaser";
import { PROACTIVITY } from "../../src/presence/preferences";
import { memoryStorage } from "./memory-storage";
import { at, needsRecord, randoms } from "./life-fixtures";

const HOUR = 3_600_000;
const hungry = () => needsRecord({ computed_at: at(8).toISOString(), fullness: 50, hunger_per_hour: 5 });

function context(over: Partial<NudgeContext> = {}): NudgeContext {
  const now = over.now ?? at(14);
  return {
    signedIn: true,
    proactivity: PROACTIVITY.balanced,
    doNotDisturb: false,
    now,
    lastActivity: now.getTime() - HOUR,
    typing: false,
    needs: null,
    storage: memoryStorage(),
    random: randoms(),
    ...over,
  };
}

describe("checkNudge: when the companion may speak up", () => {
  it.each([
    ["signed out", { signedIn: false }],
    ["proactivity off", { proactivity: PROACTIVITY.off }],
    ["do-not-disturb", { doNotDisturb: true }],
    ["07:59", { now: at(7, 59), lastActivity: 0 }],
    ["22:00", { now: at(22), lastActivity: 0 }],
    ["9 minutes after the last interaction", { lastActivity: at(14).getTime() - 9 * 60_000 }],
    ["the user is typing in the open chat", { typing: true }],
  ] as [string, Partial<NudgeContext>][])("nothing when %s", (_, over) => {
    const storage = memoryStorage();
    expect(checkNudge(context({ ...over, storage }))).toBeNull();
    expect(storage.getItem(PROACTIVE_KEY)).toBeNull();
  });

  it("at 08:00 a greeting of the morning goes out and is counted", () => {
    const storage = memoryStorage();
    const now = at(8);
    const nudge = checkNudge(context({ now, lastActivity: 0, storage, random: randoms(0.99) }));
    expect(nudge).toEqual({ text: GREETINGS.morning[2], action: null });
    expect(JSON.parse(storage.getItem(PROACTIVE_KEY)!)).toEqual({ date: "2026-3-7", count: 1, lastAt: now.getTime() });
  });

  it.each([
    [11, GREETINGS.morning], [12, GREETINGS.afternoon], [17, GREETINGS.afternoon], [18, GREETINGS.evening],
  ])("greetings at %d h", (hour, texts) => {
    expect(texts).toContain(checkNudge(context({ now: at(hour), lastActivity: 0 }))?.text);
  });

  it("minimal proactivity: one nudge at 09:00, then nothing more that day", () => {
    const storage = memoryStorage();
    const minimal = { proactivity: PROACTIVITY.minimal, storage, lastActivity: 0 };
    expect(checkNudge(context({ ...minimal, now: at(9) }))).not.toBeNull();
    for (const hour of [15, 16, 21]) expect(checkNudge(context({ ...minimal, now: at(hour, 30) }))).toBeNull();
    // The next day counts afresh.
    expect(checkNudge(context({ ...minimal, now: new Date(2026, 2, 8, 9) }))).not.toBeNull();
  });

  it("balanced: at most 3 a day, at least 2 hours apart", () => {
    const storage = memoryStorage();
    const times = [at(8), at(9, 59), at(10), at(12), at(14), at(21)];
    const sent = times.map((now) => checkNudge(context({ now, lastActivity: 0, storage })) !== null);
    expect(sent).toEqual([true, false, true, true, false, false]);
  });

  it("a hungry companion asks for a cake when the draw allows needs (≤ 0.6)", () => {
    const storage = memoryStorage();
    const nudge = checkNudge(context({ now: at(10), needs: hungry(), storage, random: randoms(0.6, 0.3) }));
    expect(nudge).toEqual({ text: HUNGER_TEXTS[1], action: "feed" });
    expect(JSON.parse(storage.getItem(HUNGER_BUBBLES_KEY)!)).toEqual({ date: "2026-3-7", count: 1 });
  });

  it("a draw above 0.6 gives a greeting and leaves the needs counter alone", () => {
    const storage = memoryStorage();
    const nudge = checkNudge(context({ now: at(10), needs: hungry(), storage, random: randoms(0.61, 0) }));
    expect(nudge?.action).toBeNull();
    expect(storage.getItem(HUNGER_BUBBLES_KEY)).toBeNull();
  });

  it("a bored (not hungry) companion asks to play; hunger comes first", () => {
    const bored = needsRecord({ computed_at: at(10).toISOString(), fullness: 90, fun: 20 });
    expect(checkNudge(context({ now: at(10), needs: bored, random: randoms(0, 0.5) }))).toEqual({ text: BOREDOM_TEXTS[1], action: "play" });
    const both = needsRecord({ computed_at: at(10).toISOString(), fullness: 30, fun: 20 });
    expect(checkNudge(context({ now: at(10), needs: both }))?.action).toBe("feed");
  });

  it("the third needs nudge of a day is replaced by a greeting", () => {
    const storage = memoryStorage();
    const helpful = { proactivity: PROACTIVITY.helpful, storage, needs: hungry(), lastActivity: 0 };
    const actions = [at(10), at(11), at(12)].map((now) => checkNudge(context({ ...helpful, now }))?.action);
    expect(actions).toEqual(["feed", "feed", null]);
  });
});

describe("stored day counters", () => {
  const now = at(14);
  it.each([
    ["missing", null, { date: "2026-3-7", count: 0, lastAt: 0 }],
    ["not JSON", "{oops", { date: "2026-3-7", count: 0, lastAt: 0 }],
    ["not an object", "42", { date: "2026-3-7", count: 0, lastAt: 0 }],
    ["fields missing", "{}", { date: "2026-3-7", count: 0, lastAt: 0 }],
    ["fields of the wrong type", '{"date":7,"count":"3","lastAt":null}', { date: "2026-3-7", count: 0, lastAt: 0 }],
    ["a negative count", '{"date":"2026-3-7","count":-4,"lastAt":5}', { date: "2026-3-7", count: 0, lastAt: 5 }],
    ["a time still to come", `{"date":"2026-3-7","count":1,"lastAt":${now.getTime() + HOUR}}`, { date: "2026-3-7", count: 1, lastAt: 0 }],
    ["another day", '{"date":"2026-3-6","count":3,"lastAt":5}', { date: "2026-3-6", count: 3, lastAt: 5 }],
  ])("%s", (_, text, expected) => {
    const storage = memoryStorage(text === null ? {} : { k: text });
    expect(readCounter(storage, "k", now)).toEqual(expected);
  });

  it("corrupt counters let nudges out again instead of blocking them", () => {
    const storage = memoryStorage({ [PROACTIVE_KEY]: "][", [HUNGER_BUBBLES_KEY]: "null" });
    expect(checkNudge(context({ now: at(10), needs: hungry(), storage }))?.action).toBe("feed");
    expect(JSON.parse(storage.getItem(PROACTIVE_KEY)!).count).toBe(1);
  });

  it("storage that throws still allows the nudge", () => {
    const storage = memoryStorage();
    storage.getItem = () => { throw new Error("denied"); };
    storage.setItem = () => { throw new Error("denied"); };
    expect(checkNudge(context({ storage }))).not.toBeNull();
  });
});

describe("the teaser bubble", () => {
  let element: HTMLButtonElement;
  let hooks: TeaserHooks & { calls: string[]; chat: boolean };
  let teaser: Teaser;

  beforeEach(() => {
    vi.useFakeTimers();
    element = document.createElement("button");
    element.hidden = true;
    const calls: string[] = [];
    hooks = {
      calls,
      chat: false,
      notice: () => void calls.push("notice"),
      perform: (action, options) => (calls.push(`perform ${action}${options?.force ? "!" : ""}`), true),
      chatOpen: () => hooks.chat,
      openChat: () => void calls.push("openChat"),
      addCompanionMessage: (text) => void calls.push(`message ${text}`),
      openPantry: () => void calls.push("openPantry"),
      startBall: () => void calls.push("startBall"),
      markUserActivity: () => void calls.push("activity"),
    };
    teaser = new Teaser(element, hooks);
  });
  afterEach(() => vi.useRealTimers());

  it("say shows a text for its duration; a say during a pending nudge drops the nudge", () => {
    teaser.showNudge({ text: "J’ai un petit creux… 🧁", action: "feed" });
    teaser.say("Coucou", 1000);
    expect(teaser.pendingNudge).toBeNull();
    expect(element.textContent).toBe("Coucou");
    vi.advanceTimersByTime(999);
    expect(element.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(element.hidden).toBe(true);
  });

  it("a nudge arriving during a say stays after the say's timer; it leaves after 25 s", () => {
    teaser.say("Coucou", 1000);
    teaser.showNudge({ text: "On joue ? ⚽", action: "play" });
    vi.advanceTimersByTime(1000);
    expect(element.hidden).toBe(false);
    vi.advanceTimersByTime(24_000);
    expect(element.hidden).toBe(true);
    expect(teaser.pendingNudge).toBeNull();
  });

  it("a nudge waves and, with the chat open, lands in the chat with the hint", () => {
    hooks.chat = true;
    teaser.showNudge({ text: "On joue ? ⚽", action: "play" });
    expect(hooks.calls).toEqual(["notice", "perform wave!", "message On joue ? ⚽ (jeux : 🎾 en haut)"]);
    expect(element.hidden).toBe(true);
    hooks.calls.length = 0;
    teaser.showNudge({ text: "J’ai un petit creux… 🧁", action: "feed" });
    expect(hooks.calls.at(-1)).toBe("message J’ai un petit creux… 🧁 (garde-manger : 🧁 en haut)");
  });

  it.each([
    ["a hunger nudge opens the chat and the pantry", { text: "Miam ?", action: "feed" as const }, ["activity", "openChat", "openPantry"]],
    ["a play nudge starts the ball", { text: "On joue ?", action: "play" as const }, ["activity", "startBall"]],
    ["a greeting opens the chat and is added to it", { text: "Coucou", action: null }, ["activity", "openChat", "message Coucou"]],
    ["a say text just opens the chat", null, ["activity", "openChat"]],
  ])("click: %s", (_, nudge, expected) => {
    if (nudge) teaser.showNudge(nudge);
    else teaser.say("Miam !");
    hooks.calls.length = 0;
    element.click();
    expect(hooks.calls).toEqual(expected);
    expect(element.hidden).toBe(true);
  });

  it("a cake won is announced 2.6 s later with joy", () => {
    const said: string[] = [];
    const acts: string[] = [];
    announceReward("challenges", { notice: () => acts.push("notice"), perform: (a) => (acts.push(a), true), say: (t, ms) => said.push(`${t}|${ms}`) });
    vi.advanceTimersByTime(2599);
    expect(said).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(acts).toEqual(["notice", "joy"]);
    expect(said).toEqual(["🧁 Tous les défis du jour : un gâteau en récompense !|4500"]);
    announceReward("dance", { notice: () => undefined, perform: () => true, say: (t) => said.push(t) });
    vi.advanceTimersByTime(2600);
    expect(said.at(-1)).toBe("🧁 Tu as gagné un gâteau !");
  });
});
