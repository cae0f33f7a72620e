// Window size modes: the four presets, a size of the user's own and full
// screen; fitting to the screen, placing around the character, remembering.
import { appWindow as hostWindow, type Monitor, type PhysicalPosition, type PhysicalSize } from "../shell/host";

export type PresetMode = "compact" | "standard" | "large" | "xlarge";
export type SizeMode = PresetMode | "maximized" | "custom";

export const PRESETS: Record<PresetMode, { label: string; width: number; height: number }> = {
  compact: { label: "Compacte", width: 400, height: 500 },
  standard: { label: "Standard", width: 460, height: 620 },
  large: { label: "Grande", width: 640, height: 780 },
  xlarge: { label: "Très grande", width: 860, height: 900 },
};
const PRESET_ORDER: PresetMode[] = ["compact", "standard", "large", "xlarge"];
const MODES: SizeMode[] = [...PRESET_ORDER, "maximized", "custom"];

export const MIN_WIDTH = 400;
export const MIN_HEIGHT = 500;
const SCREEN_MARGIN = 24;

export const SIZE_KEY = "reveri.window.size.v1";
export const BEFORE_KEY = `${SIZE_KEY}.before`;

export interface SizeInfo {
  mode: SizeMode;
  maximized: boolean;
  width: number;
  height: number;
}

export interface StoredMode {
  mode: SizeMode;
  w?: number;
  h?: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The preset whose size is within 2 px of the window's, else custom. */
export function detectMode(width: number, height: number): PresetMode | "custom" {
  for (const mode of PRESET_ORDER) {
    const p = PRESETS[mode];
    if (Math.abs(p.width - width) <= 2 && Math.abs(p.height - height) <= 2) return mode;
  }
  return "custom";
}

export function sizeClass(width: number, maximized: boolean): "sm" | "md" | "lg" | "xl" {
  if (maximized) return "xl";
  if (width < 520) return "sm";
  if (width < 780) return "md";
  if (width < 1100) return "lg";
  return "xl";
}

/** A wanted size (logical) fitted into the work area (logical), leaving a margin but never below the minimum. */
export function fitSize(wanted: { width: number; height: number }, area: { width: number; height: number }) {
  return {
    width: Math.round(Math.max(MIN_WIDTH, Math.min(wanted.width, area.width - SCREEN_MARGIN))),
    height: Math.round(Math.max(MIN_HEIGHT, Math.min(wanted.height, area.height - SCREEN_MARGIN))),
  };
}

const clamp = (v: number, low: number, high: number) => Math.min(Math.max(v, low), Math.max(low, high));

/** Where a resized window goes (physical): same horizontal centre, same bottom, inside the work area. */
export function placeWindow(present: Rect, size: { width: number; height: number }, area: Rect): PhysicalPosition {
  const x = present.x + (present.width - size.width) / 2;
  const y = present.y + (present.height - size.height);
  return {
    x: Math.round(clamp(x, area.x, area.x + area.width - size.width)),
    y: Math.round(clamp(y, area.y, area.y + area.height - size.height)),
  };
}

/** A stored mode, or null when the stored text is not a valid one. */
export function parseStoredMode(text: string | null): StoredMode | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.mode !== "string" || !MODES.includes(v.mode as SizeMode)) return null;
  const mode = v.mode as SizeMode;
  const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);
  if (mode === "custom") {
    if (!finite(v.w) || !finite(v.h)) return null;
    return { mode, w: v.w, h: v.h };
  }
  const stored: StoredMode = { mode };
  // The `before` value may carry a size with any mode.
  if (finite(v.w) && finite(v.h)) Object.assign(stored, { w: v.w, h: v.h });
  return stored;
}

export function storedFormOf(info: SizeInfo): StoredMode {
  if (info.maximized) return { mode: "maximized" };
  if (info.mode === "custom") return { mode: "custom", w: info.width, h: info.height };
  return { mode: info.mode };
}

