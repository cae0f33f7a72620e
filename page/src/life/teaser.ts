// The teaser bubble above the character: short remarks (`say`) and one pending
// nudge, each with its own timer, and what a click on it leads to.
import { CHAT_HINTS, cakeAnnouncement, type Nudge } from "./nudges";

export const SAY_MS = 4500;
export const NUDGE_MS = 25_000;
export const REWARD_DELAY_MS = 2600;

export interface TeaserHooks {
  notice(): void;
  perform(action: string, options?: { force?: boolean }): boolean;
  /** The speech bubble is shown. */
  chatOpen(): boolean;
  openChat(): void;
  /** Adds a companion message to the chat, typed out. */
  addCompanionMessage(text: string): void;
  openPantry(): void;
  startBall(): void;
  markUserActivity(): void;
}

export class Teaser {
  private pending: Nudge | null = null;
  private sayTimer: ReturnType<typeof setTimeout> | null = null;
  private nudgeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly element: HTMLElement,
    private readonly hooks: TeaserHooks,
  ) {
    element.addEventListener("click", () => this.click());
  }

  get pendingNudge(): Nudge | null {
    return this.pending;
  }

  say(text: string, ms = SAY_MS): void {
    this.hide();
    this.element.textContent = text;
    this.element.hidden = false;
    if (this.sayTimer !== null) clearTimeout(this.sayTimer);
    this.sayTimer = setTimeout(() => {
      this.sayTimer = null;
      if (this.pending === null) this.element.hidden = true;
    }, ms);
  }

  /** Hides the bubble and drops the pending nudge. */
  hide(): void {
    this.element.hidden = true;
    this.pending = null;
    if (this.nudgeTimer !== null) clearTimeout(this.nudgeTimer);
    this.nudgeTimer = null;
  }

  /** Offers a nudge in the teaser, or straight in the chat when it is open. */
  showNudge(nudge: Nudge, ms = NUDGE_MS): void {
    this.hooks.notice();
    this.hooks.perform("wave", { force: true });
    if (this.hooks.chatOpen()) {
      this.hooks.addCompanionMessage(nudge.text + (nudge.action ? CHAT_HINTS[nudge.action] : ""));
      return;
    }
    this.pending = nudge;
    this.element.textContent = nudge.text;
    this.element.hidden = false;
    if (this.nudgeTimer !== null) clearTimeout(this.nudgeTimer);
    this.nudgeTimer = setTimeout(() => this.hide(), ms);
  }

  click(): void {
    const nudge = this.pending;
    this.hide();
    this.hooks.markUserActivity();
    if (nudge?.action === "play") {
      this.hooks.startBall();
      return;
    }
    this.hooks.openChat();
    if (nudge?.action === "feed") {
      this.hooks.openPantry();
      return;
    }
    if (nudge) this.hooks.addCompanionMessage(nudge.text);
  }
}

/**
 * A cake was won: the companion rejoices a moment later. `order` places a
 * second cake of the same moment after the first one's words, not over them.
 */
export function announceReward(
  kind: string,
  hooks: { notice(): void; perform(action: string, options?: { force?: boolean }): boolean; say(text: string, ms: number): void },
  order = 0,
): void {
  setTimeout(() => {
    hooks.notice();
    hooks.perform("joy", { force: true });
    hooks.say(cakeAnnouncement(kind), SAY_MS);
  }, REWARD_DELAY_MS + order * SAY_MS);
}
