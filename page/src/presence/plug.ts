// The companion's presence offered to the start-up sequence's feature hooks.
// The shell wires the click/hold gesture and starts the reporter itself.
import { features } from "../shell/features";
import { session } from "../shell/session";
import { startPresence, type Presence } from "./start";

export function presenceFeatures() {
  let presence: Presence | null = null;
  return {
    startPresence: async () => {
      presence = await startPresence({
        wireGesture: false,
        startReporter: false,
        onAppearanceChanged: () => {
          if (session.pairedMode) void features.loadCurrentConversation().catch(() => undefined);
          features.renderNeeds();
        },
      });
      return presence;
    },
    buildAppearancePicker: () => presence?.buildAppearancePicker(),
    applyAppearanceTheme: () => presence?.applyAppearanceTheme(),
    loadExclusiveAppearances: async () => {
      await presence?.loadExclusiveAppearances({
        signedIn: () => session.pairedMode,
        reloadConversation: () => void features.loadCurrentConversation().catch(() => undefined),
        showCompanionName: (name) => {
          requireCompanionName().textContent = name;
        },
      });
    },
  };
}

function requireCompanionName(): HTMLElement {
  return document.getElementById("companion-name") ?? document.createElement("span");
}
