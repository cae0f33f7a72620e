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
