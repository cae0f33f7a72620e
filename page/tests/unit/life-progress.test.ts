import { describe, expect, it } from "vitest";
import {
  SEEN_DAY_KEY, bonusText, celebrationFor, challengeCount, challengePercent, chipText, chipTitle, claimAnnouncement,
  levelSpan, progressChange, streakText,
} from "../../src/life/progress";
import type { ProgressState } from "../../src/shell/api";
import { memoryStorage } from "./memory-storage";
import { progressRecord } from "./life-fixtures";

const withDone = (record: ProgressState, keys: string[], over: Partial<ProgressState> = {}): ProgressState => ({
  ...record,
  challenges: record.challenges.map((c) => ({ ...c, done: keys.includes(c.key) })),
  ...over,
});

describe("what changed and what is celebrated", () => {
  const before = withDone(progressRecord(), ["play"]);
  it.each([
    ["the first record of a run", null, withDone(before, ["feed", "play"]), null],
    ["the first record of a new day", before, withDone(before, ["feed", "play", "talk"], { date: "2026-03-08", all_done: true, level: 3 }), null],
    ["nothing new", before, before, null],
    [
      "one challenge done",
      before, withDone(before, ["feed", "play"]),
      { text: "🏆 Défi réussi : nourrir ton compagnon ! +20 XP", levelUp: false },
    ],
    [
      "two at once: the first in the new record's order",
      before, withDone(before, ["talk", "feed", "play"]),
      { text: "🏆 Défi réussi : nourrir ton compagnon ! +20 XP", levelUp: false },
    ],
    [
      "the last one: all done",
      withDone(before, ["feed", "play"]), withDone(before, ["feed", "play", "talk"], { all_done: true }),
      { text: "Tous les défis du jour ! 🎁 +50 XP bonus", levelUp: false },
    ],
    [
      "a challenge, all three and a level at once: only the level",
      before, withDone(before, ["feed", "play", "talk"], { all_done: true, level: 3 }),
      { text: "Niveau 3 ! 🎉 Merci de prendre soin de moi !", levelUp: true },
    ],
  ] as [string, ProgressState | null, ProgressState, object | null][])("%s", (_, previous, next, celebration) => {
    expect(celebrationFor(progressChange(previous, next), next)).toEqual(celebration);
  });

  it("the change lists the newly done challenges and the new level", () => {
    const next = withDone(before, ["feed", "play", "talk"], { all_done: true, level: 3 });
    expect(progressChange(before, next)).toEqual({
      completed: next.challenges.filter((c) => c.key !== "play"), allDoneNow: true, levelUp: 3,
    });
    expect(progressChange(next, next)).toEqual({ completed: [], allDoneNow: false, levelUp: null });
  });
});

describe("the day's announcement", () => {
  it("once per challenge day, never for a day already all done, nothing without storage", () => {
    const storage = memoryStorage();
    expect(claimAnnouncement(progressRecord(), storage)).toBe(true);
    expect(storage.getItem(SEEN_DAY_KEY)).toBe("2026-03-07");
    expect(claimAnnouncement(progressRecord(), storage)).toBe(false);
    expect(claimAnnouncement(progressRecord({ date: "2026-03-08", all_done: true }), storage)).toBe(false);
    expect(storage.getItem(SEEN_DAY_KEY)).toBe("2026-03-08");
    const refusing = memoryStorage();
    refusing.setItem = () => { throw new Error("denied"); };
    expect(claimAnnouncement(progressRecord(), refusing)).toBe(false);
  });
});

describe("chip and panel texts", () => {
  it.each([
    [progressRecord(), "🏆 Niv. 2 · 🔥 3", "Défis du jour"],
    [progressRecord({ streak: 0, all_done: true }), "🏆 Niv. 2", "Défis du jour : tous réussis !"],
  ])("chip %#", (record, text, title) => expect([chipText(record), chipTitle(record)]).toEqual([text, title]));

  it.each([
    ["30 of 150", progressRecord(), { into: 30, span: 150, percent: 20 }],
    ["span 1 when the next level starts where this one did", progressRecord({ next_level_xp: 100, xp: 100 }), { into: 0, span: 1, percent: 0 }],
    ["never below 0 or above 100 %", progressRecord({ xp: 90, next_level_xp: 50 }), { into: 0, span: 1, percent: 0 }],
    ["overflowing xp", progressRecord({ xp: 400 }), { into: 300, span: 150, percent: 100 }],
  ])("level bar: %s", (_, record, expected) => expect(levelSpan(record)).toEqual(expected));

  it.each([
    ["1 day, not yet today, best 1", { streak: 1, streak_today: false, best_streak: 1 }, "🔥 1 jour d’affilée — un défi aujourd’hui pour continuer !"],
    ["3 days, today counted, best 5", { streak: 3, streak_today: true, best_streak: 5 }, "🔥 3 jours d’affilée (record : 5)"],
    ["no streak, best 2", { streak: 0, streak_today: false, best_streak: 2 }, "Réussis un défi pour commencer une série de jours 🔥 (record : 2)"],
    ["no streak ever", { streak: 0, streak_today: false, best_streak: 0 }, "Réussis un défi pour commencer une série de jours 🔥"],
  ])("streak: %s", (_, over, text) => expect(streakText(progressRecord(over))).toBe(text));

  it.each([
    [{ progress: 0, target: 0, done: false }, 0, "0/0"],
    [{ progress: 1, target: 3, done: false }, 100 / 3, "1/3"],
    [{ progress: 5, target: 3, done: true }, 100, "+20 XP"],
  ])("challenge %j", (over, percent, count) => {
    const challenge = { key: "k", label: "L", emoji: "🎾", ...over };
    expect(challengePercent(challenge)).toBeCloseTo(percent, 6);
    expect(challengeCount(challenge, 20)).toBe(count);
  });

  it("bonus line", () => {
    expect(bonusText(progressRecord())).toBe("🎁 Réussis les trois défis pour gagner +50 XP bonus. Nouveaux défis chaque matin.");
    expect(bonusText(progressRecord({ all_done: true }))).toBe("🎁 Les trois défis sont réussis : +50 XP bonus. De nouveaux défis arrivent demain !");
  });
});
