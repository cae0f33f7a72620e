// The first-run hint about the companion menu, offered once per installation.
import { requireElement } from "./dom";
import { services } from "./services";

export const HINT_KEY = "reveri.hint.menu.v1";
export const HINT_TEXT =
  "Astuce : clic droit sur moi, ou le bouton ⋯, pour le menu. Pour quitter : Paramètres › Quitter Reveri.";

export function offerFirstRunHint(storage: Storage | undefined = globalThis.localStorage, delayMs = 5000): void {
  try {
    if (!storage || storage.getItem(HINT_KEY) !== null) return;
    storage.setItem(HINT_KEY, "1");
  } catch {
    return;
  }
  setTimeout(() => {
    if (requireElement("pairing").hidden && requireElement("speech").hidden) services.say(HINT_TEXT, 14000);
  }, delayMs);
}

export const HIDE_HINT_KEY = "reveri.hint.hide.v1";
/** How long the way back stays on screen before the window goes. */
export const HIDE_HINT_MS = 6000;

let pendingHide: ReturnType<typeof setTimeout> | null = null;

/**
 * Hides the window. The first time, the companion first says how to bring it back: once it
 * is gone nothing on screen does (many desktops show no tray icon). Asked again meanwhile, it
 * goes at once. Without usable storage the hint is never given, as for the menu's.
 */
export function hideCompanion(
  hide: () => void,
  hint: string,
  storage: Storage | undefined = globalThis.localStorage,
  delayMs = HIDE_HINT_MS,
): void {
  if (pendingHide !== null) {
    clearTimeout(pendingHide);
    pendingHide = null;
    services.hideTeaser();
    goNow(hide);
    return;
  }
  let first = false;
  try {
    first = !!storage && storage.getItem(HIDE_HINT_KEY) === null;
    if (first) storage?.setItem(HIDE_HINT_KEY, "1");
  } catch {
    first = false;
  }
  if (!first) {
    hide();
    return;
  }
  // Over the pairing card too: this is the one thing left to read before the window goes.
  requireElement("app").dataset.hiding = "true";
  services.say(hint, delayMs);
  pendingHide = setTimeout(() => {
    pendingHide = null;
    goNow(hide);
  }, delayMs);
}

function goNow(hide: () => void): void {
  delete requireElement("app").dataset.hiding;
  hide();
}
