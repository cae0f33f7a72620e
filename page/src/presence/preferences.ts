// The user's preferences: the stored record, its two tables, and the exchange
// with the server's copy of the companion settings.

export type Profile = "discreet" | "balanced" | "lively";
export type Proactivity = "off" | "minimal" | "balanced" | "helpful";

export interface Preferences {
  version: 1;
  profile: Profile;
  doNotDisturb: boolean;
  autoSpeak: boolean;
  voiceReplies: boolean;
  pushToTalk: boolean;
  proactivity: Proactivity;
}

export const PROFILES: Record<Profile, { label: string; movementSpeed: number; sleepDelayMinutes: number; animationIntensity: number }> = {
  discreet: { label: "Discret", movementSpeed: 0.65, sleepDelayMinutes: 10, animationIntensity: 0.55 },
  balanced: { label: "Équilibré", movementSpeed: 1, sleepDelayMinutes: 20, animationIntensity: 1 },
  lively: { label: "Vivant", movementSpeed: 1.25, sleepDelayMinutes: 35, animationIntensity: 1.35 },
};

export const PROACTIVITY: Record<Proactivity, { label: string; maxPerDay: number; minGapMinutes: number; idleMinutes: number }> = {
  off: { label: "Désactivée", maxPerDay: 0, minGapMinutes: Infinity, idleMinutes: Infinity },
  minimal: { label: "Minimale", maxPerDay: 1, minGapMinutes: 360, idleMinutes: 20 },
  balanced: { label: "Équilibrée", maxPerDay: 3, minGapMinutes: 120, idleMinutes: 10 },
  helpful: { label: "Attentive", maxPerDay: 6, minGapMinutes: 60, idleMinutes: 6 },
};

export const PREFERENCES_KEY = "reveri.preferences.v1";

export function defaultPreferences(): Preferences {
  return {
    version: 1, profile: "balanced", doNotDisturb: false, autoSpeak: false, voiceReplies: true, pushToTalk: true,
    proactivity: "balanced",
  };
}

const isProfile = (v: unknown): v is Profile => typeof v === "string" && Object.hasOwn(PROFILES, v);
const isProactivity = (v: unknown): v is Proactivity => typeof v === "string" && Object.hasOwn(PROACTIVITY, v);

/** The record from its stored text (null when nothing is stored). */
export function parsePreferences(text: string | null): Preferences {
  const record = defaultPreferences();
  let stored: unknown = {};
  if (text !== null) {
    try {
      stored = JSON.parse(text);
    } catch {
      return record;
    }
  }
  if (!stored || typeof stored !== "object") return record;
  const s = stored as Record<string, unknown>;
  if (isProfile(s.profile)) record.profile = s.profile;
  if (isProactivity(s.proactivity)) record.proactivity = s.proactivity;
  for (const key of ["doNotDisturb", "autoSpeak", "voiceReplies", "pushToTalk"] as const) {
    // A stored value of another type would leak into checkboxes; keep the default then.
    if (typeof s[key] === "boolean") record[key] = s[key] as boolean;
  }
  return record;
}

function readStorage(storage: Storage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function loadPreferences(storage: Storage | undefined = globalThis.localStorage): Preferences {
  return parsePreferences(readStorage(storage, PREFERENCES_KEY));
}

export function savePreferences(record: Preferences, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(PREFERENCES_KEY, JSON.stringify({ ...record, version: 1 }));
  } catch {
    // Full or refused storage: the record stays in memory for this run.
  }
}

export interface CompanionSettings {
  movementSpeed: number;
  sleepDelayMinutes: number;
  animationIntensity: number;
  doNotDisturb: boolean;
}

export function companionSettings(record: Preferences): CompanionSettings {
  const { movementSpeed, sleepDelayMinutes, animationIntensity } = PROFILES[record.profile];
  return { movementSpeed, sleepDelayMinutes, animationIntensity, doNotDisturb: record.doNotDisturb };
}

/** Server key ↔ record field. */
export const SERVER_KEYS = {
  profile: "profile",
  proactivity: "proactivity",
  do_not_disturb: "doNotDisturb",
  auto_speak: "autoSpeak",
  voice_replies: "voiceReplies",
  push_to_talk: "pushToTalk",
} as const satisfies Record<string, keyof Preferences>;

type ServerKey = keyof typeof SERVER_KEYS;
const isServerKey = (k: string): k is ServerKey => Object.hasOwn(SERVER_KEYS, k);

