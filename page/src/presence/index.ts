// The companion's presence as a feature: after sign-in it asks which exclusive
// appearances the account owns, and forgets them when the account goes.
import { showCompanionName } from "../shell/companion-name";
import { requireElement } from "../shell/dom";
import type { Feature } from "../shell/registry";
import { registry } from "../shell/services";
import { session } from "../shell/session";
import { forgetExclusiveAppearances } from "./appearances";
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
      // The next account may be another one.
      pairingShown: () => {
        forgetExclusiveAppearances({
          controller: presence.controller,
          picker: requireElement("appearance-picker"),
          select: requireElement<HTMLSelectElement>("companion-appearance"),
        });
        showCompanionName();
      },
    },
  };
}
