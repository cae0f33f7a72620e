// Only one panel of the speech section is shown at a time. The panels, their
// buttons and what opening or closing them does come from the features.
import { requireElement } from "./dom";
import { PANELS, type OpenedBy, type PanelId } from "./registry";
import { registry } from "./services";

export { PANELS, type PanelId };

function openersOf(panel: PanelId): HTMLElement[] {
  return (registry.panel(panel)?.openers ?? []).map((id) => requireElement(id));
}

export function isPanelShown(panel: PanelId): boolean {
  return !requireElement(panel).hidden;
}

export function hidePanel(panel: PanelId): void {
  const element = requireElement(panel);
  const wasShown = !element.hidden;
  element.hidden = true;
  for (const opener of openersOf(panel)) if (opener.hasAttribute("aria-expanded")) opener.setAttribute("aria-expanded", "false");
  if (!wasShown) return;
  registry.panel(panel)?.onClose?.();
  registry.emit("panelClosed", panel);
}

export function hideAllPanels(except?: PanelId): void {
  for (const panel of PANELS) if (panel !== except) hidePanel(panel);
}

export function openPanel(panel: PanelId, by: OpenedBy = "call"): void {
  hideAllPanels(panel);
  requireElement("speech").hidden = false;
  requireElement(panel).hidden = false;
  for (const opener of openersOf(panel)) opener.setAttribute("aria-expanded", "true");
  registry.panel(panel)?.onOpen?.(by);
  registry.emit("panelOpened", panel);
}

/** Wires every registered panel's opener and close buttons. */
export function wirePanelButtons(): void {
  for (const spec of registry.panels()) {
    for (const id of spec.openers ?? []) {
      requireElement(id).addEventListener("click", () => {
        if (spec.toggle && isPanelShown(spec.id)) hidePanel(spec.id);
        else openPanel(spec.id, "opener");
      });
    }
    if (spec.closer) requireElement(spec.closer).addEventListener("click", () => hidePanel(spec.id));
  }
}
