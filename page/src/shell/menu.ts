// The companion menu: a secondary click anywhere, or the ⋯ button.
import { requireElement } from "./dom";
import { listen } from "./host";

export const MENU_MARGIN = 8;
/** Assumed while the menu cannot be measured yet. */
export const MENU_FALLBACK = { width: 176, height: 210 };

/** The menu's top-left corner, kept 8 px inside the window. */
export function placeMenu(
  at: { x: number; y: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const width = menu.width > 0 ? menu.width : MENU_FALLBACK.width;
  const height = menu.height > 0 ? menu.height : MENU_FALLBACK.height;
  const clamp = (v: number, high: number) => Math.max(MENU_MARGIN, Math.min(v, high));
  return {
    left: clamp(at.x, view.width - width - MENU_MARGIN),
    top: clamp(at.y, view.height - height - MENU_MARGIN),
  };
}

export type MenuAction = "talk" | "rest" | "hide" | "settings";

const isMenuAction = (value: string | undefined): value is MenuAction =>
  value === "talk" || value === "rest" || value === "hide" || value === "settings";

// Which entries the menu offers as it opens (all of them until wireMenu is told otherwise).
let offered: (action: MenuAction) => boolean = () => true;

export function openMenu(x: number, y: number): void {
  const menu = requireElement("context-menu");
  for (const item of menu.querySelectorAll<HTMLElement>("[data-menu]")) {
    item.hidden = !isMenuAction(item.dataset.menu) || !offered(item.dataset.menu);
  }
  menu.hidden = false;
  const rect = menu.getBoundingClientRect();
  const { left, top } = placeMenu({ x, y }, { width: rect.width, height: rect.height },
    { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
}

export function closeMenu(): void {
  requireElement("context-menu").hidden = true;
}

/**
 * `offers` says, each time the menu opens, whether an entry is shown: an entry that could
 * not work where the user is (the chat behind the pairing card) is left out.
 */
export function wireMenu(act: (action: MenuAction) => void, offers: (action: MenuAction) => boolean = () => true): void {
  const menu = requireElement("context-menu");
  offered = offers;
  document.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    openMenu(event.clientX, event.clientY);
  });
  requireElement("pet-menu-button").addEventListener("click", (event) => {
    // Kept from the page's click handler, which would close the menu at once.
    event.stopPropagation();
    const rect = requireElement("pet-menu-button").getBoundingClientRect();
    openMenu(rect.left - 150, rect.top - 200);
    // Opened from the keyboard (no pointer, so no click count): the first entry takes the focus.
    if (event.detail === 0) menu.querySelector<HTMLElement>("button:not([hidden])")?.focus();
  });
  // Before the panels' own Escape: an open menu is what the key closes first.
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || menu.hidden) return;
    event.preventDefault();
    const hadFocus = menu.contains(document.activeElement);
    closeMenu();
    if (hadFocus) requireElement("pet-menu-button").focus();
  }, true);
  document.addEventListener("click", () => closeMenu());
  // A press that becomes a drag of the window never ends in a click here: the press closes it.
  document.addEventListener("pointerdown", (event) => {
    if (!menu.contains(event.target as Node | null)) closeMenu();
  }, true);
  // The user went elsewhere: another window took the keyboard, or (told by the host, since
  // clicks outside the character's regions go to the desktop) pressed somewhere on the screen.
  window.addEventListener("blur", () => closeMenu());
  try {
    listen("press-elsewhere", () => closeMenu());
  } catch {
    // Without a host nothing is pressed elsewhere.
  }
  menu.addEventListener("click", (event) => {
    const item = (event.target as HTMLElement | null)?.closest<HTMLElement>("[data-menu]");
    closeMenu();
    const action = item?.dataset.menu;
    if (isMenuAction(action) && offered(action)) act(action);
  });
}
