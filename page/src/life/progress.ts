// Daily challenges and progress: what changed between two records, which
// change is celebrated, the once-a-day announcement, and the chip's and the
// panel's texts.
import type { Challenge, ProgressState } from "../shell/api";

export const SEEN_DAY_KEY = "reveri.challenges.seen-day.v1";
export const NEW_CHALLENGES_TEXT = "Nouveaux défis du jour ! 🏆 Clique sur « Niv. » à côté de mon nom.";
export const CELEBRATION_DELAY_MS = 2200;
export const CELEBRATION_MS = 5000;
export const ANNOUNCE_DELAY_MS = 3000;
export const ANNOUNCE_MS = 6000;
export const LEVEL_UP_BURST = ["🎉", "⭐", "✨", "🎉", "⭐", "✨"];
export const CHALLENGE_BURST = ["⭐", "✨", "⭐"];

export interface ProgressChange {
  completed: Challenge[];
  allDoneNow: boolean;
  levelUp: number | null;
}

const NOTHING: ProgressChange = { completed: [], allDoneNow: false, levelUp: null };
const challengesOf = (record: ProgressState): Challenge[] => (Array.isArray(record.challenges) ? record.challenges : []);

/** A first record, or the first of a new day, is never celebrated. */
export function progressChange(previous: ProgressState | null, next: ProgressState): ProgressChange {
  if (!previous || previous.date !== next.date) return NOTHING;
  const doneBefore = new Set(challengesOf(previous).filter((c) => c.done).map((c) => c.key));
  return {
    completed: challengesOf(next).filter((c) => c.done && !doneBefore.has(c.key)),
    allDoneNow: next.all_done === true && previous.all_done !== true,
    levelUp: next.level > previous.level ? next.level : null,
  };
}

const lowerFirst = (text: string): string => text.charAt(0).toLowerCase() + text.slice(1);

export interface Celebration {
  text: string;
  levelUp: boolean;
}

/** The one change worth a cheer: a level, then the whole day, then a challenge. */
export function celebrationFor(change: ProgressChange, record: ProgressState): Celebration | null {
  if (change.levelUp !== null) return { text: `Niveau ${change.levelUp} ! 🎉 Merci de prendre soin de moi !`, levelUp: true };
  if (change.allDoneNow) return { text: `Tous les défis du jour ! 🎁 +${record.xp_bonus_all} XP bonus`, levelUp: false };
  if (change.completed.length > 0) {
    const label = lowerFirst(String(change.completed[0].label ?? ""));
    return { text: `🏆 Défi réussi : ${label} ! +${record.xp_per_challenge} XP`, levelUp: false };
  }
  return null;
}

/**
 * Marks the record's day as announced; true when the companion should announce it now
 * (a new day, storage writable, and not already all done).
 */
export function claimAnnouncement(record: ProgressState, storage: Storage | null): boolean {
  try {
    if (!storage || storage.getItem(SEEN_DAY_KEY) === record.date) return false;
    storage.setItem(SEEN_DAY_KEY, String(record.date));
  } catch {
    return false;
  }
  return record.all_done !== true;
}

export function chipText(record: ProgressState): string {
  return `🏆 Niv. ${record.level}` + (record.streak > 0 ? ` · 🔥 ${record.streak}` : "");
}

export const chipTitle = (record: ProgressState): string =>
  record.all_done ? "Défis du jour : tous réussis !" : "Défis du jour";

export function levelSpan(record: ProgressState): { into: number; span: number; percent: number } {
  const span = Math.max(1, record.next_level_xp - record.level_xp);
  const into = Math.max(0, record.xp - record.level_xp);
  return { into, span, percent: Math.min(100, (into / span) * 100) };
}

export function streakText(record: ProgressState): string {
  let text =
    record.streak > 0
      ? `🔥 ${record.streak} jour${record.streak > 1 ? "s" : ""} d’affilée` +
        (record.streak_today ? "" : " — un défi aujourd’hui pour continuer !")
      : "Réussis un défi pour commencer une série de jours 🔥";
  if (record.best_streak > 1) text += ` (record : ${record.best_streak})`;
  return text;
}

export function challengePercent(challenge: Challenge): number {
  return Math.min(100, (challenge.progress / Math.max(1, challenge.target)) * 100);
}

export const challengeCount = (challenge: Challenge, xpPerChallenge: number): string =>
  challenge.done ? `+${xpPerChallenge} XP` : `${challenge.progress}/${challenge.target}`;

export function bonusText(record: ProgressState): string {
  return record.all_done
    ? `🎁 Les trois défis sont réussis : +${record.xp_bonus_all} XP bonus. De nouveaux défis arrivent demain !`
    : `🎁 Réussis les trois défis pour gagner +${record.xp_bonus_all} XP bonus. Nouveaux défis chaque matin.`;
}
