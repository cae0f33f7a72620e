// When the companion speaks up by itself, and what it says: the daily limits
// of the proactivity level, the two stored day counters, the needs nudge.
import type { NeedsState } from "../shell/api";
import { currentFullness, currentFun, dayName, isNight } from "./needs";

export type NudgeAction = "feed" | "play";
export interface Nudge {
  text: string;
  action: NudgeAction | null;
}

export const PROACTIVE_KEY = "reveri.proactive.v1";
export const HUNGER_BUBBLES_KEY = "reveri.hunger-bubbles.v1";

export const GREETINGS = {
  morning: ["Bonjour ☀️ Bien dormi ?", "Coucou, bien réveillé·e ? Je suis là si tu veux papoter.", "Hello ! Prêt·e pour la journée ?"],
  afternoon: [
    "Coucou, comment se passe ta journée ?", "Petite pause ? Je suis là si tu as envie de discuter.", "Hey ! Tout roule de ton côté ?",
  ],
  evening: ["Bonsoir 🌙 Ta journée s’est bien passée ?", "Coucou, tu as passé une bonne journée ?", "Envie de me raconter ta journée ?"],
} as const;
export const HUNGER_TEXTS = ["J’ai un petit creux… 🧁", "Un petit gâteau, peut-être ? 🍪", "Mon ventre gargouille 😅", "Je rêve d’un cookie…"];
export const BOREDOM_TEXTS = ["On joue ? ⚽", "Tu me lances la balle ? 🎾", "Je m’ennuie un peu… on joue ?"];

/** Appended when a nudge lands in the open chat instead of the teaser. */
export const CHAT_HINTS: Record<NudgeAction, string> = {
  feed: " (garde-manger : 🧁 en haut)",
  play: " (jeux : 🎾 en haut)",
};

export const NEEDS_NUDGE_CHANCE = 0.6;
export const NEEDS_NUDGES_PER_DAY = 2;
const MINUTE_MS = 60_000;

export function pick<T>(list: readonly T[], random: () => number): T {
  return list[Math.min(list.length - 1, Math.floor(random() * list.length))];
}

export function greetingsFor(hour: number): readonly string[] {
  if (hour < 12) return GREETINGS.morning;
  if (hour < 18) return GREETINGS.afternoon;
  return GREETINGS.evening;
}

export interface DayCounter {
  date: string;
  count: number;
  lastAt: number;
}

function readJson(storage: Storage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key) ?? null;
    return text === null ? {} : JSON.parse(text);
  } catch {
    return undefined;
  }
}

const countOf = (value: unknown): number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;

/**
 * A stored counter; missing fields read as today, 0 and 0, and anything unreadable
 * as today with nothing counted, so a corrupt entry never silences the companion.
 */
export function readCounter(storage: Storage | null, key: string, now: Date): DayCounter {
  const today = dayName(now);
  const stored = readJson(storage, key);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { date: today, count: 0, lastAt: 0 };
  const { date, count, lastAt } = stored as Record<string, unknown>;
  const at = countOf(lastAt);
  return {
    date: typeof date === "string" ? date : today,
    count: countOf(count),
    // A time still to come (clock set back, hand-edited entry) would hold every nudge back for good.
    lastAt: at > now.getTime() ? 0 : at,
  };
}

function writeJson(storage: Storage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Without storage the counters live for this check only.
  }
}

export interface NudgeContext {
  signedIn: boolean;
  proactivity: { maxPerDay: number; minGapMinutes: number; idleMinutes: number };
  doNotDisturb: boolean;
  now: Date;
  /** Time of the user's last interaction (ms). */
  lastActivity: number;
  /** The chat is open and its input has the focus. */
  typing: boolean;
  needs: NeedsState | null;
  storage: Storage | null;
  random: () => number;
}

/** The needs nudge, counted in its own day counter; null when none is due. */
export function needsNudge(context: Pick<NudgeContext, "needs" | "now" | "storage" | "random">): Nudge | null {
  const { needs, now, storage, random } = context;
  if (!needs) return null;
  if (random() > NEEDS_NUDGE_CHANCE) return null;
  const at = now.getTime();
  const hungry = currentFullness(needs, at) < 45;
  const bored = !hungry && currentFun(needs, at) < 30 && !isNight(now);
  if (!hungry && !bored) return null;
  const today = dayName(now);
  const stored = readCounter(storage, HUNGER_BUBBLES_KEY, now);
  const count = stored.date === today ? stored.count : 0;
  if (count >= NEEDS_NUDGES_PER_DAY) return null;
  writeJson(storage, HUNGER_BUBBLES_KEY, { date: today, count: count + 1 });
  return hungry ? { text: pick(HUNGER_TEXTS, random), action: "feed" } : { text: pick(BOREDOM_TEXTS, random), action: "play" };
}

/** The spontaneous-nudge check: the nudge to show now (already counted), or null. */
export function checkNudge(context: NudgeContext): Nudge | null {
  const { proactivity, now, storage } = context;
  if (!context.signedIn) return null;
  if (proactivity.maxPerDay <= 0 || context.doNotDisturb) return null;
  if (isNight(now)) return null;
  const at = now.getTime();
  if (at - context.lastActivity < proactivity.idleMinutes * MINUTE_MS) return null;
  if (context.typing) return null;
  const today = dayName(now);
  const stored = readCounter(storage, PROACTIVE_KEY, now);
  const count = stored.date === today ? stored.count : 0;
  if (count >= proactivity.maxPerDay || at - stored.lastAt < proactivity.minGapMinutes * MINUTE_MS) return null;
  const nudge = needsNudge(context) ?? { text: pick(greetingsFor(now.getHours()), context.random), action: null };
  writeJson(storage, PROACTIVE_KEY, { date: today, count: count + 1, lastAt: at });
  return nudge;
}

export const CAKE_ANNOUNCEMENTS: Record<string, string> = {
  stars: "🧁 Belle partie ! Tu m’as fait gagner un gâteau !",
  ball: "🧁 5 balles rattrapées : un gâteau gagné !",
  pet: "🧁 Merci pour les câlins ! Un gâteau en plus dans le garde-manger.",
  challenges: "🧁 Tous les défis du jour : un gâteau en récompense !",
};
export const CAKE_FALLBACK = "🧁 Tu as gagné un gâteau !";

export const cakeAnnouncement = (kind: string): string =>
  Object.hasOwn(CAKE_ANNOUNCEMENTS, kind) ? CAKE_ANNOUNCEMENTS[kind] : CAKE_FALLBACK;
