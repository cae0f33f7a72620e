// Companion life: needs, nudges and sleep, the pantry, the ball and stars
// games, caresses, daily challenges. Its panels open from the speech bubble's
// header; the ball is made when the page loads.
import "./life.css";
import { lastUserActivity, markUserActivity } from "../shell/activity";
import { openChat } from "../shell/chat";
import { companion } from "../shell/companion";
import { requireElement } from "../shell/dom";
import { errorMessage, isUnauthenticated } from "../shell/errors";
import { hidePanel, isPanelShown, openPanel } from "../shell/panels";
import { preferenceSync } from "../shell/prefs";
import type { Feature } from "../shell/registry";
import { services } from "../shell/services";
import { apiCall } from "../shell/api";
import { pairingShown, session, showPairing } from "../shell/session";
import type { BallState } from "./ball";
import { CompanionLife, type LifeHost } from "./life";
import { SleepMarks, followSleepMarks } from "./sleep-marks";

const MINUTE = 60_000;

/**
 * While the ball flies the whole window takes the pointer, so the desktop never
 * swallows a catch in the air. The element lives in the page root, where the
 * hit-region reporter watches: its class follows the ball's state, so the
 * ball's own region (outside the root) is also sent as soon as it appears.
 */
function flightRegion(): (state: BallState) => void {
  const flight = document.createElement("div");
  flight.className = "play-ball play-ball-flight play-ball-flight--off";
  flight.setAttribute("aria-hidden", "true");
  flight.hidden = true;
  requireElement("app").append(flight);
  return (state) => {
    flight.className = `play-ball play-ball-flight play-ball-flight--${state}`;
    flight.hidden = state !== "flying";
  };
}

function pageHost(): LifeHost {
  return {
    api: (method, path, body) => apiCall(method, path, body),
    companion: () => companion,
    signedIn: () => session.pairedMode,
    pairingShown,
    showPairing,
    isUnauthenticated,
    errorMessage,
    openChat,
    addCompanionMessage: (text) => services.addCompanionMessage(text),
    markUserActivity: () => markUserActivity(),
    lastUserActivity,
    preferences: () => preferenceSync.record,
    openPanel: (panel) => openPanel(panel),
    closePanel: (panel) => hidePanel(panel),
    panelShown: (panel) => isPanelShown(panel),
    ballState: flightRegion(),
    storage: globalThis.localStorage ?? null,
    now: () => Date.now(),
    random: Math.random,
  };
}

let life: CompanionLife | null = null;

/** The page's companion life (made when the page loads). */
export function companionLife(): CompanionLife {
  life ??= new CompanionLife(pageHost());
  return life;
}

export const lifeFeature: Feature = {
  name: "life",
  panels: [
    { id: "toys-panel", openers: ["open-toys"], closer: "close-toys", toggle: true, onOpen: () => companionLife().onToysOpened() },
    { id: "stars-panel", closer: "close-stars", onClose: () => companionLife().onStarsClosed() },
    { id: "pantry-panel", openers: ["open-pantry"], closer: "close-pantry", toggle: true, onOpen: () => companionLife().onPantryOpened() },
    {
      id: "progress-panel", openers: ["progress-chip"], closer: "close-progress", toggle: true,
      onOpen: () => companionLife().onProgressOpened(),
    },
  ],
  provides: {
    say: (text, ms) => companionLife().say(text, ms),
    hideTeaser: () => companionLife().hideTeaser(),
    refreshProgress: (force) => companionLife().refreshProgress(force),
  },
  pageLoad: () => {
    void companionLife();
    const zzz = requireElement("zzz");
    const reducedMotion = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    followSleepMarks(zzz, new SleepMarks([...zzz.querySelectorAll("span")], reducedMotion));
  },
  startup: {
    timers: () => {
      setInterval(() => companionLife().nudgeCheck(), MINUTE);
      setInterval(() => {
        companionLife().renderNeeds();
        void companionLife().refreshNeeds(false);
      }, 10 * MINUTE);
    },
    character: () => companionLife().wireCaresses(requireElement("pet-hitbox")),
    controls: () => {
      const l = companionLife();
      requireElement("start-ball").addEventListener("click", () => l.toggleBall());
      requireElement("start-stars").addEventListener("click", () => l.openStars());
      document.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && l.ball.active) l.putAwayBall();
      });
    },
  },
  on: {
    pairedModeEntered: () => {
      void companionLife().refreshNeeds(true);
      void companionLife().refreshProgress(true, true);
    },
    appearanceChanged: () => companionLife().renderNeeds(),
    chatClosed: () => companionLife().onChatClosed(),
    pairingShown: () => companionLife().forgetAccount(),
  },
};
