import { describe, expect, it, vi } from "vitest";
import {
  SETTLE_MS, SIZE_KEY, BEFORE_KEY, WindowSizer, detectMode, fitSize, parseStoredMode, placeWindow, sizeClass, type WindowOps,
} from "../../src/presence/window-size";
import type { Monitor, PhysicalSize } from "../../src/shell/host";

describe("size arithmetic", () => {
  it.each([
    [{ width: 860, height: 900 }, { width: 1920, height: 1040 }, { width: 860, height: 900 }],
    [{ width: 860, height: 900 }, { width: 1366, height: 728 }, { width: 860, height: 704 }],
    [{ width: 640, height: 780 }, { width: 300, height: 400 }, { width: 400, height: 500 }],
    [{ width: 460.4, height: 620.6 }, { width: 1920, height: 1040 }, { width: 460, height: 621 }],
  ])("fits %o into %o", (wanted, area, expected) => {
    expect(fitSize(wanted, area)).toEqual(expected);
  });

  it.each([
    ["keeps the centre and the bottom", { x: 100, y: 380, width: 460, height: 620 }, { width: 640, height: 780 }, { x: 10, y: 220 }],
    ["stays inside on the left", { x: 0, y: 380, width: 460, height: 620 }, { width: 640, height: 780 }, { x: 0, y: 220 }],
    ["stays inside at the top", { x: 600, y: 50, width: 460, height: 620 }, { width: 640, height: 780 }, { x: 510, y: 0 }],
    ["stays inside at the bottom right", { x: 1700, y: 900, width: 400, height: 500 }, { width: 460, height: 620 }, { x: 1460, y: 420 }],
    ["a window wider than the area sticks to its left edge", { x: 500, y: 0, width: 460, height: 620 }, { width: 2000, height: 620 }, { x: 0, y: 0 }],
  ])("placing: %s", (_name, present, size, expected) => {
    expect(placeWindow(present, size, { x: 0, y: 0, width: 1920, height: 1040 })).toEqual(expected);
  });

  it.each([
    [462, 619, "standard"],
    [398, 502, "compact"],
    [397, 500, "custom"],
    [860, 704, "custom"],
    [858, 902, "xlarge"],
    [640, 783, "custom"],
  ])("%d × %d is %s", (w, h, mode) => {
    expect(detectMode(w, h)).toBe(mode);
  });

  it.each([
    [519, false, "sm"],
    [520, false, "md"],
    [779, false, "md"],
    [780, false, "lg"],
    [1099, false, "lg"],
    [1100, false, "xl"],
    [400, true, "xl"],
  ])("width %d (maximised %s) is %s", (w, max, cls) => {
    expect(sizeClass(w, max)).toBe(cls);
  });

  it.each([
    [`{"mode":"custom","w":"500","h":600}`, null],
    [`{"mode":"custom","w":500}`, null],
    [`{"mode":"custom","w":500,"h":600}`, { mode: "custom", w: 500, h: 600 }],
    [`{"mode":"large"}`, { mode: "large" }],
    [`{"mode":"huge"}`, null],
    [`{"mode":"maximized"}`, { mode: "maximized" }],
    [`"large"`, null],
    [`{mode:"large"}`, null],
    [null, null],
  ])("stored %s reads as %o", (text, expected) => {
    expect(parseStoredMode(text)).toEqual(expected);
  });
});

const RESIZE_EVENT_LAG_MS = 30;

class FakeWindow implements WindowOps {
  maximized = false;
  scale = 1;
  inner: PhysicalSize = { width: 460, height: 620 };
  position = { x: 100, y: 380 };
  monitor: Monitor | null = {
    name: "fake", scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
  };
  resized: ((size: PhysicalSize) => void) | null = null;
  isMaximized = async () => this.maximized;
  scaleFactor = async () => this.scale;
  innerSize = async () => ({ ...this.inner });
  outerSize = async () => ({ ...this.inner });
  outerPosition = async () => ({ ...this.position });
  currentMonitor = async () => this.monitor;
  // Like the host: the resize event comes after the request has answered, and only for a real change.
  private resizeTo(size: PhysicalSize) {
    const changed = size.width !== this.inner.width || size.height !== this.inner.height;
    this.inner = size;
    if (changed) setTimeout(() => this.resized?.({ ...size }), RESIZE_EVENT_LAG_MS);
  }
  setSize = async (w: number, h: number) => {
    this.resizeTo({ width: Math.round(w * this.scale), height: Math.round(h * this.scale) });
  };
  setPosition = async (x: number, y: number) => {
    this.position = { x, y };
  };
  private restored: PhysicalSize | null = null;
  maximize = async () => {
    this.maximized = true;
    this.restored = this.inner;
    this.resizeTo(this.monitor ? { ...this.monitor.workArea.size } : { width: 1920, height: 1040 });
  };
  unmaximize = async () => {
    this.maximized = false;
    if (this.restored) this.resizeTo(this.restored);
  };
  onResized(handler: (size: PhysicalSize) => void) {
    this.resized = handler;
    return () => undefined;
  }
}

function setup(stored: Record<string, string> = {}) {
  const win = new FakeWindow();
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  const root = document.createElement("main");
  const sizer = new WindowSizer({ window: win, storage: localStorage, root });
  sizer.watchWindowSize();
  const seen: string[] = [];
  sizer.onSizeChange((info) => seen.push(info.mode));
  return { win, sizer, root, seen };
}

