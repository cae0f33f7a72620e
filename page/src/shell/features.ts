// What the start-up sequence asks of the page's other features. Each feature
// fills its hooks when it exists; until then the defaults below keep the
// shell usable (chat shown as a plain log, no needs, no visits…).
import { apiCall, type ApiMethod } from "./api";
import { requireElement } from "./dom";
import { hideAllPanels } from "./panels";

/** The companion controller as the shell uses it. */
export interface Companion {
  start(): Promise<void> | void;
  perform(action: string, options?: { force?: boolean }): boolean;
  express(emotion: string, options?: { force?: boolean }): boolean;
  notice(): void;
  rest(): void;
  applyPreferences(settings: {
    movementSpeed: number;
    sleepDelayMinutes: number;
    animationIntensity: number;
    doNotDisturb: boolean;
  }): void;
  syncWindow(): Promise<void> | void;
  startManualDrag?(): void;
}

export interface HitReporter {
  start(): void;
}

export type ApiCall = (method: ApiMethod, path: string, body?: unknown) => Promise<unknown>;

const idleCompanion: Companion = {
  start: () => undefined,
  perform: () => false,
  express: () => false,
  notice: () => undefined,
  rest: () => undefined,
  applyPreferences: () => undefined,
  syncWindow: () => undefined,
};

function addPlainSystemMessage(text: string): void {
  const line = document.createElement("div");
  line.className = "message message--system";
  line.textContent = text;
  requireElement("messages").append(line);
}

function showSpeech(): void {
  hideAllPanels();
  requireElement("speech").hidden = false;
}

export interface Features {
  /** Creates the controller and the hit-region reporter. */
  startPresence(): Promise<{ controller: Companion; reporter: HitReporter | null }>;
  api: ApiCall;
  applySettingsLevel(): void;
  /** The settings level the server manages (child, preteen, full). */
  setSettingsLevel(level: string): void;
  buildAppearancePicker(): void;
  applyAppearanceTheme(): void;
  nudgeCheck(): void;
  renderNeeds(): void;
  refreshNeeds(force: boolean): Promise<void> | void;
  refreshProgress(force: boolean): Promise<void> | void;
  refreshMemoryCandidates(): Promise<void> | void;
  loadExclusiveAppearances(): Promise<void> | void;
  startVisitPolling(): void;
  /** Loads the current conversation; rejects with the host's error text. */
  loadCurrentConversation(): Promise<void>;
  clearCurrentConversation(): void;
  openChat(): void;
  toggleChat(): void;
  addSystemMessage(text: string): void;
  clearMessages(): void;
  /** Shows a short text in the teaser bubble and hides it after `ms`. */
  say(text: string, ms: number): void;
  /** Called when a panel is hidden by the one-panel rule. */
  onPanelClosed(panelId: string): void;
  /** Wiring of the controls of later features, in start-up order. */
  wireCharacterExtras(): void;
  wireLifeControls(): void;
  wireConversations(): void;
  wireSettings(): void;
  wireLifePanels(): void;
  wireMemories(): void;
  wireTeaser(): void;
  wireChat(): void;
}

let teaserTimer: ReturnType<typeof setTimeout> | null = null;

export const features: Features = {
  startPresence: async () => ({ controller: idleCompanion, reporter: null }),
  api: (method, path, body) => apiCall(method, path, body),
  applySettingsLevel: () => undefined,
  setSettingsLevel: (level) => {
    requireElement("app").dataset.settingsLevel = level;
  },
  buildAppearancePicker: () => undefined,
  applyAppearanceTheme: () => undefined,
  nudgeCheck: () => undefined,
  renderNeeds: () => undefined,
  refreshNeeds: () => undefined,
  refreshProgress: () => undefined,
  refreshMemoryCandidates: () => undefined,
  loadExclusiveAppearances: () => undefined,
  startVisitPolling: () => undefined,
  loadCurrentConversation: async () => undefined,
  clearCurrentConversation: () => undefined,
  openChat: showSpeech,
  toggleChat: () => {
    const speech = requireElement("speech");
    speech.hidden = !speech.hidden;
  },
  addSystemMessage: addPlainSystemMessage,
  clearMessages: () => requireElement("messages").replaceChildren(),
  say: (text, ms) => {
    const teaser = requireElement("pet-teaser");
    teaser.textContent = text;
    teaser.hidden = false;
    if (teaserTimer) clearTimeout(teaserTimer);
    teaserTimer = setTimeout(() => {
      teaser.hidden = true;
      teaserTimer = null;
    }, ms);
  },
  onPanelClosed: () => undefined,
  wireCharacterExtras: () => undefined,
  wireLifeControls: () => undefined,
  wireConversations: () => undefined,
  wireSettings: () => undefined,
  wireLifePanels: () => undefined,
  wireMemories: () => undefined,
  wireTeaser: () => undefined,
  wireChat: () => undefined,
};

/** Lets a feature replace some hooks. */
export function provide(hooks: Partial<Features>): void {
  Object.assign(features, hooks);
}
