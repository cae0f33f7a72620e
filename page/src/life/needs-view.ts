// The hunger and fun gauges, the dots on the header buttons, and the ball
// toy's title, drawn from the estimated needs.
import type { NeedsState } from "../shell/api";
import { requireElement } from "../shell/dom";
import { FUN_TEXT, HUNGER_TEXT, currentFullness, currentFun, funLevel, hungerLevel, wantsFood } from "./needs";

function gauge(prefix: "hunger" | "fun", value: number, text: string): void {
  requireElement(`${prefix}-mood`).textContent = text;
  requireElement(`${prefix}-value`).textContent = `${value} %`;
  const fill = requireElement(`${prefix}-fill`);
  fill.style.width = `${Math.min(100, value)}%`;
  fill.parentElement?.setAttribute("aria-valuenow", String(value));
}

export function renderHunger(needs: NeedsState, now: number): void {
  const fullness = currentFullness(needs, now);
  const level = hungerLevel(fullness);
  const dot = wantsFood(level);
  requireElement("hunger-badge").hidden = !dot;
  requireElement("open-pantry").title = dot ? "Garde-manger — il a un petit creux" : "Garde-manger";
  gauge("hunger", fullness, HUNGER_TEXT[level]);
}

export function renderFun(needs: NeedsState | null, now: number, ballActive: boolean): void {
  if (!needs || typeof needs.fun !== "number") return;
  const fun = currentFun(needs, now);
  const level = funLevel(fun);
  const bored = level === "bored";
  requireElement("bored-badge").hidden = !bored;
  requireElement("open-toys").title = bored ? "Jouer — il s’ennuie un peu" : "Jouer";
  gauge("fun", fun, FUN_TEXT[level]);
  requireElement("start-ball-title").textContent = ballActive ? "Ranger la balle" : "Lancer la balle";
}

/** No record (another account may come): the gauges, dots and pantry go back to the page's first look. */
export function clearNeeds(): void {
  for (const prefix of ["hunger", "fun"] as const) {
    requireElement(`${prefix}-mood`).textContent = "…";
    requireElement(`${prefix}-value`).textContent = "";
    const fill = requireElement(`${prefix}-fill`);
    fill.style.width = "";
    fill.parentElement?.removeAttribute("aria-valuenow");
  }
  requireElement("hunger-badge").hidden = true;
  requireElement("bored-badge").hidden = true;
  requireElement("open-pantry").title = "Garde-manger";
  requireElement("open-toys").title = "Jouer";
  requireElement("pantry-left").textContent = "";
  requireElement("pantry-foods").replaceChildren();
}
