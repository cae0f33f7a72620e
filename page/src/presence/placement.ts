// Which monitor a saved position belongs to, and keeping the character on
// screen: arithmetic on rectangles, in physical pixels.
import type { Monitor } from "../shell/host";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

const fullArea = (m: Monitor): Rect => ({ x: m.position.x, y: m.position.y, width: m.size.width, height: m.size.height });

export const workArea = (m: Monitor): Rect =>
  m.workArea.size.width > 0 && m.workArea.size.height > 0
    ? { x: m.workArea.position.x, y: m.workArea.position.y, width: m.workArea.size.width, height: m.workArea.size.height }
    : fullArea(m);

/** The monitor holding most of the window saved at `window`; null when it lies on none of them (that monitor is gone). */
export function monitorHolding(window: Rect, monitors: readonly Monitor[]): Monitor | null {
  let best: Monitor | null = null;
  let bestArea = 0;
  for (const monitor of monitors) {
    const area = overlap(window, fullArea(monitor));
    if (area > bestArea) {
      best = monitor;
      bestArea = area;
    }
  }
  return best;
}

function keepSpanInside(wanted: number, partStart: number, partLength: number, areaStart: number, areaLength: number): number {
  const lowest = areaStart - partStart;
  const highest = Math.max(lowest, areaStart + areaLength - (partStart + partLength));
  return Math.min(Math.max(wanted, lowest), highest);
}

/**
 * The window position nearest `wanted` at which `part` (a rectangle of the
 * window, relative to its top-left corner) lies inside `area`.
 */
export function keepPartInside(wanted: { x: number; y: number }, part: Rect, area: Rect): { x: number; y: number } {
  return {
    x: keepSpanInside(wanted.x, part.x, part.width, area.x, area.width),
    y: keepSpanInside(wanted.y, part.y, part.height, area.y, area.height),
  };
}
