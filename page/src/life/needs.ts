// The companion's two needs as the page sees them: the last record the server
// sent, estimated forward in time, and what is derived from it (levels, night,
// tiredness, local day names).
import type { NeedsState } from "../shell/api";

export type HungerLevel = "full" | "content" | "peckish" | "hungry";
export type FunLevel = "happy" | "ok" | "bored";

export const HUNGER_TEXT: Record<HungerLevel, string> = {
  full: "Rassasié 😋",
  content: "Ça va bien 🙂",
  peckish: "Un petit creux 🥺",
  hungry: "Très faim 😴",
};

export const FUN_TEXT: Record<FunLevel, string> = {
  happy: "Comblé 🤩",
  ok: "Ça va 🙂",
  bored: "S’ennuie un peu 🥱",
};

export const TIRED_TEXT = "Je suis fatigué… On jouera demain ? 😴";

const HOUR_MS = 3_600_000;

const finite = (value: unknown, fallback = 0): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

/** Hours since the record was computed; an unreadable date counts as "just now". */
function hoursSince(needs: Pick<NeedsState, "computed_at">, now: number): number {
  const at = Date.parse(needs.computed_at);
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, (now - at) / HOUR_MS);
}

export function currentFullness(needs: NeedsState, now: number): number {
  return Math.max(0, Math.round(finite(needs.fullness) - hoursSince(needs, now) * finite(needs.hunger_per_hour)));
}

export function currentFun(needs: NeedsState, now: number): number {
  return Math.max(0, Math.round(finite(needs.fun) - hoursSince(needs, now) * finite(needs.boredom_per_hour)));
}

export function hungerLevel(fullness: number): HungerLevel {
  if (fullness >= 80) return "full";
  if (fullness >= 45) return "content";
  if (fullness >= 20) return "peckish";
  return "hungry";
}

export function funLevel(fun: number): FunLevel {
  if (fun >= 70) return "happy";
  if (fun >= 30) return "ok";
  return "bored";
}

/** The pantry dot shows from "a small craving" down. */
export const wantsFood = (level: HungerLevel): boolean => level === "peckish" || level === "hungry";

/** 22:00 to 07:59 local time. */
export function isNight(date: Date): boolean {
  const hour = date.getHours();
  return hour >= 22 || hour < 8;
}

export function tooTiredToPlay(needs: NeedsState | null, date: Date): boolean {
  return needs?.sleepy === true || isNight(date);
}

/** The local day as stored by the daily counters: 2026-3-7. */
export function dayName(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

/** The cakes won by playing among those left (absent or unreadable: 0). */
export function pantryBonus(needs: NeedsState | null): number {
  return finite(needs?.pantry?.bonus);
}

/**
 * The bonus a meal's answer is compared with later. A meal eats the day's
 * cakes first, then a won one; a meal that completes the day's challenges wins
 * a cake in the same answer. The last seen bonus becomes what it would be
 * without a win, so the refresh that follows the challenges sees the cake.
 */
export function bonusSeenAfterMeal(lastSeen: number | null, before: NeedsState | null, after: NeedsState, ate: boolean): number {
  const now = pantryBonus(after);
  if (lastSeen === null) return now;
  const dailyLeft = finite(before?.pantry?.remaining) - pantryBonus(before);
  const ateWonCake = ate && before !== null && dailyLeft <= 0;
  return Math.min(now, lastSeen - (ateWonCake ? 1 : 0));
}

/**
 * The cakes one play report won, in the order they are announced: the answer
 * names one (`reward`), and a bonus grown by more than that means the report
 * also completed the day's challenges (or the reverse).
 */
export function playRewards(activity: string, reward: unknown, grown: number): string[] {
  const kinds = typeof reward === "string" && reward !== "" ? [reward] : [];
  if (kinds.length > 0 && grown > kinds.length) kinds.push(kinds[0] === "challenges" ? activity : "challenges");
  return kinds;
}
