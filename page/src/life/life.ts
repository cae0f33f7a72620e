// The companion's life on the page: needs and nudges, the teaser, feeding,
// the ball and caresses, the stars game and the daily challenges, tied to the
// server through the host and to the character through the controller.
import type { Food, NeedsState, ProgressState } from "../shell/api";
import type { Companion } from "../shell/companion";
import type { Action } from "../presence/controller";
import type { Proactivity } from "../presence/preferences";
import { PROACTIVITY } from "../presence/preferences";
import { BallGame, type Area, type BallState, type PetBox } from "./ball";
import { spawnHeart } from "./hearts";
import { TIRED_TEXT, bonusSeenAfterMeal, pantryBonus, playRewards, tooTiredToPlay } from "./needs";
import { clearNeeds, renderFun, renderHunger } from "./needs-view";
import { checkNudge, pick, type Nudge } from "./nudges";
import { Feeder, type FeedAnswer } from "./pantry";
import { flyToMouth, renderPantry } from "./pantry-view";
import {
  ANNOUNCE_DELAY_MS, ANNOUNCE_MS, CELEBRATION_DELAY_MS, CELEBRATION_MS, CHALLENGE_BURST, LEVEL_UP_BURST,
  NEW_CHALLENGES_TEXT, celebrationFor, claimAnnouncement, progressChange,
} from "./progress";
import { renderChip, renderProgressPanel } from "./progress-view";
import { CHEERS, StarsGame, crossesTen, endText } from "./stars";
import { StrokeDetector } from "./stroke";
import { SAY_MS, Teaser, announceReward } from "./teaser";

export const REFRESH_GAP_MS = 5 * 60_000;
export const BALL_REPORT_GAP_MS = 1500;
export const CARESS_REPORT_GAP_MS = 12_000;
export const AFFECTION_GAP_MS = 5000;
export const HEART_GAP_MS = 140;
export const CATCH_WORDS = ["Attrapée ! 🎾", "Encore ! Encore !", "Trop facile 😄"];
export const MISS_WORDS = "Oups ! Je te la ramène…";
export const PLAY_AGAIN = "On rejoue quand tu veux ! ⚽";
export const THROW_ME = "Lance-moi la balle ! ⚽";
export const FULLY_ENTERTAINED = "Je suis comblé ! Merci pour la partie 🤩";

/** What the life feature asks of the character. */
export type LifeCompanion = Pick<Companion, "perform" | "notice" | "eat" | "getAppearance">;

export type LifePanel = "pantry-panel" | "toys-panel" | "stars-panel" | "progress-panel";

/** What the life feature asks of the rest of the page. */
export interface LifeHost {
  api(method: "GET" | "POST", path: string, body?: unknown): Promise<unknown>;
  companion(): LifeCompanion | null;
  signedIn(): boolean;
  pairingShown(): boolean;
  showPairing(): void;
  isUnauthenticated(error: unknown): boolean;
  errorMessage(error: unknown): string;
  openChat(): void;
  /** Adds a companion message to the chat, typed out. */
  addCompanionMessage(text: string): void;
  markUserActivity(): void;
  lastUserActivity(): number;
  preferences(): { proactivity: Proactivity; doNotDisturb: boolean };
  openPanel(panel: LifePanel): void;
  closePanel(panel: LifePanel): void;
  panelShown(panel: LifePanel): boolean;
  /** The ball's state changed: the hit regions follow (the whole window while it flies). */
  ballState(state: BallState): void;
  storage: Storage | null;
  now(): number;
  random(): number;
}

const el = (id: string): HTMLElement => {
  const element = document.getElementById(id);
  if (!element) throw new Error(`Élément introuvable : ${id}`);
  return element;
};

export class CompanionLife {
  needs: NeedsState | null = null;
  needsAt = 0;
  lastBonus: number | null = null;
  progress: ProgressState | null = null;
  progressAt = 0;
  readonly teaser: Teaser;
  readonly feeder: Feeder;
  readonly ball: BallGame;
  readonly strokes = new StrokeDetector();
  stars: StarsGame | null = null;
  lastBallReport = -Infinity;
  lastCaressReport = -Infinity;
  lastAffection = -Infinity;

