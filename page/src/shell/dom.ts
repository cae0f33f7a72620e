// Every element the page logic uses is looked up by id here, once.
export function requireElement<T extends HTMLElement = HTMLElement>(id: string, root: Document = document): T {
  const element = root.getElementById(id);
  if (!element) throw new Error(`Élément introuvable : ${id}`);
  return element as T;
}

// Ids the page cannot run without; a missing one stops the page at load.
export const REQUIRED_IDS = [
  "app",
  "pairing", "pairing-code", "pairing-device", "pairing-submit", "pairing-error", "pairing-api-url", "pairing-quit",
  "speech", "companion-name", "progress-chip",
  "open-toys", "bored-badge", "open-pantry", "hunger-badge", "open-friends", "open-conversations", "toggle-size",
  "open-settings", "settings-badge", "close-speech",
  "messages", "chat-form", "chat-input", "mic-meter", "mic-button",
  "conversations-panel", "close-conversations", "new-conversation", "folder-filter", "new-folder", "rename-folder", "delete-folder",
  "folder-editor", "show-archived", "conversation-list",
  "memories-panel", "close-memories", "memory-title", "new-memory", "memory-candidates", "memory-form", "memory-input", "memory-cancel",
  "memory-hint", "memory-status", "memory-list",
  "progress-panel", "close-progress", "progress-body",
  "toys-panel", "fun-mood", "fun-value", "fun-fill", "start-ball", "start-ball-title", "start-stars", "toys-status",
  "close-toys",
  "stars-panel", "close-stars", "star-game",
  "pantry-panel", "hunger-mood", "hunger-value", "hunger-fill", "pantry-left", "pantry-foods", "pantry-status",
  "close-pantry",
  "friends-panel", "close-friends", "friends-body",
  "settings-panel", "close-settings", "quit-app", "open-memories", "memory-badge", "appearance-picker", "companion-appearance",
  "window-size", "behavior-profile", "do-not-disturb", "auto-speak", "voice-replies", "push-to-talk",
  "proactivity-level", "launch-at-startup", "launch-at-startup-text", "settings-api-url", "save-settings", "unpair", "unpair-confirm",
  "unpair-confirm-text", "unpair-yes", "unpair-no", "settings-status", "copy-diagnostic",
  "zzz", "pet-teaser", "pet-hitbox", "pet-listen", "pet", "pet-frame", "pet-menu-button", "context-menu", "context-talk", "status",
  "resize-handle",
] as const;

export type RequiredId = (typeof REQUIRED_IDS)[number];

export function checkRequiredElements(root: Document = document): void {
  for (const id of REQUIRED_IDS) requireElement(id, root);
}
