// The companion: plays its animations on the sprite element, dozes off, plays
// its trick, glances at the pointer, eats, and owns where the window stands on
// the desktop (placement, walking, dragging by the character).
import type { Monitor, PhysicalPosition, PhysicalSize } from "../shell/host";
import { keepPartInside, monitorHolding, workArea, type Rect } from "./placement";
import {
  DEFAULT_APPEARANCE, animation, animationDuration, appearanceImages, getAppearance, hasAppearance, isAnimationName,
  showPlantPicture, showSheetCell, type AnimationName,
} from "./sprites";

export type Side = "left" | "right";
export type Mood = "neutral" | "joy" | "sad" | "surprised" | "worried" | "affection" | "frustrated";
export type Action = AnimationName | "walk" | "stay";

export const MOODS: readonly Mood[] = ["neutral", "joy", "sad", "surprised", "worried", "affection", "frustrated"];

export const POSITION_KEY = "reveri.desktop.position.v1";
export const MOOD_KEY = "reveri.desktop.mood.v1";
export const APPEARANCE_KEY = "reveri.desktop.appearance.v1";

export const LIFE_TICK_MS = 4000;
export const TRICK_GAP_MS = 20_000;
export const TRICK_CHANCE = 0.12;
export const GLANCE_GAP_MS = 9000;
export const WALK_SPEED_PX = 66;
export const ROAM_MAX_LOGICAL_WIDTH = 520;
export const PLACEMENT_MARGIN = 80;

/** The behaviour settings the controller takes from the preferences. */
export interface CompanionSettings {
  sleepDelayMinutes: number;
  animationIntensity: number;
  movementSpeed: number;
  doNotDisturb: boolean;
}

export const DEFAULT_COMPANION_SETTINGS: CompanionSettings = {
  sleepDelayMinutes: 20, animationIntensity: 1, movementSpeed: 1, doNotDisturb: false,
};

/** The main window's operations the controller uses. */
export interface WindowOps {
  outerSize(): Promise<PhysicalSize>;
  isMaximized(): Promise<boolean>;
  scaleFactor(): Promise<number>;
  outerPosition(): Promise<PhysicalPosition>;
  currentMonitor(): Promise<Monitor | null>;
  /** Every monitor; a host without the list is asked only for the current one. */
  availableMonitors?(): Promise<Monitor[]>;
  setPosition(x: number, y: number): Promise<unknown>;
  /** `keepVisible`: the part of the window (logical pixels) that the move keeps inside the work area. */
  startDragging(keepVisible?: Rect): Promise<unknown>;
}

export interface ControllerOptions {
  /** The character's box: mirroring, sleep and bloom classes. */
  element: HTMLElement;
  /**
   * Where the frames are drawn, a plain child of `element` with no layer of its
   * own: WebKit draws a composited element's own background picture whole,
   * ignoring its size and position, and the character's box gets composited
   * whenever something animated lies under it (the listening halo fading in).
   */
  sprite: HTMLElement;
  status: HTMLElement;
  onStateChange?: (name: AnimationName) => void;
  window: WindowOps;
  storage?: Storage | null;
  /** Wall-clock milliseconds. */
  now?: () => number;
  /** Uniform in [0, 1). */
  random?: () => number;
  requestFrame?: (callback: (timestamp: number) => void) => number;
  cancelFrame?: (id: number) => void;
  /** The clock of `requestFrame`'s timestamps. */
  frameNow?: () => number;
  reducedMotion?: boolean;
  /** The screen the page sees, for placement when the host cannot tell. */
  screen?: { availWidth: number; availHeight: number };
  document?: Document;
  /** Starts loading a picture so it is ready before it is shown. */
  preload?: (url: string) => void;
}

function storageGet(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function storageSet(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Full or refused storage: the value lives for this run only.
  }
}

export function readSavedPosition(text: string | null): PhysicalPosition | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === "object") {
      const { x, y } = value as { x?: unknown; y?: unknown };
      if (typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y)) return { x, y };
    }
  } catch {
    // Unreadable: no saved position.
  }
  return null;
}

const clamp = (value: number, low: number, high: number): number => Math.min(Math.max(value, low), high);

function defaultReducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

function defaultPreload(url: string): void {
  if (typeof Image === "undefined") return;
  const image = new Image();
  image.decoding = "async";
  image.src = url;
}

export class CompanionController {
  readonly element: HTMLElement;
  readonly sprite: HTMLElement;
  readonly status: HTMLElement;
  readonly onStateChange: ((name: AnimationName) => void) | undefined;

