// The page's two ways to the account server, both through the host's
// `api_request`, and the records the page reads from its answers.
import { invoke } from "./host";

export type ApiMethod = "GET" | "POST" | "PATCH" | "DELETE";

/** Page caps of the two paged lists. */
export const CONVERSATIONS_PAGE_CAP = 25;
export const MESSAGES_PAGE_CAP = 40;

/** The answer, unwrapped from its `data` member when that member holds a value. */
export async function apiCall<T = unknown>(method: ApiMethod, path: string, body: unknown = null): Promise<T> {
  const answer = await invoke<unknown>("api_request", { method, path, body: body ?? null });
  if (answer !== null && typeof answer === "object" && !Array.isArray(answer)) {
    const data = (answer as { data?: unknown }).data;
    if (data !== undefined && data !== null) return data as T;
  }
  return answer as T;
}

/** One page of a paged list: its items and whether more follow. */
export async function apiPage<T = unknown>(path: string, page: number): Promise<{ items: T[]; hasMore: boolean }> {
  const separator = path.includes("?") ? "&" : "?";
  const answer = await invoke<{ data?: unknown; meta?: { has_more?: unknown } } | null>("api_request", {
    method: "GET",
    path: `${path}${separator}page=${page}`,
    body: null,
  });
  return { items: Array.isArray(answer?.data) ? (answer.data as T[]) : [], hasMore: answer?.meta?.has_more === true };
}

/** Every item of a paged list, reading at most `cap` pages. */
export async function apiPaged<T = unknown>(path: string, cap = MESSAGES_PAGE_CAP): Promise<T[]> {
  const items: T[] = [];
  for (let page = 1; page <= cap; page += 1) {
    const answer = await apiPage<T>(path, page);
    items.push(...answer.items);
    if (!answer.hasMore) break;
  }
  return items;
}

export type AppearanceId = string;

export interface Conversation {
  uuid: string;
  title: string | null;
  appearance: AppearanceId;
  folder: { uuid: string } | null;
  archived_at: string | null;
  created_at: string;
  last_message_at: string | null;
  message_count?: number;
}

export type MessageActionType = "timer" | "folder" | "files" | "mail" | "search" | "site" | "music";

export interface MessageAction {
  type: MessageActionType | (string & {});
  label: string;
  url?: string;
  minutes?: number;
  reason?: string;
  folder?: string;
  query?: string;
}

export interface Message {
  uuid: string;
  role: "user" | "assistant" | (string & {});
  content: string;
  status?: "processing" | "completed" | "failed";
  actions?: MessageAction[];
}

export interface Folder {
  uuid: string;
  name: string;
  conversation_count: number;
}

export interface Memory {
  uuid: string;
  content: string;
  pinned: boolean;
  use_count: number;
}

export interface MemoryCandidate {
  uuid: string;
  content: string;
}

export interface Friend {
  uuid: string;
  name: string;
  companion: { name: string; appearance: AppearanceId; level: number; streak: number };
}

export interface Visit {
  companion: { name: string; appearance: AppearanceId };
  from: { name: string };
}

export type SettingsLevel = "child" | "preteen" | "full";

export interface AppSettings {
  level: SettingsLevel;
  customized: boolean;
  editable: string[];
  settings: Record<string, unknown>;
}

export interface Food {
  key: string;
  name: string;
  emoji: string;
}

export interface NeedsState {
  computed_at: string;
  fullness: number;
  hunger_per_hour: number;
  fun: number;
  boredom_per_hour: number;
  sleepy: boolean;
  pantry?: { remaining?: number; capacity?: number; bonus?: number };
  foods: Food[];
  favorites: Record<AppearanceId, string>;
}

export interface Challenge {
  key: string;
  label: string;
  emoji: string;
  done: boolean;
  progress: number;
  target: number;
}

export interface ProgressState {
  date: string;
  level: number;
  xp: number;
  level_xp: number;
  next_level_xp: number;
  streak: number;
  streak_today: boolean;
  best_streak: number;
  all_done: boolean;
  xp_per_challenge: number;
  xp_bonus_all: number;
  challenges: Challenge[];
}

export interface EmotionReport {
  emotion: "neutral" | "joy" | "sadness" | "anxiety" | "anger" | "fear" | "surprise" | "crisis";
  intensity: "light" | "medium" | "strong";
  support_level: "ordinary" | "distress" | "danger";
  dialogue_stage: "none" | "invite" | "support" | "listen" | "urgent";
  cause: string | null;
}

export interface ExclusiveSheets {
  basics?: string | null;
  sleep?: string | null;
  emotions?: string | null;
  eat?: string | null;
}

export interface ExclusiveAppearance {
  id: string;
  label: string;
  sheets: ExclusiveSheets;
  theme?: Record<string, string> | null;
}

export interface ExclusiveAnswer {
  appearances?: ExclusiveAppearance[];
}
