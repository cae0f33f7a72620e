// The companion's displayed name: the appearance's own name, or the account's
// companion name for an appearance labelled « Compagnon ». Every text that
// names the companion follows it.
import { companion } from "./companion";
import { requireElement } from "./dom";
import { registry } from "./services";
import { session } from "./session";
import { getAppearance, hasAppearance } from "../presence/sprites";

export const GENERIC_NAME = "Compagnon";

let shownName = GENERIC_NAME;

/** The name for an appearance label and the account's companion name. */
export function companionNameFor(label: string, serverName: string): string {
  const name = label === GENERIC_NAME ? serverName : label;
  return name.trim() || GENERIC_NAME;
}

export function currentCompanionName(): string {
  return shownName;
}

/** Writes the name into every text that names the companion. */
export function setCompanionName(name: string): void {
  shownName = name.trim() || GENERIC_NAME;
  const n = shownName;
  requireElement("companion-name").textContent = n;
  requireElement<HTMLInputElement>("chat-input").placeholder = `Parler à ${n}…`;
  requireElement("memory-title").textContent = `Ce que ${n} retient`;
  requireElement("memory-hint").textContent =
    `${n} utilise ces souvenirs pour te répondre. Astuce : tu peux aussi lui dire « retiens que… » dans le chat.`;
  requireElement("context-talk").textContent = `Parler à ${n}`;
  requireElement("pet-hitbox").setAttribute("aria-label", `Ouvrir le dialogue avec ${n}`);
  requireElement("open-memories").setAttribute("aria-label", `Mémoire de ${n}`);
  registry.emit("companionNamed", n);
}

/** Shows the name of the current appearance (after a change of appearance, grant or account name). */
export function showCompanionName(): void {
  const id = companion.getAppearance();
  const label = hasAppearance(id) ? getAppearance(id).label : GENERIC_NAME;
  setCompanionName(companionNameFor(label, session.serverCompanionName));
}