  current: AnimationName = "idle";
  frame = 0;
  private timer: ReturnType<typeof setInterval> | null = null;

  walking = false;
  direction: Side = "right";
  facing: Side = "left";
  x = 80;
  y = 600;
  private movementFrame: number | null = null;
  lastMovementTime = 0;
  bounds = { minX: 0, maxX: 1200 };
  windowPx = { width: 460, height: 620 };
  canRoam = true;

  readonly appWindow: WindowOps;
  mood: Mood;
  appearance: string;

  feuilleBlinking = false;
  private feuilleBlinkTimer: ReturnType<typeof setTimeout> | null = null;
  private eatFollowUp: ReturnType<typeof setTimeout> | null = null;
  private lifeTimer: ReturnType<typeof setInterval> | null = null;

  protectedUntil = 0;
  readonly protectedActions: ReadonlySet<Action> = new Set<Action>(["jump", "walk", "joy", "frustrated"]);
  lastActivity: number;
  lastCursorGlance = 0;
  lastTrickAt = 0;
  paused = false;
  readonly reducedMotion: boolean;

  sleepAfterMs = 20 * 60_000;
  doNotDisturb = false;
  animationIntensity = 1;
  movementSpeed = 1;

  private readonly storage: Storage | null;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly requestFrame: (callback: (timestamp: number) => void) => number;
  private readonly cancelFrame: (id: number) => void;
  private readonly frameNow: () => number;
  private readonly screen: { availWidth: number; availHeight: number } | undefined;
  private readonly doc: Document | undefined;
  private readonly preload: (url: string) => void;

  constructor(options: ControllerOptions) {
    this.element = options.element;
    this.sprite = options.sprite;
    this.status = options.status;
    this.onStateChange = options.onStateChange;
    this.appWindow = options.window;
    this.storage = options.storage === undefined ? (globalThis.localStorage ?? null) : options.storage;
    this.now = options.now ?? (() => Date.now());
    this.random = options.random ?? Math.random;
    this.requestFrame = options.requestFrame ?? ((callback) => requestAnimationFrame(callback));
    this.cancelFrame = options.cancelFrame ?? ((id) => cancelAnimationFrame(id));
    this.frameNow = options.frameNow ?? (() => performance.now());
    this.reducedMotion = options.reducedMotion ?? defaultReducedMotion();
    this.screen = options.screen ?? (typeof screen === "undefined" ? undefined : screen);
    this.doc = options.document ?? (typeof document === "undefined" ? undefined : document);
    this.preload = options.preload ?? defaultPreload;

    const mood = storageGet(this.storage, MOOD_KEY);
    this.mood = MOODS.includes(mood as Mood) ? (mood as Mood) : "neutral";
    const appearance = storageGet(this.storage, APPEARANCE_KEY);
    this.appearance = hasAppearance(appearance) ? appearance : DEFAULT_APPEARANCE;
    this.lastActivity = this.now();
    this.preloadAppearance();
  }

  // ---- start-up -------------------------------------------------------------------------------

  /** Places the window, starts animating and living, and listens to the pointer and the page's visibility. */
  async start(): Promise<void> {
    const placed = this.prepareWindow();
    this.play("idle", true);
    this.scheduleFeuilleBlink();
    if (this.lifeTimer === null) this.lifeTimer = setInterval(() => this.lifeTick(), LIFE_TICK_MS);
    const doc = this.doc;
    if (doc) {
      doc.addEventListener("pointermove", (event) => this.glanceAt(event.clientX, doc.defaultView?.innerWidth ?? 0));
      doc.addEventListener("visibilitychange", () => this.setPageVisible(doc.visibilityState !== "hidden"));
    }
    await placed;
  }

  // ---- animation --------------------------------------------------------------------------------

