// The page's one preference record, tied to the server and the settings controls.
import { requireElement } from "./dom";
import { apiCall } from "./api";
import { companion } from "./companion";
import { services } from "./services";
import { session } from "./session";
import { PreferenceSync, type Preferences } from "../presence/preferences";

export const preferenceSync = new PreferenceSync({
  api: (method, path, body) => apiCall(method, path, body),
  isSignedIn: () => session.pairedMode,
  applyCompanion: (settings) => companion.applyPreferences(settings),
  onLevel: (level) => services.setSettingsLevel(level),
  onRecordChanged: (record) => syncSettingsControls(record),
});

const SELECTS = { "behavior-profile": "profile", "proactivity-level": "proactivity" } as const;
const CHECKBOXES = {
  "do-not-disturb": "doNotDisturb",
  "auto-speak": "autoSpeak",
  "voice-replies": "voiceReplies",
  "push-to-talk": "pushToTalk",
} as const;

export function syncSettingsControls(record: Preferences = preferenceSync.record): void {
  for (const [id, field] of Object.entries(SELECTS)) requireElement<HTMLSelectElement>(id).value = record[field];
  for (const [id, field] of Object.entries(CHECKBOXES)) requireElement<HTMLInputElement>(id).checked = record[field];
}

/** Keeps the record in step with the preference controls of the settings panel. */
export function wirePreferenceControls(): void {
  for (const [id, field] of Object.entries(SELECTS)) {
    const select = requireElement<HTMLSelectElement>(id);
    select.addEventListener("change", () => {
      preferenceSync.update(field, select.value as never);
      if (field === "profile") preferenceSync.applyCompanionSettings();
    });
  }
  for (const [id, field] of Object.entries(CHECKBOXES)) {
    const box = requireElement<HTMLInputElement>(id);
    box.addEventListener("change", () => {
      preferenceSync.update(field, box.checked);
      if (field === "doNotDisturb") preferenceSync.applyCompanionSettings();
    });
  }
}
