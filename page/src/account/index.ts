// Memories, friends and visits, and the settings panel.
import "./account.css";
import { apiCall } from "../shell/api";
import { companion } from "../shell/companion";
import { currentCompanionName } from "../shell/companion-name";
import { requireElement } from "../shell/dom";
import { errorMessage, isNotFound } from "../shell/errors";
import { application, autostart, invoke } from "../shell/host";
import { preferenceSync } from "../shell/prefs";
import type { Feature, OpenedBy } from "../shell/registry";
import { services } from "../shell/services";
import { session, showPairing } from "../shell/session";
import { appearanceForOthers, drawRestingFrame, drawSpriteFrame } from "../presence/sprites";
import { FriendsPanel } from "./friends";
import { MemoriesPanel } from "./memories";
import { showsMemories } from "./settings-level";
import { SettingsPanel } from "./settings";
import { playVisitor } from "./visitor";

const storage = (): Storage | undefined => {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
};

export const settings = new SettingsPanel({
  document,
  invoke: (name, args) => invoke(name, args),
  autostart,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  storage,
  diagnostic: {
    now: () => new Date(),
    appVersion: () => application.version(),
    shellVersion: () => application.shellVersion(),
    apiUrl: () => invoke("get_api_url"),
    isPaired: () => invoke("is_paired"),
    launchAtStartup: () => autostart.isEnabled(),
    appearance: () => companion.getAppearance(),
    profile: () => preferenceSync.record.profile,
    doNotDisturb: () => preferenceSync.record.doNotDisturb,
    platform: () => navigator.platform,
    language: () => navigator.language,
    reducedMotion: () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true,
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
  },
});

export const memories = new MemoriesPanel({
  document,
  api: (method, path, body) => apiCall(method, path, body),
  isPaired: () => session.pairedMode,
  showPairing,
  companionName: currentCompanionName,
  memoriesReachable: () => showsMemories(requireElement("app").dataset.settingsLevel),
});

let friendsPanel: FriendsPanel | null = null;

/** Created on first use: the friends button or the start of the visit polling. */
function friends(): FriendsPanel {
  friendsPanel ??= new FriendsPanel({
    body: requireElement("friends-body"),
    api: (method, path, body) => apiCall(method, path, body),
    getAppearance: () => companion.getAppearance(),
    companionName: currentCompanionName,
    appearanceForOthers,
    drawAvatar: (element, appearance) => drawRestingFrame(element, appearance, 76, -15, -30),
    say: (text, ms) => services.say(text, ms),
    errorMessage,
    isNotFound,
    onVisit: () => companion.perform("wave", { force: true }),
    playVisitor: (appearance) =>
      playVisitor(appearance, {
        document,
        stage: requireElement("app"),
        pet: requireElement("pet"),
        faceHost: (side) => companion.face(side),
        draw: (element, id, name, frame, size) => drawSpriteFrame(element, id, name, frame, size),
        nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
        wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      }),
    isPaired: () => session.pairedMode,
    isDocumentHidden: () => document.visibilityState === "hidden",
    onDocumentShown: (listener) =>
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "visible") listener();
      }),
    now: () => Date.now(),
    every: (callback, ms) => {
      const handle = setInterval(callback, ms);
      return () => clearInterval(handle);
    },
    later: (callback, ms) => void setTimeout(callback, ms),
  });
  return friendsPanel;
}

function openSettings(by: OpenedBy): void {
  void settings.fillAddress();
  if (by !== "opener") return;
  // The ⚙ button starts afresh and asks the server; the companion menu's entry does not.
  settings.clearStatus();
  void preferenceSync.pull(true);
}

export const accountFeature: Feature = {
  name: "account",
  panels: [
    {
      id: "memories-panel", openers: ["open-memories"], closer: "close-memories",
      onOpen: () => void memories.reload(), onClose: () => memories.hideForm(),
    },
    {
      id: "friends-panel", openers: ["open-friends"], closer: "close-friends", toggle: true,
      onOpen: () => void friends().refresh(),
    },
    { id: "settings-panel", openers: ["open-settings"], closer: "close-settings", toggle: true, onOpen: openSettings },
  ],
  provides: {
    refreshMemoryCandidates: () => void memories.refreshCandidates(),
    applySettingsLevel: () => {
      settings.applyStoredLevel();
      memories.drawBadges();
    },
    setSettingsLevel: (level) => {
      settings.applyLevel(level);
      memories.drawBadges();
    },
  },
  // Before the first frame: a child's device never shows what parents manage.
  pageLoad: () => settings.applyStoredLevel(),
  startup: {
    settings: () => void settings.readAutostart(),
    controls: () => {
      settings.wire();
      memories.wire();
    },
  },
  on: {
    pairedModeEntered: () => {
      void memories.refreshCandidates();
      friends().startPolling();
    },
    pairingShown: () => {
      memories.forgetAccount();
      friendsPanel?.forgetAccount();
    },
  },
};