describe("size modes on the window", () => {
  it("switches standard to large keeping the centre and the bottom", async () => {
    const { win, sizer, root, seen } = setup();
    await sizer.applySizeMode("large");
    expect(win.inner).toEqual({ width: 640, height: 780 });
    expect(win.position).toEqual({ x: 10, y: 220 });
    expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"large"}`);
    expect(root.dataset.size).toBe("md");
    expect(seen).toEqual(["large"]);
  });

  it("stores xlarge on a short screen but reports the custom size it got", async () => {
    const { win, sizer, seen } = setup();
    win.monitor = { ...win.monitor!, workArea: { position: { x: 0, y: 0 }, size: { width: 1366, height: 728 } } };
    await sizer.applySizeMode("xlarge");
    expect(win.inner).toEqual({ width: 860, height: 704 });
    expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"xlarge"}`);
    expect(seen).toEqual(["custom"]);
  });

  it("fits in logical pixels on a scaled screen", async () => {
    const { win, sizer } = setup();
    win.scale = 2;
    win.inner = { width: 920, height: 1240 };
    win.position = { x: 200, y: 760 };
    win.monitor = { ...win.monitor!, scaleFactor: 2, workArea: { position: { x: 0, y: 0 }, size: { width: 2732, height: 1456 } } };
    await sizer.applySizeMode("xlarge");
    expect(win.inner).toEqual({ width: 1720, height: 1408 });
    expect(win.position).toEqual({ x: 0, y: 48 });
  });

  it("applies presets unfitted and unmoved when no monitor is known", async () => {
    const { win, sizer } = setup();
    win.monitor = null;
    await sizer.applySizeMode("xlarge");
    expect(win.inner).toEqual({ width: 860, height: 900 });
    expect(win.position).toEqual({ x: 100, y: 380 });
  });

  it("goes full screen from compact and comes back to it; without a before value to standard", async () => {
    const { win, sizer, root } = setup();
    await sizer.applySizeMode("compact");
    await sizer.toggleFullScreen();
    expect(win.maximized).toBe(true);
    expect(root.dataset.size).toBe("xl");
    expect(localStorage.getItem(BEFORE_KEY)).toBe(`{"mode":"compact"}`);
    await sizer.toggleFullScreen();
    expect(win.maximized).toBe(false);
    expect(win.inner).toEqual({ width: 400, height: 500 });

    localStorage.removeItem(BEFORE_KEY);
    await sizer.toggleFullScreen();
    localStorage.removeItem(BEFORE_KEY);
    await sizer.toggleFullScreen();
    expect(win.inner).toEqual({ width: 460, height: 620 });
  });

  it.each([
    [`{"mode":"custom","w":"500","h":600}`, { width: 460, height: 620 }],
    [`{"mode":"custom","w":500,"h":600}`, { width: 500, height: 600 }],
    [`{"mode":"compact"}`, { width: 400, height: 500 }],
  ])("restores %s as %o where the window stands", async (stored, size) => {
    const { win, sizer, root } = setup({ [SIZE_KEY]: stored });
    win.position = { x: 100, y: 200 };
    await sizer.restoreSizeMode();
    expect(win.inner).toEqual(size);
    expect(win.position).toEqual({ x: 100, y: 200 });
    expect(root.dataset.size).toBe("sm");
  });

  it("remembers the user's resize 400 ms after the last one, as a preset when within 2 px", async () => {
    vi.useFakeTimers();
    try {
      const { win, sizer } = setup();
      sizer.watchWindowSize();
      win.inner = { width: 470, height: 600 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(200);
      win.inner = { width: 462, height: 619 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(399);
      expect(localStorage.getItem(SIZE_KEY)).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"standard"}`);

      win.inner = { width: 700, height: 650 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"custom","w":700,"h":650}`);

      // Resizes caused by a mode change are not the user's.
      await sizer.applySizeMode("compact");
      await vi.advanceTimersByTimeAsync(400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"compact"}`);
    } finally {
      vi.useRealTimers();
    }
  });

  it("waits for the window's own resize event before following the user again", async () => {
    vi.useFakeTimers();
    try {
      const { win, sizer } = setup();
      win.monitor = { ...win.monitor!, workArea: { position: { x: 0, y: 0 }, size: { width: 1366, height: 728 } } };
      // Fitted to the short screen, the window gets a size of no preset; its event comes after the request.
      await sizer.applySizeMode("xlarge");
      await vi.advanceTimersByTimeAsync(RESIZE_EVENT_LAG_MS + 400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"xlarge"}`);

      // Once that event came, the user's resize is stored.
      win.inner = { width: 700, height: 650 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"custom","w":700,"h":650}`);

      // A resize of the user's not stored yet when a change starts is dropped.
      win.inner = { width: 710, height: 650 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(200);
      await sizer.applySizeMode("xlarge");
      await vi.advanceTimersByTimeAsync(400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"xlarge"}`);
      await sizer.applySizeMode("custom", { width: 700, height: 650 });
      await vi.advanceTimersByTimeAsync(RESIZE_EVENT_LAG_MS);

      // A change that resizes nothing ends after a deadline; until then resizes are not stored.
      await sizer.applySizeMode("custom", { width: 700, height: 650 });
      win.resized?.({ width: 720, height: 650 });
      await vi.advanceTimersByTimeAsync(SETTLE_MS);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"custom","w":700,"h":650}`);
      win.inner = { width: 720, height: 650 };
      win.resized?.(win.inner);
      await vi.advanceTimersByTimeAsync(400);
      expect(localStorage.getItem(SIZE_KEY)).toBe(`{"mode":"custom","w":720,"h":650}`);
    } finally {
      vi.useRealTimers();
    }
  });
});
