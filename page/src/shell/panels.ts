// Only one panel of the speech section is shown at a time.
import { requireElement } from "./dom";
import { features } from "./features";

export const PANELS = [
  "conversations-panel", "memories-panel", "progress-panel", "toys-panel", "stars-panel", "pantry-panel",
  "friends-panel", "settings-panel",
] as const;
export type PanelId = (typeof PANELS)[number];

/** Buttons that open a panel from the header or the settings panel. */
export const OPENERS: Record<string, PanelId> = {
  "open-conversations": "conversations-panel",
  "open-memories": "memories-panel",
  "progress-chip": "progress-panel",
  "open-toys": "toys-panel",
  "open-pantry": "pantry-panel",
  "open-friends": "friends-panel",
  "open-settings": "settings-panel",
};

function openersOf(panel: string): HTMLElement[] {
  return Object.entries(OPENERS)
    .filter(([, target]) => target === panel)
    .map(([id]) => requireElement(id));
}

export function hidePanel(panel: PanelId): void {
  const element = requireElement(panel);
  const wasShown = !element.hidden;
  element.hidden = true;
  for (const opener of openersOf(panel)) if (opener.hasAttribute("aria-expanded")) opener.setAttribute("aria-expanded", "false");
  if (wasShown) features.onPanelClosed(panel);
}

export function hideAllPanels(except?: PanelId): void {
  for (const panel of PANELS) if (panel !== except) hidePanel(panel);
}

export function openPanel(panel: PanelId): void {
  hideAllPanels(panel);
  requireElement("speech").hidden = false;
  requireElement(panel).hidden = false;
  for (const opener of openersOf(panel)) if (opener.hasAttribute("aria-controls")) opener.setAttribute("aria-expanded", "true");
}
