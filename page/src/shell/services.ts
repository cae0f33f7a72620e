// The page's one feature registry, with the shell's stand-ins for the services
// no feature provides yet (a plain teaser, system lines in the message log…).
import { requireElement } from "./dom";
import { FeatureRegistry, type Services } from "./registry";

let teaserTimer: ReturnType<typeof setTimeout> | null = null;

function hideTeaser(): void {
  if (teaserTimer) clearTimeout(teaserTimer);
  teaserTimer = null;
  requireElement("pet-teaser").hidden = true;
}

const shellDefaults: Services = {
  say: (text, ms) => {
    const teaser = requireElement("pet-teaser");
    teaser.textContent = text;
    teaser.hidden = false;
    if (teaserTimer) clearTimeout(teaserTimer);
    teaserTimer = setTimeout(hideTeaser, ms);
  },
  hideTeaser,
  addSystemMessage: (text) => {
    const line = document.createElement("div");
    line.className = "message message--system";
    line.textContent = text;
    requireElement("messages").append(line);
  },
  addCompanionMessage: (text) => {
    const line = document.createElement("div");
    line.className = "message message--assistant";
    line.textContent = text;
    requireElement("messages").append(line);
  },
  refreshProgress: () => undefined,
  clearMessages: () => requireElement("messages").replaceChildren(),
  loadCurrentConversation: async () => undefined,
  refreshMemoryCandidates: () => undefined,
  applySettingsLevel: () => undefined,
  setSettingsLevel: (level) => {
    requireElement("app").dataset.settingsLevel = level;
  },
};

export const registry = new FeatureRegistry(shellDefaults);

/** Call through this object (not a copy of a member): a feature may provide the service later. */
export const services: Services = registry.services;