  constructor(private readonly host: LifeHost) {
    this.teaser = new Teaser(el("pet-teaser"), {
      notice: () => this.companion()?.notice(),
      perform: (action, options) => this.companion()?.perform(action as Action, options) ?? false,
      chatOpen: () => !el("speech").hidden,
      openChat: () => host.openChat(),
      addCompanionMessage: (text) => host.addCompanionMessage(text),
      openPantry: () => host.openPanel("pantry-panel"),
      startBall: () => this.startBall(),
      markUserActivity: () => host.markUserActivity(),
    });
    this.feeder = new Feeder({
      post: async (food, appearance) =>
        (await host.api("POST", "/api/v1/companion/feed", { food, appearance })) as FeedAnswer,
      appearance: () => this.appearance(),
      keepNeeds: (needs, ate) => this.keepMealNeeds(needs, ate),
      renderNeeds: () => this.renderNeeds(),
      markUserActivity: () => host.markUserActivity(),
      showStatus: (text) => {
        const status = el("pantry-status");
        status.textContent = text ?? "";
        status.hidden = text === null;
      },
      perform: (action, options) => this.companion()?.perform(action as Action, options) ?? false,
      eat: (favorite, followUp) => this.companion()?.eat(favorite, followUp as Action) ?? 0,
      say: (text, ms) => this.say(text, ms),
      refreshProgress: () => void this.refreshProgress(true),
      flyToMouth: (food, tile) => (tile ? flyToMouth(tile, food.emoji) : Promise.resolve()),
      isUnauthenticated: (error) => host.isUnauthenticated(error),
      showPairing: () => host.showPairing(),
      errorMessage: (error) => host.errorMessage(error),
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
    const ballElement = document.createElement("div");
    document.body.append(ballElement);
    this.ball = new BallGame(ballElement, {
      area: (): Area => ({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight }),
      pet: (): PetBox => el("pet").getBoundingClientRect(),
      floor: () => el("pet").getBoundingClientRect().bottom - 6,
      onLeap: () => this.companion()?.perform("jump", { force: true }),
      onCatch: () => this.ballCaught(),
      onMiss: () => this.ballMissed(),
      onIdleEnd: () => {
        this.renderFun();
        this.say(PLAY_AGAIN);
      },
      onStateChange: (state) => host.ballState(state),
    });
  }

  private companion(): LifeCompanion | null {
    return this.host.companion();
  }

  private appearance(): string {
    return this.companion()?.getAppearance() ?? "didi";
  }

  // ---- teaser and nudges ------------------------------------------------------------------------

  say(text: string, ms = SAY_MS): void {
    this.teaser.say(text, ms);
  }

  hideTeaser(): void {
    this.teaser.hide();
  }

  showNudge(nudge: Nudge): void {
    this.teaser.showNudge(nudge);
  }

  nudgeCheck(): void {
    const prefs = this.host.preferences();
    const input = document.activeElement;
    const nudge = checkNudge({
      signedIn: this.host.signedIn(),
      proactivity: PROACTIVITY[prefs.proactivity] ?? PROACTIVITY.balanced,
      doNotDisturb: prefs.doNotDisturb,
      now: new Date(this.host.now()),
      lastActivity: this.host.lastUserActivity(),
      typing: !el("speech").hidden && input?.id === "chat-input",
      needs: this.needs,
      storage: this.host.storage,
      random: () => this.host.random(),
    });
    if (nudge) this.showNudge(nudge);
  }

  private announceReward(kind: string, order = 0): void {
    announceReward(kind, {
      notice: () => this.companion()?.notice(),
      perform: (action, options) => this.companion()?.perform(action as Action, options) ?? false,
      say: (text, ms) => this.say(text, ms),
    }, order);
  }

  /** True (and the character goes to bed) when it is too tired to play. */
  private tooTired(): boolean {
    if (!tooTiredToPlay(this.needs, new Date(this.host.now()))) return false;
    this.companion()?.perform("sleep", { force: true });
    this.say(TIRED_TEXT, SAY_MS);
    return true;
  }

  // ---- needs ----------------------------------------------------------------------------------

  keepNeeds(needs: NeedsState): void {
    this.needs = needs;
    this.needsAt = this.host.now();
    // Every record shows the bonus as it now is (eaten bonus cakes lower it).
    this.lastBonus = pantryBonus(needs);
  }

  /** A meal's answer: a cake it won with the day's challenges is left for the next refresh to announce. */
  keepMealNeeds(needs: NeedsState, ate: boolean): void {
    const seen = bonusSeenAfterMeal(this.lastBonus, this.needs, needs, ate);
    this.keepNeeds(needs);
    this.lastBonus = seen;
  }

  async refreshNeeds(force: boolean): Promise<void> {
    if (!this.host.signedIn()) return;
    if (!force && this.needs && this.host.now() - this.needsAt < REFRESH_GAP_MS) return;
    try {
      const needs = (await this.host.api("GET", "/api/v1/companion/needs")) as NeedsState;
      if (!needs || typeof needs !== "object") return;
      const previous = this.lastBonus;
      this.keepNeeds(needs);
      if (previous !== null && pantryBonus(needs) > previous) this.announceReward("challenges");
      this.renderNeeds();
    } catch {
      // The next trigger tries again; the last record keeps being estimated.
    }
  }

  renderNeeds(): void {
    if (!this.needs) return;
    renderHunger(this.needs, this.host.now());
    renderPantry(this.needs, {
      appearance: () => this.appearance(),
      feeding: () => this.feeder.feeding,
      feed: (food, tile, dropped) => void this.feed(food, tile, dropped),
    });
    this.renderFun();
  }

  renderFun(): void {
    renderFun(this.needs, this.host.now(), this.ball.active);
  }

  async feed(food: Food, tile: HTMLElement, dropped: boolean): Promise<void> {
    await this.feeder.feed(food, dropped, tile);
  }

  // ---- panels ---------------------------------------------------------------------------------

  onPantryOpened(): void {
    el("pantry-status").hidden = true;
    this.renderNeeds();
    void this.refreshNeeds(true);
  }

  onToysOpened(): void {
    el("toys-status").hidden = true;
    this.renderFun();
    void this.refreshNeeds(true);
  }

  // ---- ball and caresses ------------------------------------------------------------------------

  startBall(): void {
    if (this.tooTired()) return;
    for (const panel of ["toys-panel", "stars-panel", "progress-panel"] as const) this.host.closePanel(panel);
    this.host.markUserActivity();
    const companion = this.companion();
    companion?.notice();
    companion?.perform("wave", { force: true });
    this.ball.start();
    this.renderFun();
    this.say(THROW_ME, 3500);
  }

  putAwayBall(): void {
    this.ball.stop();
    this.renderFun();
  }

  toggleBall(): void {
    if (this.ball.active) {
      this.putAwayBall();
      this.say(PLAY_AGAIN);
    } else {
      this.startBall();
    }
  }

  private ballCaught(): void {
    this.host.markUserActivity();
    setTimeout(() => this.companion()?.perform("joy", { force: true }), 500);
    if (this.host.random() < 0.4) this.say(pick(CATCH_WORDS, () => this.host.random()));
    const now = this.host.now();
    if (this.host.pairingShown()) return;
    if (now - this.lastBallReport > BALL_REPORT_GAP_MS) {
      this.lastBallReport = now;
      void this.reportPlay("ball");
    }
  }

  private ballMissed(): void {
    this.companion()?.perform("surprised", { force: true });
    if (this.host.random() < 0.5) this.say(MISS_WORDS, 2500);
  }

  /** A caress was recognised at (x, y). */
  stroked(x: number, y: number): void {
    if (this.host.pairingShown()) return;
    this.host.markUserActivity();
    const companion = this.companion();
    companion?.notice();
    for (let i = 0; i < 3; i++) setTimeout(() => spawnHeart(x, y - 10), i * HEART_GAP_MS);
    const now = this.host.now();
    if (now - this.lastAffection > AFFECTION_GAP_MS) {
      this.lastAffection = now;
      companion?.perform("affection");
    }
    if (now - this.lastCaressReport > CARESS_REPORT_GAP_MS) {
      this.lastCaressReport = now;
      void this.reportPlay("pet");
    }
  }

  wireCaresses(hitbox: HTMLElement): void {
    hitbox.addEventListener("pointermove", (event) => {
      if (event.buttons !== 0) {
        this.strokes.reset();
        return;
      }
      // The event's own time: strokes are measured in the pointer's rhythm, whatever the wall clock does.
      if (this.strokes.feed(event.clientX, event.timeStamp)) this.stroked(event.clientX, event.clientY);
    });
    hitbox.addEventListener("pointerleave", () => this.strokes.reset());
  }

  async reportPlay(activity: "ball" | "pet" | "stars", score?: number): Promise<void> {
    try {
      const body = score === undefined ? { activity } : { activity, score };
      const answer = (await this.host.api("POST", "/api/v1/companion/play", body)) as {
        needs?: NeedsState; reward?: unknown; outcome?: unknown; gained?: unknown;
      } | null;
      const before = this.lastBonus;
      if (answer?.needs && typeof answer.needs === "object") this.keepNeeds(answer.needs);
      const grown = before === null || !answer?.needs ? 0 : pantryBonus(answer.needs) - before;
      playRewards(activity, answer?.reward, grown).forEach((kind, order) => this.announceReward(kind, order));
      this.renderNeeds();
      this.renderFun();
      void this.refreshProgress(true);
      if (answer?.outcome === "sleepy") {
        this.putAwayBall();
        this.say(TIRED_TEXT);
      } else if (
        activity === "ball" && this.ball.active && typeof answer?.gained === "number" && answer.gained > 0 &&
        typeof answer.needs?.fun === "number" && answer.needs.fun >= 100
      ) {
        this.putAwayBall();
        setTimeout(() => {
          this.companion()?.perform("affection", { force: true });
          this.say(FULLY_ENTERTAINED);
        }, 1200);
      }
    } catch (error) {
      if (!this.host.isUnauthenticated(error)) return;
      this.putAwayBall();
      this.host.showPairing();
    }
  }

  // ---- stars ----------------------------------------------------------------------------------

  openStars(): void {
    if (this.tooTired()) return;
    this.putAwayBall();
    // Opened while the toys panel still shows, so the keyboard follows from its button into the game.
    this.host.openPanel("stars-panel");
    this.host.closePanel("toys-panel");
    this.host.markUserActivity();
    if (!this.stars) {
      this.stars = new StarsGame(el("star-game"), {
        onCatch: (points, score) => this.starCaught(points, score),
        onEnd: (score, best, record) => this.starsEnded(score, best, record),
      }, undefined, { storage: this.host.storage });
    } else {
      this.stars.offerToPlay();
    }
  }

  /** Closing the panel (or opening another) stops the game where it is. */
  onStarsClosed(): void {
    this.stars?.stop();
  }

  /** The speech bubble was closed: a game nobody can see ends with its panel. */
  onChatClosed(): void {
    this.host.closePanel("stars-panel");
  }

  // ---- account ----------------------------------------------------------------------------------

  /**
   * The pairing screen shows: whatever comes next may be another account, so
   * nothing of this one is kept (gauges, bonus, level, challenges, games).
   */
  forgetAccount(): void {
    this.needs = null;
    this.needsAt = 0;
    this.lastBonus = null;
    this.progress = null;
    this.progressAt = 0;
    this.lastBallReport = this.lastCaressReport = this.lastAffection = -Infinity;
    this.putAwayBall();
    this.host.closePanel("stars-panel");
    for (const panel of ["pantry-panel", "toys-panel", "progress-panel"] as const) this.host.closePanel(panel);
    this.hideTeaser();
    clearNeeds();
    el("progress-chip").hidden = true;
  }

  private starCaught(points: number, score: number): void {
    this.host.markUserActivity();
    if (crossesTen(score, points)) {
      this.companion()?.perform("joy");
      this.say(pick(CHEERS, () => this.host.random()), 1800);
    }
  }

  private starsEnded(score: number, best: number, record: boolean): void {
    const companion = this.companion();
    companion?.notice();
    companion?.perform(record ? "affection" : "joy", { force: true });
    this.say(endText(score, best, record));
    if (score >= 3) void this.reportPlay("stars", score);
  }

  // ---- progress -------------------------------------------------------------------------------

  async refreshProgress(force: boolean, announce = false): Promise<void> {
    if (!this.host.signedIn()) return;
    if (!force && this.progress && this.host.now() - this.progressAt < REFRESH_GAP_MS) return;
    let record: ProgressState;
    try {
      record = (await this.host.api("GET", "/api/v1/companion/progress")) as ProgressState;
    } catch {
      return;
    }
    // A record without its day cannot be compared or announced: treated as a failed fetch.
    if (!record || typeof record !== "object" || typeof record.date !== "string" || !Array.isArray(record.challenges)) return;
    this.progressAt = this.host.now();
    const change = progressChange(this.progress, record);
    this.progress = record;
    this.drawProgress();
    if (change.allDoneNow) void this.refreshNeeds(true);
    const celebration = celebrationFor(change, record);
    if (celebration) setTimeout(() => this.celebrate(celebration.text, celebration.levelUp), CELEBRATION_DELAY_MS);
    else if (announce) this.announceChallenges(record);
  }

  drawProgress(): void {
    if (!this.progress) return;
    renderChip(el("progress-chip"), this.progress);
    if (this.host.panelShown("progress-panel")) renderProgressPanel(el("progress-body"), this.progress);
  }

  onProgressOpened(): void {
    if (this.progress) renderProgressPanel(el("progress-body"), this.progress);
    void this.refreshProgress(true);
  }

  celebrate(text: string, levelUp: boolean): void {
    const companion = this.companion();
    companion?.notice();
    companion?.perform(levelUp ? "jump" : "joy", { force: true });
    this.say(text, CELEBRATION_MS);
    const box = el("pet").getBoundingClientRect();
    (levelUp ? LEVEL_UP_BURST : CHALLENGE_BURST).forEach((emoji, i) => {
      setTimeout(() => {
        spawnHeart(box.left + box.width * (0.2 + this.host.random() * 0.6), box.top + 0.4 * box.height, emoji);
      }, i * 120);
    });
  }

  private announceChallenges(record: ProgressState): void {
    if (!claimAnnouncement(record, this.host.storage)) return;
    setTimeout(() => {
      this.companion()?.perform("wave", { force: true });
      this.say(NEW_CHALLENGES_TEXT, ANNOUNCE_MS);
    }, ANNOUNCE_DELAY_MS);
  }
}
