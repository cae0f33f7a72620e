// Companion life plugged into the page: panels, controls, the teaser, the
// needs and progress refreshes the start-up sequence asks for.
import "./life.css";
import { requireElement } from "../shell/dom";
import { errorMessage, isUnauthenticated } from "../shell/errors";
import { features, provide } from "../shell/features";
import { hidePanel, openPanel } from "../shell/panels";
import { preferenceSync } from "../shell/prefs";
import { session, showPairing } from "../shell/session";
import { CompanionLife, type LifeCompanion, type LifeHost, type LifePanel } from "./life";

let lastActivity = Date.now();

/** The whole window takes the pointer while the ball flies; the element sits in the page root so the reporter sees it at once. */
function flightRegionElement(): HTMLElement {
  const flight = document.createElement("div");
  flight.className = "play-ball play-ball-flight";
  flight.setAttribute("aria-hidden", "true");
  flight.hidden = true;
  requireElement("app").append(flight);
  return flight;
}

function shellHost(): LifeHost {
  const flight = flightRegionElement();
  return {
    api: (method, path, body) => features.api(method, path, body),
    companion: () => session.controller as unknown as LifeCompanion | null,
    signedIn: () => session.pairedMode,
    pairingShown: () => !requireElement("pairing").hidden,
    showPairing,
    isUnauthenticated,
    errorMessage,
    openChat: () => features.openChat(),
    addCompanionMessage: (text) => features.addSystemMessage(text),
    markUserActivity: () => {
      lastActivity = Date.now();
    },
    lastUserActivity: () => lastActivity,
    preferences: () => preferenceSync.record,
    openPanel: (panel) => openPanel(panel),
    closePanel: (panel) => hidePanel(panel),
    panelShown: (panel) => !requireElement(panel).hidden,
    flightRegion: (shown) => {
      flight.hidden = !shown;
    },
    storage: globalThis.localStorage ?? null,
    now: () => Date.now(),
    random: Math.random,
  };
}

function toggle(panel: LifePanel, opened: () => void): void {
  if (!requireElement(panel).hidden) {
    hidePanel(panel);
    return;
  }
  openPanel(panel);
  opened();
}

export function lifeFeatures() {
  let life: CompanionLife | null = null;
  const get = (): CompanionLife => (life ??= new CompanionLife(shellHost()));
  return {
    nudgeCheck: () => get().nudgeCheck(),
    renderNeeds: () => get().renderNeeds(),
    refreshNeeds: (force: boolean) => get().refreshNeeds(force),
    refreshProgress: (force: boolean) => get().refreshProgress(force, force),
    say: (text: string, ms: number) => get().say(text, ms),
    onPanelClosed: (panel: string) => {
      if (panel === "stars-panel") get().onStarsClosed();
    },
    wireCharacterExtras: () => get().wireCaresses(requireElement("pet-hitbox")),
    wireLifeControls: () => {
      const l = get();
      requireElement("start-ball").addEventListener("click", () => l.toggleBall());
      requireElement("start-stars").addEventListener("click", () => l.openStars());
      document.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && l.ball.active) l.putAwayBall();
      });
    },
    wireLifePanels: () => {
      const l = get();
      const openers: [string, LifePanel, () => void][] = [
        ["open-pantry", "pantry-panel", () => l.onPantryOpened()],
        ["open-toys", "toys-panel", () => l.onToysOpened()],
        ["progress-chip", "progress-panel", () => l.onProgressOpened()],
      ];
      for (const [id, panel, opened] of openers) {
        requireElement(id).addEventListener("click", (event) => {
          event.stopImmediatePropagation();
          toggle(panel, opened);
        });
      }
    },
    wireTeaser: () => void get(),
  };
}

export function plugLife(): void {
  provide(lifeFeatures());
}
