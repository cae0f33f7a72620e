// Memories, friends and the settings panel.
import { requireElement } from "../shell/dom";
import { fillServerAddress } from "../shell/pairing";
import { preferenceSync } from "../shell/prefs";
import type { Feature } from "../shell/registry";

function openSettings(by: "opener" | "call"): void {
  void fillServerAddress(requireElement<HTMLInputElement>("settings-api-url"));
  if (by !== "opener") return;
  // The ⚙ button starts afresh and asks the server; the companion menu's entry does not.
  const status = requireElement("settings-status");
  status.textContent = "";
  delete status.dataset.tone;
  void preferenceSync.pull(true);
}

export const accountFeature: Feature = {
  name: "account",
  panels: [
    { id: "memories-panel", openers: ["open-memories"] },
    { id: "friends-panel", openers: ["open-friends"], closer: "close-friends", toggle: true },
    { id: "settings-panel", openers: ["open-settings"], toggle: true, onOpen: openSettings },
  ],
};