  play(name: AnimationName, force = false): void {
    const wanted = animation(name);
    const running = animation(this.current);
    if (!force && wanted.priority < running.priority && !running.loop) return;
    this.stopTimer();
    this.current = name;
    this.frame = 0;
    this.status.textContent = wanted.label;
    this.onStateChange?.(name);
    this.render();
    if (!this.paused) this.timer = setInterval(() => this.advance(), wanted.frameDuration);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  advance(): void {
    const anim = animation(this.current);
    this.frame += 1;
    if (this.frame < anim.frames.length) {
      this.render();
    } else if (anim.loop) {
      this.frame = 0;
      this.render();
    } else {
      this.stopTimer();
      this.frame = anim.frames.length - 1;
      this.render();
      if (anim.next) this.play(anim.next, true);
    }
  }

  render(): void {
    const entry = getAppearance(this.appearance);
    const anim = animation(this.current);
    const cell = anim.frames[Math.min(this.frame, anim.frames.length - 1)];
    const classes = this.element.classList;
    if (entry.plant) {
      let url = this.feuilleBlinking ? entry.plant.blink : entry.plant.still;
      if (anim.sheet === "eat") url = entry.plant.eat[cell] ?? entry.plant.still;
      showPlantPicture(this.sprite, url);
      this.element.style.transform = "";
      classes.remove("is-mirrored", "pet--sleeping");
      classes.add("feuille-bloomed");
      return;
    }
    showSheetCell(this.sprite, entry.sheets[anim.sheet], anim.sheet, cell, 230);
    classes.remove("feuille-bloomed");
    const walk = this.current === "walkLeft" || this.current === "walkRight";
    classes.toggle("is-mirrored", anim.mirror === true || (!walk && this.facing === "right"));
    classes.toggle("pet--sleeping", this.current === "sleep");
  }

  private preloadAppearance(): void {
    for (const url of appearanceImages(this.appearance)) this.preload(url);
  }

  // ---- operations offered to the page --------------------------------------------------------

  perform(action: Action, options: { force?: boolean } = {}): boolean {
    if (!options.force && this.protectedActions.has(action) && this.now() < this.protectedUntil) return false;
    this.notice();
    if (action === "walk") return this.beginWalking();
    if (action === "stay") {
      this.stopWalking(true);
      return true;
    }
    if (!isAnimationName(action)) return false;
    this.stopWalking(false);
    this.play(action, true);
    return true;
  }

  express(emotion: Mood | AnimationName, options: { force?: boolean } = {}): boolean {
    if (MOODS.includes(emotion as Mood)) {
      this.mood = emotion as Mood;
      storageSet(this.storage, MOOD_KEY, emotion);
    }
    return isAnimationName(emotion) ? this.perform(emotion, options) : false;
  }

  protectEmotionalContext(ms: number): void {
    this.protectedUntil = Math.max(this.protectedUntil, this.now() + ms);
  }

  notice(): void {
    this.lastActivity = this.now();
    if (this.current === "sleep") this.play("idle", true);
  }

  face(side: Side): void {
    if (this.facing === side) return;
    this.facing = side;
    this.render();
  }

  rest(): void {
    this.stopWalking(false);
    this.play("sleep", true);
  }

  /** Plays a meal; the follow-up starts when it ends unless something else began meanwhile. Returns its duration. */
  eat(favorite: boolean, followUp?: Action): number {
    const name: AnimationName = favorite ? "eatLong" : "eat";
    this.notice();
    this.stopWalking(false);
    this.play(name, true);
    const duration = animationDuration(name);
    if (this.eatFollowUp !== null) clearTimeout(this.eatFollowUp);
    this.eatFollowUp = null;
    if (followUp) {
      this.eatFollowUp = setTimeout(() => {
        this.eatFollowUp = null;
        if (this.current === "idle" || this.current === name) this.perform(followUp, { force: true });
      }, duration);
    }
    return duration;
  }

  getAppearance(): string {
    return this.appearance;
  }

  setAppearance(id: string): void {
    if (!hasAppearance(id)) return;
    this.appearance = id;
    storageSet(this.storage, APPEARANCE_KEY, id);
    this.preloadAppearance();
    this.render();
    this.scheduleFeuilleBlink();
  }

  refreshAppearance(): void {
    this.preloadAppearance();
    this.render();
  }

  getMood(): Mood {
    return this.mood;
  }

  applyPreferences(settings: CompanionSettings): void {
    this.sleepAfterMs = Math.max(30_000, settings.sleepDelayMinutes * 60_000);
    this.animationIntensity = settings.animationIntensity;
    this.movementSpeed = settings.movementSpeed;
    this.doNotDisturb = settings.doNotDisturb;
  }

  // ---- life -------------------------------------------------------------------------------------

  private isPlant(): boolean {
    return getAppearance(this.appearance).plant !== undefined;
  }

  lifeTick(): void {
    const now = this.now();
    if (this.isPlant() || this.paused || this.walking || this.current !== "idle" || now < this.protectedUntil) return;
    if (now - this.lastActivity >= this.sleepAfterMs) {
      this.play("sleep", true);
      return;
    }
    const trick = getAppearance(this.appearance).trick;
    if (!trick || this.doNotDisturb || this.reducedMotion || now - this.lastTrickAt <= TRICK_GAP_MS) return;
    if (this.random() < TRICK_CHANCE) {
      this.lastTrickAt = now;
      this.play(trick, true);
    }
  }

  /** Turns the idle character toward the pointer, at most once per throttle period. */
  glanceAt(pointerX: number, pageWidth: number): void {
    if (this.doNotDisturb || this.reducedMotion || this.walking || this.current !== "idle") return;
    const now = this.now();
    if (now - this.lastCursorGlance < GLANCE_GAP_MS / Math.max(0.3, this.animationIntensity)) return;
    this.lastCursorGlance = now;
    this.face(pointerX < pageWidth / 2 ? "left" : "right");
  }

  setPageVisible(visible: boolean): void {
    if (!visible) {
      this.paused = true;
      this.stopTimer();
    } else if (this.paused) {
      this.paused = false;
      this.play(this.current, true);
    }
  }

  scheduleFeuilleBlink(): void {
    if (this.feuilleBlinkTimer !== null) clearTimeout(this.feuilleBlinkTimer);
    this.feuilleBlinkTimer = null;
    if (this.feuilleBlinking) {
      this.feuilleBlinking = false;
      this.render();
    }
    if (!this.isPlant() || this.reducedMotion) return;
    this.feuilleBlinkTimer = setTimeout(() => {
      this.feuilleBlinking = true;
      this.render();
      this.feuilleBlinkTimer = setTimeout(() => {
        this.feuilleBlinking = false;
        this.render();
        this.scheduleFeuilleBlink();
      }, 160);
    }, 3500 + this.random() * 4000);
  }

  // ---- the window on the desktop ------------------------------------------------------------

  /** Puts the window where the user last dragged it, else 80 logical px from the monitor's bottom-left. */
  async prepareWindow(): Promise<void> {
    await this.syncWindow();
    try {
      const saved = readSavedPosition(storageGet(this.storage, POSITION_KEY));
      // A position saved on another monitor goes back to that monitor while it is there.
      // A host that cannot list them leaves only the current one.
      const monitors = saved && this.appWindow.availableMonitors
        ? await this.appWindow.availableMonitors().catch((): Monitor[] => [])
        : [];
      const monitor = (saved && monitorHolding({ ...saved, ...this.windowPx }, monitors))
        ?? (await this.appWindow.currentMonitor());
      if (!monitor) return;
      const s = monitor.scaleFactor;
      const { x: mx, y: my } = monitor.position;
      const { width: mw, height: mh } = monitor.size;
      this.bounds = { minX: mx, maxX: Math.max(mx, mx + mw - this.windowPx.width) };
      let x = saved ? saved.x : mx + PLACEMENT_MARGIN * s;
      let y = saved ? saved.y : Math.max(my, my + mh - this.windowPx.height - PLACEMENT_MARGIN * s);
      x = clamp(x, this.bounds.minX, this.bounds.maxX);
      y = clamp(y, my, Math.max(my, my + mh - this.windowPx.height));
      this.x = x;
      this.y = y;
      await this.appWindow.setPosition(Math.round(x), Math.round(y));
    } catch {
      const screenSize = this.screen ?? { availWidth: 0, availHeight: 0 };
      this.bounds.maxX = Math.max(0, screenSize.availWidth - this.windowPx.width);
      this.y = Math.max(0, screenSize.availHeight - this.windowPx.height - 20);
    }
  }

  /** Re-reads the window's size, state, monitor and position; decides whether it may roam. */
  async syncWindow(): Promise<void> {
    try {
      const w = this.appWindow;
      const [size, maximized, scale, monitor, position] = await Promise.all([
        w.outerSize(), w.isMaximized(), w.scaleFactor(), w.currentMonitor(), w.outerPosition(),
      ]);
      this.windowPx = { width: size.width, height: size.height };
      this.canRoam = !maximized && size.width / (scale || 1) <= ROAM_MAX_LOGICAL_WIDTH;
      if (!this.canRoam) this.stopWalking(true);
      if (monitor) {
        const mx = monitor.position.x;
        this.bounds = { minX: mx, maxX: Math.max(mx, mx + monitor.size.width - size.width) };
      }
      this.x = position.x;
      this.y = position.y;
    } catch {
      // The window keeps its last known geometry.
    }
  }

  beginWalking(): boolean {
    if (this.isPlant() || !this.canRoam) return false;
    if (this.walking || this.reducedMotion) return true;
    this.walking = true;
    this.play(this.direction === "right" ? "walkRight" : "walkLeft", true);
    this.lastMovementTime = this.frameNow();
    this.movementFrame = this.requestFrame((t) => void this.step(t));
    return true;
  }

  /** One walking step on a display frame; the next one waits for the host's move. */
  async step(timestamp: number): Promise<void> {
    this.movementFrame = null;
    if (!this.walking) return;
    const dt = Math.max(0, Math.min((timestamp - this.lastMovementTime) / 1000, 0.05));
    this.lastMovementTime = timestamp;
    this.x += (this.direction === "right" ? 1 : -1) * WALK_SPEED_PX * this.movementSpeed * dt;
    if (this.x >= this.bounds.maxX) {
      this.x = this.bounds.maxX;
      this.direction = "left";
      this.play("walkLeft", true);
    } else if (this.x <= this.bounds.minX) {
      this.x = this.bounds.minX;
      this.direction = "right";
      this.play("walkRight", true);
    }
    try {
      await this.appWindow.setPosition(Math.round(this.x), Math.round(this.y));
    } catch {
      // A missed move only slows the walk down.
    }
    if (this.walking && this.movementFrame === null) this.movementFrame = this.requestFrame((t) => void this.step(t));
  }

  stopWalking(playIdle = true): void {
    this.walking = false;
    if (this.movementFrame !== null) this.cancelFrame(this.movementFrame);
    this.movementFrame = null;
    if (playIdle) this.play("idle", true);
  }

  /** Lets the user move the window with the native gesture, then remembers where it went. */
  async startManualDrag(): Promise<void> {
    this.notice();
    this.stopWalking(true);
    this.status.textContent = "Déplacement";
    try {
      const box = this.element.getBoundingClientRect();
      const character = { x: box.left, y: box.top, width: box.width, height: box.height };
      await this.appWindow.startDragging(character.width > 0 && character.height > 0 ? character : undefined);
      const position = await this.keepCharacterReachable(await this.appWindow.outerPosition(), character);
      this.x = position.x;
      this.y = position.y;
      storageSet(this.storage, POSITION_KEY, JSON.stringify({ x: position.x, y: position.y }));
    } catch {
      // The window stays wherever the gesture left it.
    }
    this.play("idle", true);
  }

  /**
   * Where a drag left the window, brought back so that the character lies inside
   * the work area (a host whose move could not keep it there); the window is moved there.
   */
  private async keepCharacterReachable(position: PhysicalPosition, character: Rect): Promise<PhysicalPosition> {
    if (character.width <= 0 || character.height <= 0) return position;
    const monitor = await this.appWindow.currentMonitor();
    if (!monitor) return position;
    const s = monitor.scaleFactor || 1;
    const part = { x: character.x * s, y: character.y * s, width: character.width * s, height: character.height * s };
    const kept = keepPartInside(position, part, workArea(monitor));
    const to = { x: Math.round(kept.x), y: Math.round(kept.y) };
    if (to.x === position.x && to.y === position.y) return position;
    await this.appWindow.setPosition(to.x, to.y);
    return to;
  }
}

export interface HoldToDragHooks {
  /** True while the pairing screen is shown. */
  pairingShown(): boolean;
  toggleChat(): void;
  showPairing(): void;
}

export const HOLD_TO_DRAG_MS = 180;

/** What the gesture asks of the companion; found at each use, as the page may create it later. */
export interface DragTarget {
  notice(): void;
  startManualDrag?(): unknown;
}

/** A short click on the character opens or closes the chat; holding it moves the window. */
export function wireHoldToDrag(
  hitbox: HTMLElement,
  companion: DragTarget | (() => DragTarget | null),
  hooks: HoldToDragHooks,
): void {
  const target = (): DragTarget | null => (typeof companion === "function" ? companion() : companion);
  let holdTimer: ReturnType<typeof setTimeout> | null = null;
  let dragged = false;
  const cancel = () => {
    if (holdTimer !== null) clearTimeout(holdTimer);
    holdTimer = null;
  };
  hitbox.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || hooks.pairingShown()) return;
    dragged = false;
    cancel();
    holdTimer = setTimeout(() => {
      holdTimer = null;
      dragged = true;
      void target()?.startManualDrag?.();
    }, HOLD_TO_DRAG_MS);
  });
  for (const type of ["pointerup", "pointercancel", "pointerleave"]) hitbox.addEventListener(type, cancel);
  hitbox.addEventListener("click", (event) => {
    if (dragged) {
      dragged = false;
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    target()?.notice();
    if (!hooks.pairingShown()) hooks.toggleChat();
    else hooks.showPairing();
  });
}
