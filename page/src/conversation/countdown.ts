// The one countdown a reply's timer button starts. It is kept in browser
// storage so that it survives a restart of the application.

export const TIMER_KEY = "reveri.timer.v1";
/** A countdown missed by more than this while the application was closed is dropped silently. */
export const LATE_FIRE_MS = 30 * 60 * 1000;
// Longer delays overflow the browser's timers and would fire at once.
const MAX_DELAY_MS = 2 ** 31 - 1;

export interface CountdownHooks {
  started(minutes: number, reason: string): void;
  done(reason: string): void;
}

export interface CountdownOptions {
  storage?: Storage | null;
  now?: () => number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

function defaultStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class CountdownTimer {
  private pending: unknown = null;
  private readonly storage: Storage | null;
  private readonly now: () => number;
  private readonly setTimer: (callback: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly hooks: CountdownHooks, options: CountdownOptions = {}) {
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.now = options.now ?? Date.now;
    this.setTimer = options.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
    this.clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  }

  start(minutes: number, reason: string): void {
    const end = this.now() + minutes * 60_000;
    try {
      this.storage?.setItem(TIMER_KEY, JSON.stringify({ end, reason }));
    } catch {
      // The countdown still runs; it is only not restored after a restart.
    }
    this.arm(end, reason);
    this.hooks.started(minutes, reason);
  }

  /** Picks up the countdown a previous run left in storage. */
  restore(): void {
    let stored: unknown;
    try {
      stored = JSON.parse(this.storage?.getItem(TIMER_KEY) ?? "null");
    } catch {
      return;
    }
    if (!stored || typeof stored !== "object") return;
    const { end, reason } = stored as { end?: unknown; reason?: unknown };
    if (typeof end !== "number" || !Number.isFinite(end)) return;
    this.arm(end, typeof reason === "string" ? reason : "");
  }

  arm(end: number, reason: string): void {
    this.cancel();
    const delay = end - this.now();
    if (delay <= 0) {
      if (-delay < LATE_FIRE_MS) this.fire(reason);
      else this.forget();
      return;
    }
    this.pending = this.setTimer(() => {
      this.pending = null;
      if (delay > MAX_DELAY_MS) this.arm(end, reason);
      else this.fire(reason);
    }, Math.min(delay, MAX_DELAY_MS));
  }

  get isPending(): boolean {
    return this.pending !== null;
  }

  private cancel(): void {
    if (this.pending !== null) this.clearTimer(this.pending);
    this.pending = null;
  }

  private forget(): void {
    try {
      this.storage?.removeItem(TIMER_KEY);
    } catch {
      // Nothing more to do.
    }
  }

  private fire(reason: string): void {
    this.forget();
    this.hooks.done(reason);
  }
}
