// How a page feature (life, conversation, account…) plugs into the shell.
// A feature is one plain object: the panels it owns, the services only it
// provides, a step when the page loads, steps at fixed points of the start-up
// sequence, and listeners for the page's shared events. The shell keeps the
// one-panel rule and the order of start-up; everything else is the feature's.
import type { SizeInfo } from "../presence/window-size";

/** The panels of the speech section; only one of them is shown at a time. */
export const PANELS = [
  "conversations-panel", "memories-panel", "progress-panel", "toys-panel", "stars-panel", "pantry-panel",
  "friends-panel", "settings-panel",
] as const;
export type PanelId = (typeof PANELS)[number];

/** How a panel was opened: by one of its opener buttons, or by a call of `openPanel`. */
export type OpenedBy = "opener" | "call";

export interface PanelSpec {
  id: PanelId;
  /** Buttons that open the panel (ids). */
  openers?: string[];
  /** The panel's own close button (id). */
  closer?: string;
  /** An opener closes the panel again when it is shown. */
  toggle?: boolean;
  /** After the panel is shown (the other panels are hidden by then). */
  onOpen?(by: OpenedBy): void;
  /** After the panel was hidden, whoever hid it (its close button, another panel, the chat). */
  onClose?(): void;
}

/** Events several features may listen to; each listener gets the arguments listed. */
export interface PageEvents {
  /** A panel was shown. */
  panelOpened: [panel: PanelId];
  /** A shown panel was hidden. */
  panelClosed: [panel: PanelId];
  /** The chat was opened (every panel is hidden, the speech section shown). */
  chatOpened: [];
  /** The speech section was hidden (its panels stay as they are until it opens again). */
  chatClosed: [];
  /** The user (or the exclusive-appearance check) changed the companion's appearance. */
  appearanceChanged: [appearance: string];
  /** The companion's displayed name changed (header, placeholders, labels). */
  companionNamed: [name: string];
  /** Paired mode was entered and the current conversation is loaded: start the background refreshes. */
  pairedModeEntered: [];
  /** The pairing screen was shown (start-up without a token, lost token, unpairing). */
  pairingShown: [];
  /** The window's size was read again (after every resize and size-mode change). */
  sizeChanged: [info: SizeInfo];
}
export type PageEvent = keyof PageEvents;
export type Listener<E extends PageEvent> = (...args: PageEvents[E]) => unknown;
export type Listeners = { [E in PageEvent]?: Listener<E> };

/**
 * Work that exactly one feature does and others call. The shell's defaults
 * keep the page usable while no feature provides them.
 */
export interface Services {
  /** Shows a short text in the teaser bubble for `ms`. */
  say(text: string, ms: number): void;
  /** Hides the teaser bubble (and drops whatever it was offering). */
  hideTeaser(): void;
  addSystemMessage(text: string): void;
  /** Adds a message of the companion to the chat, typed out (a nudge, a reminder). */
  addCompanionMessage(text: string): void;
  /** Fetches the daily challenges again (after a chat reply, a meal, a game). */
  refreshProgress(force: boolean): Promise<void> | void;
  clearMessages(): void;
  /** Loads the current appearance's conversation; rejects with the host's error text. */
  loadCurrentConversation(): Promise<void>;
  /** Reads the memories the assistant suggests keeping. */
  refreshMemoryCandidates(): void;
  /** Applies the stored settings level to the settings panel. */
  applySettingsLevel(): void;
  /** The settings level the server manages (child, preteen, full). */
  setSettingsLevel(level: string): void;
}

/** Points of the start-up sequence where features run their own steps, in this order. */
export interface StartupSteps {
  /** After the controller started and the settings level, tiles and preferences are applied. */
  settings?(): void;
  /** Periodic timers (nudge check, needs refresh…). */
  timers?(): void;
  /** Extra wiring on the character (caresses, drop target…), after the click/hold gesture. */
  character?(): void;
  /** The feature's own controls (forms, buttons, keys). */
  controls?(): void;
  /** After the pairing screen or paired mode is shown. */
  started?(): void;
}
export type StartupStage = keyof StartupSteps;
export const STARTUP_STAGES: readonly StartupStage[] = ["settings", "timers", "character", "controls", "started"];

export interface Feature {
  /** Names the feature in error messages. */
  name: string;
  panels?: PanelSpec[];
  provides?: Partial<Services>;
  /** Runs when the page loads, before the start-up sequence (also on the pairing screen). */
  pageLoad?(): void;
  startup?: StartupSteps;
  on?: Listeners;
}

// A listener's failure must not keep the other features from hearing the event;
// it is rethrown on its own so it still shows as an error of the page.
function report(error: unknown): void {
  setTimeout(() => {
    throw error;
  }, 0);
}


export class FeatureRegistry {
  private readonly features: Feature[] = [];
  private readonly panelSpecs = new Map<PanelId, PanelSpec>();
  private readonly providers = new Map<keyof Services, string>();
  private readonly listeners = new Map<PageEvent, Array<(...args: unknown[]) => unknown>>();
  readonly services: Services;

  /** `onListenerError` gets what a listener threw or rejected with (by default rethrown on its own). */
  constructor(
    defaults: Services,
    private readonly onListenerError: (error: unknown) => void = report,
  ) {
    this.services = { ...defaults };
  }

  /** Adds a feature; two owners of one panel or one service are a programming error. */
  register(feature: Feature): void {
    for (const panel of feature.panels ?? []) {
      if (this.panelSpecs.has(panel.id)) throw new Error(`${feature.name} : le panneau ${panel.id} a déjà un propriétaire`);
    }
    for (const name of Object.keys(feature.provides ?? {}) as Array<keyof Services>) {
      const owner = this.providers.get(name);
      if (owner) throw new Error(`${feature.name} : le service ${name} est déjà fourni par ${owner}`);
    }
    this.features.push(feature);
    for (const panel of feature.panels ?? []) this.panelSpecs.set(panel.id, panel);
    for (const [name, impl] of Object.entries(feature.provides ?? {}) as Array<[keyof Services, never]>) {
      this.providers.set(name, feature.name);
      this.services[name] = impl;
    }
    for (const [event, listener] of Object.entries(feature.on ?? {}) as Array<[PageEvent, (...args: unknown[]) => unknown]>) {
      this.listen(event, listener);
    }
  }

  /** Listens to an event outside a feature object (the shell's own modules). */
  listen<E extends PageEvent>(event: E, listener: Listener<E>): void {
    const list = this.listeners.get(event) ?? [];
    list.push(listener as (...args: unknown[]) => unknown);
    this.listeners.set(event, list);
  }

  /** Calls every listener in registration order; a failing one does not stop the others. */
  emit<E extends PageEvent>(event: E, ...args: PageEvents[E]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        const result = listener(...args);
        if (result instanceof Promise) result.catch(this.onListenerError);
      } catch (error) {
        this.onListenerError(error);
      }
    }
  }

  panel(id: PanelId): PanelSpec | undefined {
    return this.panelSpecs.get(id);
  }

  panels(): PanelSpec[] {
    return [...this.panelSpecs.values()];
  }

  runPageLoad(): void {
    for (const feature of this.features) feature.pageLoad?.();
  }

  runStartup(stage: StartupStage): void {
    for (const feature of this.features) feature.startup?.[stage]?.();
  }

  names(): string[] {
    return this.features.map((feature) => feature.name);
  }
}