export interface WindowOps {
  isMaximized(): Promise<boolean>;
  scaleFactor(): Promise<number>;
  innerSize(): Promise<PhysicalSize>;
  outerSize(): Promise<PhysicalSize>;
  outerPosition(): Promise<PhysicalPosition>;
  currentMonitor(): Promise<Monitor | null>;
  setSize(width: number, height: number): Promise<unknown>;
  setPosition(x: number, y: number): Promise<unknown>;
  maximize(): Promise<unknown>;
  unmaximize(): Promise<unknown>;
  onResized(handler: (size: PhysicalSize) => void): () => void;
}

export interface WindowSizerOptions {
  window?: WindowOps;
  storage?: Storage;
  root?: HTMLElement | null;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export type SizeListener = (info: SizeInfo) => void;

/** How long a size change waits for the window's own resize event before it counts as done. */
export const SETTLE_MS = 1000;

const near = (a: PhysicalSize, b: PhysicalSize) => Math.abs(a.width - b.width) <= 2 && Math.abs(a.height - b.height) <= 2;

export class WindowSizer {
  private readonly win: WindowOps;
  private readonly storage: Storage | undefined;
  private readonly listeners: SizeListener[] = [];
  // A size change runs from the request until the host's resize event for it has come
  // (or SETTLE_MS passed): resizes in that time are the page's, never stored as the user's.
  private changing = false;
  /** The inner size the change asked for; "any" for maximising; null while not known yet. */
  private expectedSize: PhysicalSize | "any" | null = null;
  private expectedArrived = false;
  private settleTimer: unknown = null;
  private settled: Array<() => void> = [];
  private watchTimer: unknown = null;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: WindowSizerOptions = {}) {
    this.win = options.window ?? hostWindow;
    this.storage = options.storage ?? globalThis.localStorage;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  onSizeChange(listener: SizeListener): void {
    this.listeners.push(listener);
  }

  async readSizeInfo(): Promise<SizeInfo> {
    const [maximized, scale, inner] = await Promise.all([this.win.isMaximized(), this.win.scaleFactor(), this.win.innerSize()]);
    const width = Math.round(inner.width / scale);
    const height = Math.round(inner.height / scale);
    return { mode: maximized ? "maximized" : detectMode(width, height), maximized, width, height };
  }

  async refreshSizeInfo(): Promise<SizeInfo | null> {
    try {
      const info = await this.readSizeInfo();
      const root = this.options.root === undefined ? document.getElementById("app") : this.options.root;
      if (root) root.dataset.size = sizeClass(info.width, info.maximized);
      for (const listener of this.listeners) listener(info);
      return info;
    } catch {
      return null;
    }
  }

  private read(key: string): StoredMode | null {
    try {
      return parseStoredMode(this.storage?.getItem(key) ?? null);
    } catch {
      return null;
    }
  }

  private write(key: string, value: StoredMode): void {
    try {
      this.storage?.setItem(key, JSON.stringify(value));
    } catch {
      // Not remembered this time.
    }
  }

  storedMode(): StoredMode | null {
    return this.read(SIZE_KEY);
  }

  private beginChange(): void {
    // A resize of the user's still waiting to be stored is superseded by the page's change.
    if (this.watchTimer !== null) this.clearTimer(this.watchTimer);
    this.watchTimer = null;
    this.changing = true;
    this.expectedSize = null;
    this.expectedArrived = false;
    if (this.settleTimer !== null) this.clearTimer(this.settleTimer);
    this.settleTimer = null;
  }

  private endChange(): void {
    this.changing = false;
    this.expectedSize = null;
    if (this.settleTimer !== null) this.clearTimer(this.settleTimer);
    this.settleTimer = null;
    for (const resolve of this.settled.splice(0)) resolve();
  }

  /** Resolves once no size change is waiting for its resize event. */
  whenSettled(): Promise<void> {
    if (!this.changing) return Promise.resolve();
    return new Promise((resolve) => this.settled.push(resolve));
  }

  /** Resizes to a logical size fitted to the screen; `place` moves the window around the character. */
  private async resizeTo(wanted: { width: number; height: number }, place = true): Promise<void> {
    const [scale, monitor] = await Promise.all([this.win.scaleFactor(), this.win.currentMonitor()]);
    const area = monitor ? (monitor.workArea ?? { position: monitor.position, size: monitor.size }) : null;
    const fitted = area
      ? fitSize(wanted, { width: area.size.width / scale, height: area.size.height / scale })
      : { width: wanted.width, height: wanted.height };
    const [outer, position] = await Promise.all([this.win.outerSize(), this.win.outerPosition()]);
    this.expectedSize = { width: Math.round(fitted.width * scale), height: Math.round(fitted.height * scale) };
    await this.win.setSize(fitted.width, fitted.height);
    if (!area || !place) return;
    const target = placeWindow(
      { x: position.x, y: position.y, width: outer.width, height: outer.height },
      { width: Math.round(fitted.width * scale), height: Math.round(fitted.height * scale) },
      { x: area.position.x, y: area.position.y, width: area.size.width, height: area.size.height },
    );
    await this.win.setPosition(target.x, target.y);
  }

  /**
   * Puts the window into a mode. `place: false` keeps the window's top-left where it
   * is (restoring at start, where the saved position is the one to keep).
   */
  async applySizeMode(
    mode: SizeMode,
    custom?: { width: number; height: number },
    { place = true }: { place?: boolean } = {},
  ): Promise<void> {
    this.beginChange();
    try {
      if (mode === "maximized") {
        this.expectedSize = "any";
        await this.win.maximize();
        this.write(SIZE_KEY, { mode: "maximized" });
      } else {
        if (await this.win.isMaximized()) await this.win.unmaximize();
        if (mode === "custom") {
          if (custom) {
            await this.resizeTo(custom, place);
            this.write(SIZE_KEY, { mode: "custom", w: custom.width, h: custom.height });
          }
        } else {
          await this.resizeTo(PRESETS[mode], place);
          this.write(SIZE_KEY, { mode });
        }
      }
    } catch {
      // The window stays as it is.
    } finally {
      if (this.expectedArrived) this.endChange();
      else this.settleTimer = this.setTimer(() => this.endChange(), SETTLE_MS);
      await this.refreshSizeInfo();
    }
  }

  async toggleFullScreen(): Promise<void> {
    try {
      if (await this.win.isMaximized()) {
        const before = this.read(BEFORE_KEY);
        if (before && before.mode !== "maximized") {
          const size = before.w !== undefined && before.h !== undefined ? { width: before.w, height: before.h } : undefined;
          await this.applySizeMode(before.mode, size);
        } else {
          await this.applySizeMode("standard");
        }
      } else {
        const info = await this.readSizeInfo();
        this.write(BEFORE_KEY, storedFormOf(info));
        await this.applySizeMode("maximized");
      }
    } catch {
      // Ignored like every window failure.
    }
  }

  /**
   * The remembered mode, applied without moving the window: the controller placed it
   * where the user left it. True when the size changed, so the caller places it again
   * once the window has its new size.
   */
  async restoreSizeMode(): Promise<boolean> {
    const stored = this.storedMode();
    let applied = false;
    if (stored && stored.mode !== "standard") {
      const size = stored.mode === "custom" ? { width: stored.w as number, height: stored.h as number } : undefined;
      await this.applySizeMode(stored.mode, size, { place: false });
      await this.whenSettled();
      applied = true;
    }
    await this.refreshSizeInfo();
    return applied;
  }

  watchWindowSize(): void {
    this.win.onResized((size) => {
      void this.refreshSizeInfo();
      if (this.changing) {
        // The awaited event ends the change (at once if the request is over); any other is still part of it.
        const expected = this.expectedSize;
        if (expected !== null && (expected === "any" || near(size, expected))) {
          this.expectedArrived = true;
          if (this.settleTimer !== null) this.endChange();
        }
        return;
      }
      if (this.watchTimer !== null) this.clearTimer(this.watchTimer);
      this.watchTimer = this.setTimer(() => {
        this.watchTimer = null;
        void this.rememberCurrent();
      }, 400);
    });
  }

  private async rememberCurrent(): Promise<void> {
    try {
      const info = await this.readSizeInfo();
      if (this.changing) return;
      this.write(SIZE_KEY, storedFormOf(info));
    } catch {
      // Nothing to remember.
    }
  }
}
