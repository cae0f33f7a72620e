// The companion on the real page: the controller on the sprite, the hold
// gesture, the appearance picker and theme, and the hit-region reporter.
// Later features plug in through the options.
import "./presence.css";
import { requireElement } from "../shell/dom";
import { appWindow } from "../shell/host";
import {
  applyAppearanceTheme, buildAppearancePicker, loadExclusiveAppearances, markSelectedAppearance,
  type ExclusiveLoading,
} from "./appearances";
import {
  CompanionController, DEFAULT_COMPANION_SETTINGS, wireHoldToDrag, type CompanionSettings, type WindowOps,
} from "./controller";
import { HitRegionReporter } from "./hit-regions";
import type { AnimationName } from "./sprites";

export interface PresenceOptions {
  /** Opens the chat if the speech bubble is hidden, hides the bubble otherwise. */
  toggleChat?: () => void;
  showPairing?: () => void;
  /** After the user picked another appearance (conversation reload, pantry…). */
  onAppearanceChanged?: (id: string) => void;
  onStateChange?: (name: AnimationName) => void;
  settings?: CompanionSettings;
  /** Wire the click/hold gesture on the character (false when the caller wires it). */
  wireGesture?: boolean;
  /** Start reporting hit regions at once (false when the caller starts the reporter later). */
  startReporter?: boolean;
}

export interface Presence {
  controller: CompanionController;
  reporter: HitRegionReporter;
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
    setPosition: count(appWindow.setPosition),
    startDragging: count(appWindow.startDragging),
  };
}

// Until the chat exists, a click simply shows or hides the bubble.
function toggleSpeech(): void {
  const speech = requireElement("speech");
  speech.hidden = !speech.hidden;
}

/** Creates and starts the controller (placing the window) and the hit-region reporter. */
export async function startPresence(options: PresenceOptions = {}): Promise<Presence> {
  const zzz = requireElement("zzz");
  const pairing = requireElement("pairing");
  const counter = { calls: 0 };
  const controller = new CompanionController({
    element: requireElement("pet"),
    status: requireElement("status"),
    window: countingWindow(counter),
    onStateChange: (name) => {
      zzz.hidden = name !== "sleep";
      options.onStateChange?.(name);
    },
  });
  controller.applyPreferences(options.settings ?? DEFAULT_COMPANION_SETTINGS);

  if (options.wireGesture !== false) {
    wireHoldToDrag(requireElement("pet-hitbox"), controller, {
      pairingShown: () => !pairing.hidden,
      toggleChat: options.toggleChat ?? toggleSpeech,
      showPairing: options.showPairing ?? (() => undefined),
    });
  }

  const picker = requireElement("appearance-picker");
  const select = requireElement<HTMLSelectElement>("companion-appearance");
  select.value = controller.getAppearance();
  select.addEventListener("change", () => {
    controller.setAppearance(select.value);
    applyAppearanceTheme(controller.getAppearance());
    markSelectedAppearance(picker, controller.getAppearance());
    options.onAppearanceChanged?.(controller.getAppearance());
  });
  buildAppearancePicker(picker, select);
  applyAppearanceTheme(controller.getAppearance());

  const reporter = new HitRegionReporter();
  // Read by the idle benchmark through the test build's automation channel.
  Object.defineProperty(window, "__reveriPresenceStats", {
    configurable: true,
    get: () => ({ hitRegionFrames: reporter.stats.frames, hitRegionSends: reporter.stats.sends, windowCalls: counter.calls }),
  });

  await controller.start();
  if (options.startReporter !== false) reporter.start();

  return {
    controller,
    reporter,
    buildAppearancePicker: () => buildAppearancePicker(picker, select),
    applyAppearanceTheme: () => applyAppearanceTheme(controller.getAppearance()),
    loadExclusiveAppearances: (extra = {}) => loadExclusiveAppearances({ controller, picker, select, ...extra }),
    windowCalls: () => counter.calls,
  };
}
