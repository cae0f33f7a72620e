// The page's start-up sequence: the character first, then the controls, the
// timers, and either the pairing screen or paired mode.
import { appWindow, autostart, globalShortcut, invoke, type ResizeDirection } from "./host";
import { requireElement } from "./dom";
import { features, provide } from "./features";
import { presenceFeatures } from "../presence/plug";
import { wireHoldToDrag } from "../presence/controller";
import { offerFirstRunHint } from "./hint";
import { closeMenu, wireMenu, type MenuAction } from "./menu";
import { OPENERS, hidePanel, openPanel, type PanelId } from "./panels";
import { wirePairing, wireQuit, wireUnpair } from "./pairing";
import { preferenceSync, syncSettingsControls, wirePreferenceControls } from "./prefs";
import { enterPairedMode, sendHeartbeat, session, showPairing } from "./session";
import { WindowSizer, type SizeInfo } from "../presence/window-size";

export const SHORTCUT = "CommandOrControl+Shift+Space";
const MINUTE = 60 * 1000;

export const windowSizer = new WindowSizer();

function pairingShown(): boolean {
  return !requireElement("pairing").hidden;
}

async function registerShortcut(): Promise<void> {
  try {
    await globalShortcut.unregisterAll();
    await globalShortcut.register(SHORTCUT, (event) => {
      if (event.state !== "Pressed") return;
      void appWindow.show().then(() => appWindow.setFocus()).catch(() => undefined);
      session.controller?.notice();
      if (!pairingShown()) features.openChat();
    });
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
  void Promise.resolve(session.controller?.syncWindow()).catch(() => undefined);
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

function wireCharacter(): void {
  wireHoldToDrag(requireElement("pet-hitbox"), () => session.controller, {
    pairingShown,
    toggleChat: () => features.toggleChat(),
    showPairing,
  });
}

async function fillServerAddress(input: HTMLInputElement): Promise<void> {
  try {
    input.value = String(await invoke<string>("get_api_url"));
  } catch {
    // Left as it is.
  }
}

function actOnMenu(action: MenuAction): void {
  switch (action) {
    case "talk":
      session.controller?.notice();
      features.openChat();
      break;
    case "rest":
      session.controller?.rest();
      break;
    case "hide":
      void appWindow.hide().catch(() => undefined);
      break;
    case "settings":
      features.openChat();
      openPanel("settings-panel");
      void fillServerAddress(requireElement<HTMLInputElement>("settings-api-url"));
      break;
  }
}

function wirePanels(): void {
  for (const [id, panel] of Object.entries(OPENERS)) {
    requireElement(id).addEventListener("click", () => {
      openPanel(panel);
      if (panel === "settings-panel") {
        void fillServerAddress(requireElement<HTMLInputElement>("settings-api-url"));
        void preferenceSync.pull(true);
      }
    });
  }
  for (const panel of ["progress", "toys", "stars", "pantry", "friends"]) {
    requireElement(`close-${panel}`).addEventListener("click", () => hidePanel(`${panel}-panel` as PanelId));
  }
  requireElement("close-speech").addEventListener("click", () => {
    requireElement("speech").hidden = true;
  });
}


export async function startPage(): Promise<void> {
  // 1. The character, placed and animated.
  provide(presenceFeatures());
  const { controller, reporter } = await features.startPresence();
  session.controller = controller;
  session.pullSettings = (force) => preferenceSync.pull(force);
  // 2–3. Settings level, appearance tiles, settings controls.
  features.applySettingsLevel();
  features.buildAppearancePicker();
  syncSettingsControls();
  // 4. Settings follow the panel and the server.
  wirePreferenceControls();
  requireElement("settings-panel").addEventListener("change", () => preferenceSync.push());
  window.addEventListener("focus", () => void preferenceSync.pull(false));
  // 5. Preferences, theme, autostart.
  preferenceSync.applyCompanionSettings();
  features.applyAppearanceTheme();
  void autostart
    .isEnabled()
    .then((on) => {
      requireElement<HTMLInputElement>("launch-at-startup").checked = on === true;
    })
    .catch(() => undefined);
  // 6. The global shortcut.
  void registerShortcut();
  // 7. Periodic work.
  setInterval(() => features.nudgeCheck(), MINUTE);
  setInterval(() => void sendHeartbeat(), 5 * MINUTE);
  // 8–9. Resize zones and the hit regions.
  wireResizeZones();
  reporter?.start();
  // 10–11. Window size.
  wireSizeControls();
  windowSizer.watchWindowSize();
  await windowSizer.restoreSizeMode();
  // 12. The character.
  wireCharacter();
  features.wireCharacterExtras();
  // 13. Every other control.
  features.wireLifeControls();
  wireMenu(actOnMenu);
  wirePanels();
  wireQuit();
  features.wireConversations();
  features.wireSettings();
  wireUnpair();
  features.wireLifePanels();
  setInterval(() => {
    features.renderNeeds();
    void Promise.resolve(features.refreshNeeds(false)).catch(() => undefined);
  }, 10 * MINUTE);
  features.wireMemories();
  features.wireTeaser();
  features.wireChat();
  wirePairing();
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
  // Lets tests of the real window wait for the end of the sequence.
  document.documentElement.dataset.started = "true";
}
