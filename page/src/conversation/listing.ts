// The conversations panel's texts and choices, without the page: dates,
// titles, counts, which rows are shown, the folder filter.
import type { Conversation, Folder } from "../shell/api";

export type FolderFilter = "all" | "none" | (string & {});

/** Day, short month, hours and minutes, French style; empty when the date is absent or unreadable. */
export function formatDate(value: string | null | undefined, timeZone?: string): string {
  if (!value) return "";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat("fr-FR", {
    day: "numeric", month: "short", hour: "2-digit", minute: "2-digit", ...(timeZone ? { timeZone } : {}),
  }).format(date);
}

export function conversationTitle(conversation: Conversation, timeZone?: string): string {
  const title = conversation.title?.trim();
  if (title) return title;
  return `Conversation du ${formatDate(conversation.created_at ?? conversation.last_message_at, timeZone)}`;
}

export function messageCount(n: number): string {
  return `${n} message${n > 1 ? "s" : ""}`;
}

/** The line under a conversation's title: count, last message date, archived mark. */
export function conversationDetails(conversation: Conversation, timeZone?: string): string {
  const count = typeof conversation.message_count === "number" ? conversation.message_count : 0;
  let text = messageCount(count);
  const last = formatDate(conversation.last_message_at, timeZone);
  if (conversation.last_message_at && last) text += ` · ${last}`;
  if (conversation.archived_at) text += " · archivée";
  return text;
}

export function visibleConversations(conversations: readonly Conversation[], showArchived: boolean): Conversation[] {
  return conversations.filter((c) => showArchived || c.archived_at == null);
}

export function emptyListText(showArchived: boolean): string {
  return showArchived ? "Aucune conversation." : "Aucune conversation active. Créez-en une !";
}

/** A folder filter that names a folder no longer listed falls back to every conversation. */
export function settleFilter(filter: FolderFilter, folders: readonly Folder[]): FolderFilter {
  if (filter === "all" || filter === "none") return filter;
  return folders.some((f) => f.uuid === filter) ? filter : "all";
}

export function isFolderFilter(filter: FolderFilter): boolean {
  return filter !== "all" && filter !== "none";
}

/**
 * The folders with their counts taken from one appearance's conversations:
 * the server counts every appearance's, while the list shows only this one's.
 */
export function countedFolders(folders: readonly Folder[], conversations: readonly Conversation[]): Folder[] {
  const counts = new Map<string, number>();
  for (const c of conversations) if (c.folder?.uuid) counts.set(c.folder.uuid, (counts.get(c.folder.uuid) ?? 0) + 1);
  return folders.map((f) => ({ ...f, conversation_count: counts.get(f.uuid) ?? 0 }));
}

export function filterOptions(folders: readonly Folder[]): { value: string; text: string }[] {
  return [
    { value: "all", text: "Toutes les conversations" },
    { value: "none", text: "Sans dossier" },
    ...folders.map((f) => ({ value: f.uuid, text: `${f.name} (${f.conversation_count ?? 0})` })),
  ];
}

/** The list request for a filter and an appearance. */
export function conversationsPath(filter: FolderFilter, appearance: string | null): string {
  const query: string[] = [];
  if (filter !== "all") query.push(`folder=${encodeURIComponent(filter)}`);
  if (appearance) query.push(`appearance=${encodeURIComponent(appearance)}`);
  return `/api/v1/conversations${query.length ? `?${query.join("&")}` : ""}`;
}

export function messagesPath(conversation: string): string {
  return `/api/v1/conversations/${encodeURIComponent(conversation)}/messages`;
}
