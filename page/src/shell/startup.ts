// The page's load step and start-up sequence: the character first, then the
// controls, the timers, and either the pairing screen or paired mode. Features
// plug in through the registry (./registry.ts) at the stages marked below.
import { markUserActivity } from "./activity";
import { openChat, closeChat, toggleChat } from "./chat";
import { companion, setController } from "./companion";
import { showCompanionName } from "./companion-name";
import { requireElement } from "./dom";
import { appWindow, globalShortcut, invoke, type ResizeDirection } from "./host";
import { hideCompanion, offerFirstRunHint } from "./hint";
import { closeMenu, wireMenu, type MenuAction } from "./menu";
import { openPanel, wirePanelButtons } from "./panels";
import { fillServerAddress, wirePairing, wireQuit, wireUnpair } from "./pairing";
import { preferenceSync, syncSettingsControls, wirePreferenceControls } from "./prefs";
import type { Feature } from "./registry";
import { registry, services } from "./services";
import { enterPairedMode, pairingShown, sendHeartbeat, session, showPairing } from "./session";
import { wireHoldToDrag } from "../presence/controller";
import { presenceFeature } from "../presence";
import { createPresence, type Presence } from "../presence/start";
import { WindowSizer, type SizeInfo } from "../presence/window-size";
import { showPlatformWording } from "./wording";
import { hideHintText } from "./texts";

export const SHORTCUT = "CommandOrControl+Shift+Space";
const MINUTE = 60 * 1000;

export const windowSizer = new WindowSizer();

// Whether the shortcut brings the companion back, for the words said when it hides.
let shortcutRegistered = false;

async function registerShortcut(): Promise<void> {
  try {
    await globalShortcut.unregisterAll();
    await globalShortcut.register(SHORTCUT, (event) => {
      if (event.state !== "Pressed") return;
      void appWindow.show().then(() => appWindow.setFocus()).catch(() => undefined);
      companion.notice();
      if (!pairingShown()) openChat();
    });
    shortcutRegistered = true;
  } catch {
    // Without the shortcut the tray still brings the companion back.
  }
}

function wireResizeZones(): void {
  for (const zone of document.querySelectorAll<HTMLElement>("[data-resize-direction]")) {
    zone.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      void appWindow.startResizeDragging(zone.dataset.resizeDirection as ResizeDirection).catch(() => undefined);
    });
  }
}

function showSizeInfo(info: SizeInfo): void {
  requireElement<HTMLSelectElement>("window-size").value = info.mode;
  const toggle = requireElement("toggle-size");
  toggle.textContent = info.maximized ? "⤡" : "⤢";
  toggle.title = info.maximized ? "Quitter le plein écran (F11)" : "Plein écran (F11)";
  toggle.setAttribute("aria-label", info.maximized ? "Quitter le plein écran" : "Agrandir la fenêtre en plein écran");
  void companion.syncWindow().catch(() => undefined);
  registry.emit("sizeChanged", info);
}

function wireSizeControls(): void {
  windowSizer.onSizeChange(showSizeInfo);
  const select = requireElement<HTMLSelectElement>("window-size");
  select.addEventListener("change", () => {
    if (select.value !== "custom") void windowSizer.applySizeMode(select.value as Exclude<SizeInfo["mode"], "custom">);
  });
  requireElement("toggle-size").addEventListener("click", () => void windowSizer.toggleFullScreen());
  document.addEventListener("keydown", (event) => {
    if (event.key === "F11") {
      event.preventDefault();
      void windowSizer.toggleFullScreen();
    }
  });
}

function actOnMenu(action: MenuAction): void {
  switch (action) {
    case "talk":
      companion.notice();
      openChat();
      break;
    case "rest":
      companion.rest();
      break;
    case "hide":
      hideCompanion(() => void appWindow.hide().catch(() => undefined), hideHintText(shortcutRegistered));
      break;
    case "settings":
      openChat();
      openPanel("settings-panel");
      break;
  }
}

let presence: Presence | null = null;

/**
 * The page-load step, before the start-up sequence: the controller is created,
 * the features are registered and each runs its own page-load step (a restored
 * countdown, the ball…), also when the pairing screen follows.
 */
export function loadPage(features: readonly Feature[]): void {
  markUserActivity();
  presence = createPresence({ onAppearanceChanged: (id) => registry.emit("appearanceChanged", id) });
  setController(presence.controller);
  registry.listen("appearanceChanged", () => showCompanionName());
  registry.register(presenceFeature(presence));
  for (const feature of features) registry.register(feature);
  registry.runPageLoad();
}

export async function startPage(): Promise<void> {
  if (!presence) throw new Error("loadPage doit précéder startPage");
  // 1. The character, placed and animated.
  await presence.start();
  session.pullSettings = (force) => preferenceSync.pull(force);
  // 2–3. Settings level, appearance tiles, settings controls.
  services.applySettingsLevel();
  showPlatformWording();
  presence.buildAppearancePicker();
  syncSettingsControls();
  // 4. Settings follow the panel and the server.
  wirePreferenceControls();
  requireElement("settings-panel").addEventListener("change", () => preferenceSync.push());
  window.addEventListener("focus", () => void preferenceSync.pull(false));
  // 5. Preferences, theme, the companion's name (start at login is read by the account feature).
  preferenceSync.applyCompanionSettings();
  presence.applyAppearanceTheme();
  showCompanionName();
  registry.runStartup("settings");
  // 6. The global shortcut.
  void registerShortcut();
  // 7. Periodic work.
  setInterval(() => void sendHeartbeat(), 5 * MINUTE);
  registry.runStartup("timers");
  // 8–9. Resize zones and the hit regions.
  wireResizeZones();
  presence.reporter.start();
  // 10–11. Window size.
  wireSizeControls();
  windowSizer.watchWindowSize();
  // The window grew or shrank around its top-left: placed again, it stays where the user left it.
  if (await windowSizer.restoreSizeMode()) await presence.controller.prepareWindow();
  // 12. The character: a click toggles the chat, holding it moves the window.
  wireHoldToDrag(requireElement("pet-hitbox"), companion, { pairingShown, toggleChat, showPairing });
  registry.runStartup("character");
  // 13. Every other control.
  // Behind the pairing card only the card is usable: no chat, no settings panel under it.
  wireMenu(actOnMenu, (action) => !pairingShown() || action === "rest" || action === "hide");
  wirePanelButtons();
  requireElement("close-speech").addEventListener("click", closeChat);
  wireQuit();
  wireUnpair();
  wirePairing();
  registry.runStartup("controls");
  closeMenu();
  // 14. The server address on the pairing screen.
  await fillServerAddress(requireElement<HTMLInputElement>("pairing-api-url"));
  // 15. Pairing screen or paired mode.
  let paired = false;
  try {
    paired = (await invoke<boolean>("is_paired")) === true;
  } catch {
    // Without an answer the pairing screen is the only way forward.
  }
  if (paired) await enterPairedMode();
  else showPairing();
  // 16.
  offerFirstRunHint();
  registry.runStartup("started");
  // Lets tests of the real window wait for the end of the sequence.
  document.documentElement.dataset.started = "true";
}
