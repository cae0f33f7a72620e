// The settings level the account assigns to this device (how much of the
// settings panel it shows), kept in browser storage so that the next start
// hides what parents manage before the server has answered.
export type SettingsLevel = "child" | "preteen" | "full";

export const SETTINGS_LEVEL_KEY = "reveri.settings-level.v1";

export function isSettingsLevel(value: unknown): value is SettingsLevel {
  return value === "child" || value === "preteen" || value === "full";
}

/** The memories panel opens from a control shown at the `full` level only (and before any level is known). */
export const showsMemories = (level: unknown): boolean => level !== "child" && level !== "preteen";

/** The stored level; anything else (nothing, an unknown text, a storage failure) is no level. */
export function readStoredLevel(storage: Storage | undefined): SettingsLevel | null {
  try {
    const stored = storage?.getItem(SETTINGS_LEVEL_KEY) ?? null;
    return isSettingsLevel(stored) ? stored : null;
  } catch {
    return null;
  }
}

export function storeLevel(storage: Storage | undefined, level: SettingsLevel): void {
  try {
    storage?.setItem(SETTINGS_LEVEL_KEY, level);
  } catch {
    // The level still applies for this run.
  }
}
