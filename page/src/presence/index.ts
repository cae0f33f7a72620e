// The companion's presence as a feature: after sign-in it asks which exclusive
// appearances the account owns.
import { showCompanionName } from "../shell/companion-name";
import type { Feature } from "../shell/registry";
import { registry } from "../shell/services";
import { session } from "../shell/session";
import type { Presence } from "./start";

export function presenceFeature(presence: Presence): Feature {
  return {
    name: "presence",
    on: {
      pairedModeEntered: async () => {
        await presence.loadExclusiveAppearances({
          signedIn: () => session.pairedMode,
          // The stored appearance was not granted: the companion became didi.
          reloadConversation: () => registry.emit("appearanceChanged", presence.controller.getAppearance()),
        });
        // A granted appearance may carry its own name, or « Compagnon » for the account's.
        showCompanionName();
      },
    },
  };
}
