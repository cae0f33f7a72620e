// The companion as every feature reaches it. The controller is created when the
// page loads and started by the start-up sequence; until it exists the calls
// below do nothing, so a feature may keep this object from its page-load step.
import type { Action, CompanionController, Mood, Side } from "../presence/controller";
import type { AnimationName } from "../presence/sprites";

/** What features may ask of the character (the controller's public operations). */
export interface Companion {
  perform(action: Action, options?: { force?: boolean }): boolean;
  express(emotion: Mood | AnimationName, options?: { force?: boolean }): boolean;
  /** Refuses unforced cheerful actions for `ms` (a sad moment is not spoiled). */
  protectEmotionalContext(ms: number): void;
  /** Records an interaction and wakes the character up. */
  notice(): void;
  face(side: Side): void;
  rest(): void;
  /** Plays a meal and then the follow-up; returns the meal's duration in ms. */
  eat(favorite: boolean, followUp?: Action): number;
  getAppearance(): string;
  getMood(): Mood;
  /** True while the character plays `sleep` (asleep or falling asleep). */
  isAsleep(): boolean;
  /** Redraws after the sheets of the current appearance were replaced. */
  refreshAppearance(): void;
  applyPreferences(settings: {
    movementSpeed: number;
    sleepDelayMinutes: number;
    animationIntensity: number;
    doNotDisturb: boolean;
  }): void;
  syncWindow(): Promise<void>;
  startManualDrag(): Promise<void>;
}

let controller: CompanionController | null = null;

export function setController(next: CompanionController | null): void {
  controller = next;
}

export const companion: Companion = {
  perform: (action, options) => controller?.perform(action, options) ?? false,
  express: (emotion, options) => controller?.express(emotion, options) ?? false,
  protectEmotionalContext: (ms) => controller?.protectEmotionalContext(ms),
  notice: () => controller?.notice(),
  face: (side) => controller?.face(side),
  rest: () => controller?.rest(),
  eat: (favorite, followUp) => controller?.eat(favorite, followUp) ?? 0,
  getAppearance: () => controller?.getAppearance() ?? "didi",
  getMood: () => controller?.getMood() ?? "neutral",
  isAsleep: () => controller?.current === "sleep",
  refreshAppearance: () => controller?.refreshAppearance(),
  applyPreferences: (settings) => controller?.applyPreferences(settings),
  syncWindow: async () => controller?.syncWindow(),
  startManualDrag: async () => controller?.startManualDrag(),
};
