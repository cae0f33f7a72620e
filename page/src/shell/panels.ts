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

// The control each shown panel gives the keyboard back to when it closes.
const returnFocus = new Map<PanelId, HTMLElement>();

function isVisible(element: HTMLElement): boolean {
  return element.isConnected && element.getClientRects().length > 0;
}

/** Where the keyboard was before the panel took it: its opener, else the chat field, else the character. */
function giveFocusBack(panel: PanelId): void {
  const candidates = [returnFocus.get(panel), ...openersOf(panel), requireElement("chat-input"), requireElement("pet-hitbox")];
  candidates.find((element) => element && isVisible(element))?.focus({ preventScroll: true });
}

function holdsFocus(element: HTMLElement): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || element.contains(active);
}

export function hidePanel(panel: PanelId): void {
  hide(panel, false);
}

function hide(panel: PanelId, focusBack: boolean): void {
  const element = requireElement(panel);
  const wasShown = !element.hidden;
  // Hiding the focused control would drop the keyboard on the page's body.
  const refocus = wasShown && (focusBack || holdsFocus(element));
  element.hidden = true;
  if (refocus) giveFocusBack(panel);
  returnFocus.delete(panel);
  for (const opener of openersOf(panel)) if (opener.hasAttribute("aria-expanded")) opener.setAttribute("aria-expanded", "false");
  if (!wasShown) return;
  registry.panel(panel)?.onClose?.();
  registry.emit("panelClosed", panel);
}

export function hideAllPanels(except?: PanelId): void {
  for (const panel of PANELS) if (panel !== except) hidePanel(panel);
}

export function openPanel(panel: PanelId, by: OpenedBy = "call"): void {
  const from = document.activeElement;
  const fromOtherPanel = PANELS.some((other) => other !== panel && isPanelShown(other) && requireElement(other).contains(from));
  hideAllPanels(panel);
  requireElement("speech").hidden = false;
  const element = requireElement(panel);
  element.hidden = false;
  for (const opener of openersOf(panel)) opener.setAttribute("aria-expanded", "true");
  if (from instanceof HTMLElement && from !== document.body && !element.contains(from)) returnFocus.set(panel, from);
  // From a button, or from the panel it replaces, the keyboard follows into the panel
  // (its handler may move it further).
  if (by === "opener" || fromOtherPanel) element.focus({ preventScroll: true });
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
  document.addEventListener("keydown", closeOnEscape);
}

/** Escape closes the shown panel; a field or menu that used the key itself has prevented its default. */
function closeOnEscape(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented || requireElement("speech").hidden) return;
  const shown = PANELS.find(isPanelShown);
  if (!shown) return;
  event.preventDefault();
  hide(shown, true);
}
