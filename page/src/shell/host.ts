// The page's only way to the host: program commands and the shell's own
// window, application, autostart and shortcut operations. Everything else in
// the page goes through this module, so tests can swap in a fake host.

import { webView2Bridge, type WebViewChannel } from "./webview2-bridge";

export type Unlisten = () => void;

export interface Bridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __REVERI__?: Bridge;
    chrome?: { webview?: WebViewChannel };
  }
}

/** Which host the page runs in, from the bridge it found. */
export type HostPlatform = "Linux" | "Windows";

let installed: Bridge | null = null;
let found: { bridge: Bridge; platform: HostPlatform } | null = null;

// Tests install a fake; the real page finds the bridge its host offers: the
// script WebKitGTK's host injects, or WebView2's message channel.
export function setBridge(bridge: Bridge | null): void {
  installed = bridge;
}

function discover(): { bridge: Bridge; platform: HostPlatform } | null {
  if (window.__REVERI__) return { bridge: window.__REVERI__, platform: "Linux" };
  const channel = window.chrome?.webview;
  if (channel) return { bridge: webView2Bridge(channel), platform: "Windows" };
  return null;
}

function host(): { bridge: Bridge; platform: HostPlatform } | null {
  // Chosen once: WebView2's channel gets one listener for the page's life.
  found ??= discover();
  return found;
}

/** The platform the page runs on, from the bridge its host offers (Linux when none). */
export function hostPlatform(): HostPlatform {
  if (typeof window === "undefined" || window.__REVERI__) return "Linux";
  return window.chrome?.webview ? "Windows" : "Linux";
}

function bridge(): Bridge {
  const chosen = installed ?? host()?.bridge;
  if (!chosen) throw new Error("Hôte indisponible");
  return chosen;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return bridge().listen(event, handler as (payload: unknown) => void);
}

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

export type ResizeDirection =
  | "North" | "South" | "East" | "West" | "NorthEast" | "NorthWest" | "SouthEast" | "SouthWest";

// Operations on the main window.
export const appWindow = {
  isMaximized: () => invoke<boolean>("window.is_maximized"),
  scaleFactor: () => invoke<number>("window.scale_factor"),
  innerSize: () => invoke<PhysicalSize>("window.inner_size"),
  outerSize: () => invoke<PhysicalSize>("window.outer_size"),
  outerPosition: () => invoke<PhysicalPosition>("window.outer_position"),
  currentMonitor: () => invoke<Monitor | null>("window.current_monitor"),
  availableMonitors: () => invoke<Monitor[]>("window.available_monitors"),
  /** Size in logical pixels. */
  setSize: (width: number, height: number) => invoke<null>("window.set_size", { width, height }),
  /** Position in physical pixels. */
  setPosition: (x: number, y: number) => invoke<null>("window.set_position", { x, y }),
  maximize: () => invoke<null>("window.maximize"),
  unmaximize: () => invoke<null>("window.unmaximize"),
  /** `keepVisible`: a part of the window (logical pixels) the move keeps inside the work area. */
  startDragging: (keepVisible?: { x: number; y: number; width: number; height: number }) =>
    invoke<null>("window.start_dragging", keepVisible ? { keepVisible } : {}),
  startResizeDragging: (direction: ResizeDirection) => invoke<null>("window.start_resize_dragging", { direction }),
  show: () => invoke<null>("window.show"),
  hide: () => invoke<null>("window.hide"),
  setFocus: () => invoke<null>("window.set_focus"),
  /** Called after every change of the window's size, with the new inner size in physical pixels. */
  onResized: (handler: (size: PhysicalSize) => void): Unlisten => listen<PhysicalSize>("window.resized", handler),
};

export const application = {
  version: () => invoke<string>("app.version"),
  shellVersion: () => invoke<string>("app.shell_version"),
};

export const autostart = {
  isEnabled: () => invoke<boolean>("autostart.is_enabled"),
  enable: () => invoke<null>("autostart.enable"),
  disable: () => invoke<null>("autostart.disable"),
};

export interface ShortcutEvent {
  shortcut: string;
  state: "Pressed" | "Released";
}

let shortcutUnlisten: Unlisten | null = null;

export const globalShortcut = {
  async register(accelerators: string | string[], handler: (event: ShortcutEvent) => void): Promise<null> {
    const shortcuts = Array.isArray(accelerators) ? accelerators : [accelerators];
    await invoke<null>("shortcut.register", { shortcuts });
    const wanted = new Set(shortcuts);
    const previous = shortcutUnlisten;
    const mine = listen<ShortcutEvent>("shortcut", (event) => {
      if (wanted.has(event.shortcut)) handler(event);
    });
    shortcutUnlisten = () => {
      previous?.();
      mine();
    };
    return null;
  },
  unregister: (accelerators: string | string[]) =>
    invoke<null>("shortcut.unregister", { shortcuts: Array.isArray(accelerators) ? accelerators : [accelerators] }),
  async unregisterAll(): Promise<null> {
    await invoke<null>("shortcut.unregister_all");
    shortcutUnlisten?.();
    shortcutUnlisten = null;
    return null;
  },
  isRegistered: (accelerator: string) => invoke<boolean>("shortcut.is_registered", { shortcut: accelerator }),
};
