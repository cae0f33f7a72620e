// The companion on the real page: the controller on the sprite, the appearance
// picker and theme, and the hit-region reporter. The controller exists from
// page load on; `start` places the window and starts it living.
import "./presence.css";
import { requireElement } from "../shell/dom";
import { appWindow } from "../shell/host";
import {
  applyAppearanceTheme, buildAppearancePicker, loadExclusiveAppearances, markSelectedAppearance,
  type ExclusiveLoading,
} from "./appearances";
import { CompanionController, DEFAULT_COMPANION_SETTINGS, type WindowOps } from "./controller";
import { HitRegionReporter } from "./hit-regions";
import type { AnimationName } from "./sprites";

export interface PresenceOptions {
  /** After the user picked another appearance (theme and picker already follow). */
  onAppearanceChanged?: (id: string) => void;
  onStateChange?: (name: AnimationName) => void;
}

export interface Presence {
  controller: CompanionController;
  reporter: HitRegionReporter;
  /** Places the window and starts the animation and the life tick. */
  start(): Promise<void>;
  /** Redraws the picker from the appearance table and the select. */
  buildAppearancePicker(): void;
  applyAppearanceTheme(): void;
  /** After sign-in: the appearances the account was granted. */
  loadExclusiveAppearances(extra?: Partial<ExclusiveLoading>): Promise<boolean>;
  /** Host window calls the controller made (diagnostics). */
  windowCalls(): number;
}

function countingWindow(counter: { calls: number }): WindowOps {
  const count = <A extends unknown[], R>(op: (...args: A) => Promise<R>) => (...args: A): Promise<R> => {
    counter.calls += 1;
    return op(...args);
  };
  return {
    outerSize: count(appWindow.outerSize),
    isMaximized: count(appWindow.isMaximized),
    scaleFactor: count(appWindow.scaleFactor),
    outerPosition: count(appWindow.outerPosition),
    currentMonitor: count(appWindow.currentMonitor),
    availableMonitors: count(appWindow.availableMonitors),
    setPosition: count(appWindow.setPosition),
    startDragging: count(appWindow.startDragging),
  };
}

/** Creates the controller and the reporter without touching the window yet. */
export function createPresence(options: PresenceOptions = {}): Presence {
  const zzz = requireElement("zzz");
  const counter = { calls: 0 };
  const controller = new CompanionController({
    element: requireElement("pet"),
    sprite: requireElement("pet-frame"),
    status: requireElement("status"),
    window: countingWindow(counter),
    onStateChange: (name) => {
      zzz.hidden = name !== "sleep";
      options.onStateChange?.(name);
    },
  });
  controller.applyPreferences(DEFAULT_COMPANION_SETTINGS);

  const picker = requireElement("appearance-picker");
  const select = requireElement<HTMLSelectElement>("companion-appearance");
  select.value = controller.getAppearance();
  select.addEventListener("change", () => {
    controller.setAppearance(select.value);
    applyAppearanceTheme(controller.getAppearance());
    markSelectedAppearance(picker, controller.getAppearance());
    options.onAppearanceChanged?.(controller.getAppearance());
  });

  const reporter = new HitRegionReporter();
  // Read by the idle benchmark through the test build's automation channel.
  Object.defineProperty(window, "__reveriPresenceStats", {
    configurable: true,
    get: () => ({ hitRegionFrames: reporter.stats.frames, hitRegionSends: reporter.stats.sends, windowCalls: counter.calls }),
  });

  return {
    controller,
    reporter,
    start: () => controller.start(),
    buildAppearancePicker: () => buildAppearancePicker(picker, select),
    applyAppearanceTheme: () => applyAppearanceTheme(controller.getAppearance()),
    loadExclusiveAppearances: (extra = {}) => loadExclusiveAppearances({ controller, picker, select, ...extra }),
    windowCalls: () => counter.calls,
  };
}
