// Tells the host which rectangles of the page take the pointer; everything
// else in the transparent window lets clicks through to the desktop.
import { invoke } from "../shell/host";

export interface HitRegion {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RectLike {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const HIT_SELECTORS = [
  "#pet-hitbox", "#pet-menu-button", "#speech", "#pairing", "#pet-teaser", "#context-menu", ".play-ball",
] as const;
export const RESIZE_SELECTOR = "[data-resize-direction]";
export const MAX_REGIONS = 64;
export const SWEEP_MS = 1000;

/** Whole-pixel rectangles covering each box; degenerate boxes are skipped. */
export function toRegions(rects: Iterable<RectLike>): HitRegion[] {
  const regions: HitRegion[] = [];
  for (const r of rects) {
    if (![r.left, r.top, r.width, r.height].every(Number.isFinite) || r.width < 1 || r.height < 1) continue;
    regions.push({ x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height) });
    if (regions.length >= MAX_REGIONS) break;
  }
  return regions;
}

export function sameRegions(a: readonly HitRegion[], b: readonly HitRegion[]): boolean {
  return a.length === b.length && a.every((r, i) => r.x === b[i].x && r.y === b[i].y && r.w === b[i].w && r.h === b[i].h);
}

function isVisible(element: Element): boolean {
  if (element.getClientRects().length === 0) return false;
  return (element.ownerDocument.defaultView?.getComputedStyle(element).visibility ?? "visible") !== "hidden";
}

/** The interactive elements in reporting order, visible ones only. */
export function interactiveElements(doc: Document): Element[] {
  const found: Element[] = [];
  for (const selector of HIT_SELECTORS) found.push(...doc.querySelectorAll(selector));
  const speech = doc.getElementById("speech");
  if (speech && isVisible(speech)) found.push(...doc.querySelectorAll(RESIZE_SELECTOR));
  return found.filter(isVisible);
}

export interface ReporterOptions {
  document?: Document;
  /** Elements whose own changes never move a region (the animated sprite, the status pill). */
  quiet?: string[];
  send?: (regions: HitRegion[]) => Promise<unknown>;
  requestFrame?: (callback: () => void) => unknown;
}

export class HitRegionReporter {
  lastSent: HitRegion[] = [];
  private pending = false;
  private started = false;
  /** Diagnostics: computations made and lists sent. */
  readonly stats = { frames: 0, sends: 0 };
  private readonly doc: Document;
  private readonly send: (regions: HitRegion[]) => Promise<unknown>;
  private readonly requestFrame: (callback: () => void) => unknown;
  private readonly quiet: string;

  constructor(options: ReporterOptions = {}) {
    this.doc = options.document ?? document;
    this.quiet = (options.quiet ?? ["#pet", "#status"]).join(",");
    this.send = options.send ?? ((regions) => invoke("set_hit_regions", { regions }));
    this.requestFrame = options.requestFrame ?? ((callback) => requestAnimationFrame(() => callback()));
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    const schedule = () => this.schedule();
    const view = this.doc.defaultView;
    const root = this.doc.getElementById("app");
    if (root) {
      // The sprite redraws several times a second; its box and the boxes around it stay put.
      const moves = (record: MutationRecord) => {
        const target = record.target instanceof Element ? record.target : record.target.parentElement;
        return !this.quiet || !target?.closest(this.quiet);
      };
      new MutationObserver((records) => {
        if (records.some(moves)) schedule();
      }).observe(root, {
        childList: true, subtree: true, attributes: true, attributeFilter: ["hidden", "class", "style"],
      });
      if (typeof ResizeObserver !== "undefined") new ResizeObserver(schedule).observe(root);
    }
    view?.addEventListener("resize", schedule);
    setInterval(schedule, SWEEP_MS);
    this.schedule();
  }

  schedule(): void {
    if (this.pending) return;
    this.pending = true;
    this.requestFrame(() => this.compute());
  }

  compute(): void {
    this.pending = false;
    this.stats.frames += 1;
    const regions = toRegions(interactiveElements(this.doc).map((element) => element.getBoundingClientRect()));
    if (sameRegions(regions, this.lastSent)) return;
    // Recorded before sending: a failed send is not repeated until something changes.
    this.lastSent = regions;
    this.stats.sends += 1;
    void this.send(regions).catch(() => undefined);
  }
}

export function startHitRegionReporting(options: ReporterOptions = {}): HitRegionReporter {
  const reporter = new HitRegionReporter(options);
  reporter.start();
  return reporter;
}
