// Appearances on the page: the theme of the current one, the picker in the
// settings panel, and the exclusive appearances the server grants.
import { apiCall, type ExclusiveAnswer } from "../shell/api";
import {
  DEFAULT_APPEARANCE, appearanceIds, getAppearance, hasAppearance, isAppearanceAvailable,
  registerExclusiveAppearance, resetAppearances, showPicture, showPlantPicture,
} from "./sprites";

// Custom properties the last applied server theme set on #app.
let appliedThemeKeys = new Set<string>();

/** Tags #app with the appearance and lays its server theme (if any) over the stylesheet's palette. */
export function applyAppearanceTheme(appearanceId: string, root: HTMLElement | null = document.getElementById("app")): void {
  if (!root) return;
  root.dataset.companion = appearanceId;
  const theme = getAppearance(appearanceId).theme ?? {};
  const keys = new Set(Object.keys(theme).filter(isCustomProperty));
  for (const key of appliedThemeKeys) if (!keys.has(key)) root.style.removeProperty(key);
  for (const key of keys) root.style.setProperty(key, String(theme[key]));
  appliedThemeKeys = keys;
}

// A server theme may only recolour: it cannot reach other style properties.
const isCustomProperty = (name: string): boolean => /^--[A-Za-z0-9_-]+$/.test(name);

export function markSelectedAppearance(container: HTMLElement, appearanceId: string): void {
  for (const tile of container.querySelectorAll<HTMLElement>(".appearance-tile")) {
    const selected = tile.dataset.appearance === appearanceId;
    tile.classList.toggle("is-selected", selected);
    tile.setAttribute("aria-checked", selected ? "true" : "false");
  }
}

function ensureOption(select: HTMLSelectElement, id: string, label: string): void {
  if ([...select.options].some((option) => option.value === id)) return;
  const option = select.ownerDocument.createElement("option");
  option.value = id;
  option.textContent = label;
  select.append(option);
}

/** One tile per available appearance, in table order; a tile click changes the select. */
export function buildAppearancePicker(container: HTMLElement, select: HTMLSelectElement): void {
  const doc = container.ownerDocument;
  container.replaceChildren();
  container.setAttribute("role", "radiogroup");
  container.setAttribute("aria-label", "Choisir mon compagnon");
  for (const id of appearanceIds()) {
    if (!isAppearanceAvailable(id)) continue;
    const entry = getAppearance(id);
    ensureOption(select, id, entry.label);
    const tile = doc.createElement("button");
    tile.type = "button";
    tile.className = "appearance-tile";
    tile.dataset.appearance = id;
    tile.setAttribute("role", "radio");
    tile.setAttribute("aria-label", entry.label);
    const thumb = doc.createElement("span");
    thumb.className = "appearance-tile__thumb";
    // The tile is one cell wide; the basics sheet is 8 × 4 cells.
    if (entry.plant) showPlantPicture(thumb, entry.plant.still);
    else if (entry.face) showPicture(thumb, entry.face, "100% 100%", "0 0");
    else showPicture(thumb, entry.sheets.basics, "800% 400%", "0 0");
    const name = doc.createElement("span");
    name.className = "appearance-tile__name";
    name.textContent = entry.label;
    tile.append(thumb, name);
    tile.addEventListener("click", () => {
      if (select.value !== id) {
        select.value = id;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      }
      markSelectedAppearance(container, id);
    });
    container.append(tile);
  }
  markSelectedAppearance(container, select.value);
}

export interface AppearanceOwner {
  getAppearance(): string;
  setAppearance(id: string): void;
  refreshAppearance(): void;
}

export interface ExclusiveLoading {
  controller: AppearanceOwner;
  picker: HTMLElement;
  select: HTMLSelectElement;
  root?: HTMLElement | null;
  signedIn?: () => boolean;
  /** Loads the conversation of the (new) current appearance. */
  reloadConversation?: () => void;
  /** Shows a granted appearance's own label as the companion's name. */
  showCompanionName?: (name: string) => void;
  /** Brings the settings controls in line with the current values. */
  syncSettingsControls?: () => void;
  fetch?: () => Promise<ExclusiveAnswer>;
}

export const NOT_FOUND = "Ressource introuvable.";
const COMPANION_LABEL = "Compagnon";

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Asks the server which exclusive appearances this account has; false when it stopped early. */
export async function loadExclusiveAppearances(options: ExclusiveLoading): Promise<boolean> {
  const { controller, picker, select } = options;
  const fetch = options.fetch ?? (() => apiCall<ExclusiveAnswer>("GET", "/api/v1/companion/exclusive"));
  let answer: ExclusiveAnswer | null = null;
  try {
    answer = await fetch();
  } catch (error) {
    if (errorText(error) !== NOT_FOUND) return false;
  }
  const granted = Array.isArray(answer?.appearances) ? answer.appearances : [];
  for (const entry of granted) {
    if (!entry || typeof entry !== "object" || !hasAppearance(entry.id)) continue;
    if (!entry.sheets || typeof entry.sheets !== "object") return false;
    const label = typeof entry.label === "string" ? entry.label : getAppearance(entry.id).label;
    const theme: Record<string, string> = {};
    if (entry.theme && typeof entry.theme === "object")
      for (const [key, value] of Object.entries(entry.theme)) if (typeof value === "string") theme[key] = value;
    registerExclusiveAppearance(entry.id, label, entry.sheets, theme);
    ensureOption(select, entry.id, label);
  }

  const current = controller.getAppearance();
  if (!isAppearanceAvailable(current)) {
    controller.setAppearance(DEFAULT_APPEARANCE);
    select.value = DEFAULT_APPEARANCE;
    if (options.signedIn?.() ?? true) options.reloadConversation?.();
  } else {
    controller.refreshAppearance();
    const label = getAppearance(current).label;
    if (label !== COMPANION_LABEL) options.showCompanionName?.(label);
  }
  buildAppearancePicker(picker, select);
  applyAppearanceTheme(controller.getAppearance(), options.root === undefined ? document.getElementById("app") : options.root);
  options.syncSettingsControls?.();
  return true;
}

export interface ExclusiveForgetting {
  controller: AppearanceOwner;
  picker: HTMLElement;
  select: HTMLSelectElement;
  root?: HTMLElement | null;
}

/**
 * The account is gone (unpaired, or the device was removed): what the server granted it goes
 * too, its tiles, options, sheets and theme. A granted appearance kept as the user's choice
 * stays chosen, drawn as its built-in entry, until the next account's grants settle it.
 */
export function forgetExclusiveAppearances(options: ExclusiveForgetting): void {
  const { controller, picker, select } = options;
  resetAppearances();
  for (const option of [...select.options]) if (!isAppearanceAvailable(option.value)) option.remove();
  select.value = controller.getAppearance();
  controller.refreshAppearance();
  buildAppearancePicker(picker, select);
  applyAppearanceTheme(controller.getAppearance(), options.root === undefined ? document.getElementById("app") : options.root);
}
