// What a reply's action button shows and what a click on it asks for.
import type { MessageAction } from "../shell/api";

export const ACTION_ICONS: Record<string, string> = {
  search: "🔎",
  site: "🌐",
  mail: "✉️",
  timer: "⏰",
  music: "🎵",
  folder: "📁",
  files: "🔍",
};

export function actionIcon(type: string): string {
  return Object.hasOwn(ACTION_ICONS, type) ? ACTION_ICONS[type] : "👉";
}

export function actionText(action: MessageAction): string {
  return `${actionIcon(action.type)} ${action.label ?? ""}`;
}

/** The button's title: where a link leads (a mail draft says so), none for timers. */
export function actionTitle(action: MessageAction): string | null {
  if (!action.url || action.type === "timer") return null;
  return action.type === "mail" ? "Ouvre ta messagerie avec un brouillon" : action.url;
}

export const TIMER_MIN_MINUTES = 1;
export const TIMER_MAX_MINUTES = 180;

export type ActionIntent =
  | { kind: "timer"; minutes: number; reason: string }
  | { kind: "folder"; folder: string }
  | { kind: "files"; query: string }
  | { kind: "link"; url: string }
  | { kind: "none" };

export function timerMinutes(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.round(value) : 0;
}

export function actionIntent(action: MessageAction): ActionIntent {
  if (action.type === "timer") {
    const minutes = timerMinutes(action.minutes);
    if (minutes < TIMER_MIN_MINUTES || minutes > TIMER_MAX_MINUTES) return { kind: "none" };
    return { kind: "timer", minutes, reason: typeof action.reason === "string" ? action.reason : "" };
  }
  if (action.type === "folder" && action.folder) return { kind: "folder", folder: action.folder };
  if (action.type === "files" && action.query) return { kind: "files", query: action.query };
  if (action.url) return { kind: "link", url: action.url };
  return { kind: "none" };
}

export function timerStartedText(minutes: number, reason: string): string {
  return reason
    ? `⏰ C’est parti pour ${minutes} min : ${reason} ! Je te préviens.`
    : `⏰ C’est parti pour ${minutes} min ! Je te préviens.`;
}

export function timerDoneText(reason: string): string {
  return reason ? `⏰ C’est l’heure : ${reason} ! Bravo 💪` : "⏰ C’est l’heure ! Bravo 💪";
}
