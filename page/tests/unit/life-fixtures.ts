// Records and a scripted random source shared by the companion-life tests.
import type { NeedsState, ProgressState } from "../../src/shell/api";

export function needsRecord(over: Partial<NeedsState> = {}): NeedsState {
  return {
    computed_at: "2026-03-07T10:00:00",
    fullness: 90,
    hunger_per_hour: 5,
    fun: 90,
    boredom_per_hour: 5,
    sleepy: false,
    pantry: { remaining: 3, capacity: 5 },
    foods: [
      { key: "cupcake", name: "Cupcake", emoji: "🧁" },
      { key: "cookie", name: "Cookie", emoji: "🍪" },
    ],
    favorites: { didi: "cookie", ruzo: "cupcake" },
    ...over,
  };
}

/** A local time on 7 March 2026. */
export const at = (hour: number, minute = 0): Date => new Date(2026, 2, 7, hour, minute);

/** Returns the given numbers in turn, then 0. */
export function randoms(...values: number[]): () => number {
  const queue = [...values];
  return () => queue.shift() ?? 0;
}

export function progressRecord(over: Partial<ProgressState> = {}): ProgressState {
  return {
    date: "2026-03-07",
    level: 2,
    xp: 130,
    level_xp: 100,
    next_level_xp: 250,
    streak: 3,
    streak_today: true,
    best_streak: 5,
    all_done: false,
    xp_per_challenge: 20,
    xp_bonus_all: 50,
    challenges: [
      { key: "feed", label: "Nourrir ton compagnon", emoji: "🧁", done: false, progress: 0, target: 1 },
      { key: "play", label: "Jouer avec lui", emoji: "🎾", done: false, progress: 1, target: 3 },
      { key: "talk", label: "Lui parler", emoji: "💬", done: false, progress: 0, target: 2 },
    ],
    ...over,
  };
}
