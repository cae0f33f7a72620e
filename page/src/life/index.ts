// Companion life: needs, nudges and sleep, the pantry, the ball and stars
// games, daily challenges. Its panels open from the speech bubble's header.
import type { Feature } from "../shell/registry";

export const lifeFeature: Feature = {
  name: "life",
  panels: [
    { id: "toys-panel", openers: ["open-toys"], closer: "close-toys", toggle: true },
    { id: "stars-panel", closer: "close-stars" },
    { id: "pantry-panel", openers: ["open-pantry"], closer: "close-pantry", toggle: true },
    { id: "progress-panel", openers: ["progress-chip"], closer: "close-progress", toggle: true },
  ],
};
