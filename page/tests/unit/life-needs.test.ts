import { describe, expect, it } from "vitest";
import {
  currentFullness, currentFun, dayName, funLevel, hungerLevel, isNight, pantryBonus, tooTiredToPlay, wantsFood,
} from "../../src/life/needs";
import { at, needsRecord } from "./life-fixtures";

describe("needs estimated between two server updates", () => {
  const computed = at(10);
  it.each([
    // fullness, per hour, hours later, expected
    [50, 5, 2, 40],
    [50, 5, 0, 50],
    [10, 5, 4, 0], // never below zero
    [50, 3, 0.5, 49], // rounded: 48.5 → 49
    [50, 5, -1, 50], // a record from the future is not extrapolated backwards
  ])("fullness %d at %d/h, %d h later → %d", (fullness, rate, hours, expected) => {
    const needs = needsRecord({ computed_at: computed.toISOString(), fullness, hunger_per_hour: rate });
    expect(currentFullness(needs, computed.getTime() + hours * 3_600_000)).toBe(expected);
  });

  it("fun decays with its own rate, and an unreadable date counts as now", () => {
    const needs = needsRecord({ computed_at: computed.toISOString(), fun: 60, boredom_per_hour: 10 });
    expect(currentFun(needs, computed.getTime() + 3 * 3_600_000)).toBe(30);
    expect(currentFun({ ...needs, computed_at: "hier" }, computed.getTime() + 3 * 3_600_000)).toBe(60);
  });
});

describe("levels", () => {
  it.each([
    [100, "full"], [80, "full"], [79, "content"], [45, "content"], [44, "peckish"], [20, "peckish"], [19, "hungry"], [0, "hungry"],
  ] as const)("fullness %d is %s", (value, level) => expect(hungerLevel(value)).toBe(level));

  it.each([[70, "happy"], [69, "ok"], [30, "ok"], [29, "bored"]] as const)("fun %d is %s", (value, level) =>
    expect(funLevel(value)).toBe(level));

  it("the pantry dot shows from a small craving down", () => {
    expect(["full", "content", "peckish", "hungry"].map((l) => wantsFood(l as never))).toEqual([false, false, true, true]);
  });
});

describe("night and tiredness", () => {
  it.each([
    [7, 59, true], [8, 0, false], [21, 59, false], [22, 0, true], [0, 0, true],
  ])("%d:%d night = %s", (hour, minute, night) => expect(isNight(at(hour, minute))).toBe(night));

  it.each([
    ["sleepy by day", needsRecord({ sleepy: true }), at(14), true],
    ["rested by day", needsRecord(), at(14), false],
    ["rested at night", needsRecord(), at(23), true],
    ["no record by day", null, at(14), false],
  ])("%s", (_, needs, date, tired) => expect(tooTiredToPlay(needs, date)).toBe(tired));
});

describe("small readings", () => {
  it("days are written without leading zeros", () => expect(dayName(new Date(2026, 2, 7, 9))).toBe("2026-3-7"));
  it("the pantry bonus is 0 when absent or unreadable", () => {
    expect(pantryBonus(null)).toBe(0);
    expect(pantryBonus(needsRecord({ pantry: { remaining: 1, capacity: 5 } }))).toBe(0);
    expect(pantryBonus(needsRecord({ pantry: { remaining: 1, capacity: 5, bonus: "2" as never } }))).toBe(0);
    expect(pantryBonus(needsRecord({ pantry: { remaining: 1, capacity: 5, bonus: 2 } }))).toBe(2);
  });
});