/** The record with the server's values taken where they have the field's type and a known name. */
export function mergeServerSettings(record: Preferences, settings: unknown): Preferences {
  const merged = { ...record };
  if (!settings || typeof settings !== "object") return merged;
  const s = settings as Record<string, unknown>;
  for (const key of Object.keys(SERVER_KEYS) as ServerKey[]) {
    if (!Object.hasOwn(s, key)) continue;
    const field = SERVER_KEYS[key];
    const value = s[key];
    if (typeof value !== typeof merged[field]) continue;
    if (field === "profile" && !isProfile(value)) continue;
    if (field === "proactivity" && !isProactivity(value)) continue;
    (merged as Record<string, unknown>)[field] = value;
  }
  return merged;
}

/** The outgoing settings: the record's values for the editable keys we know. */
export function pickEditable(record: Preferences, editable: unknown): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!Array.isArray(editable)) return out;
  for (const key of editable) {
    if (typeof key === "string" && isServerKey(key)) out[key] = record[SERVER_KEYS[key]];
  }
  return out;
}

export interface AppSettings {
  level?: string;
  customized?: boolean;
  editable?: string[];
  settings?: Record<string, unknown>;
}

export type ApiCall = (method: "GET" | "PATCH", path: string, body?: unknown) => Promise<unknown>;

export interface PreferenceSyncOptions {
  api: ApiCall;
  isSignedIn: () => boolean;
  storage?: Storage;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  /** Hands the server's settings level to the settings panel. */
  onLevel?: (level: string) => void;
  /** Brings the settings controls in line with the record. */
  onRecordChanged?: (record: Preferences) => void;
  /** Passes the companion settings to the controller. */
  applyCompanion?: (settings: CompanionSettings) => void;
}

const SETTINGS_PATH = "/api/v1/companion/app-settings";
const PULL_EVERY_MS = 5 * 60 * 1000;
const PUSH_DELAY_MS = 800;

/** The one in-memory record of the page and its exchange with the server. */
export class PreferenceSync {
  record: Preferences;
  serverRecord: AppSettings | null = null;
  private lastPull: number | null = null;
  private pushTimer: unknown = null;
  private readonly now: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: PreferenceSyncOptions) {
    this.record = loadPreferences(options.storage);
    this.now = options.now ?? Date.now;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  /** Changes one field and saves the whole record. */
  update<K extends keyof Preferences>(field: K, value: Preferences[K]): void {
    this.record = { ...this.record, [field]: value };
    savePreferences(this.record, this.options.storage);
  }

  applyCompanionSettings(): void {
    this.options.applyCompanion?.(companionSettings(this.record));
  }

  async pull(force: boolean): Promise<void> {
    if (!this.options.isSignedIn()) return;
    if (!force && this.lastPull !== null && this.now() - this.lastPull < PULL_EVERY_MS) return;
    try {
      let server = (await this.options.api("GET", SETTINGS_PATH)) as AppSettings;
      this.lastPull = this.now();
      if (server && server.customized !== true && server.level === "full") {
        server = (await this.options.api("PATCH", SETTINGS_PATH, {
          settings: pickEditable(this.record, server.editable),
        })) as AppSettings;
      }
      if (!server || typeof server !== "object") return;
      this.serverRecord = server;
      if (typeof server.level === "string") this.options.onLevel?.(server.level);
      this.record = mergeServerSettings(this.record, server.settings);
      savePreferences(this.record, this.options.storage);
      this.options.onRecordChanged?.(this.record);
      this.applyCompanionSettings();
    } catch {
      // Background work: the next trigger tries again.
    }
  }

  push(): void {
    if (this.pushTimer !== null) this.clearTimer(this.pushTimer);
    this.pushTimer = this.setTimer(() => {
      this.pushTimer = null;
      void this.sendPush();
    }, PUSH_DELAY_MS);
  }

  private async sendPush(): Promise<void> {
    const editable = this.serverRecord?.editable;
    if (!Array.isArray(editable) || editable.length === 0) return;
    try {
      const answer = (await this.options.api("PATCH", SETTINGS_PATH, {
        settings: pickEditable(this.record, editable),
      })) as AppSettings;
      if (answer && typeof answer === "object") this.serverRecord = answer;
    } catch {
      // Ignored; the next change pushes again.
    }
  }
}

