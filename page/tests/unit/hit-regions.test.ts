import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HitRegionReporter, MAX_REGIONS, toRegions, type HitRegion } from "../../src/presence/hit-regions";

describe("toRegions", () => {
  const r = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });
  it.each([
    ["fractions are widened to whole pixels", [r(10.6, 3.2, 20.2, 5)], [{ x: 10, y: 3, w: 21, h: 5 }]],
    ["negative positions floor outward", [r(-0.5, -1.5, 3, 3)], [{ x: -1, y: -2, w: 3, h: 3 }]],
    ["under one pixel is skipped", [r(0, 0, 0.5, 40), r(0, 0, 40, 0.99), r(1, 1, 1, 1)], [{ x: 1, y: 1, w: 1, h: 1 }]],
    ["non-finite values are skipped", [r(NaN, 0, 5, 5), r(0, Infinity, 5, 5), r(0, 0, 5, 5)], [{ x: 0, y: 0, w: 5, h: 5 }]],
  ])("%s", (_case, rects, expected) => expect(toRegions(rects)).toEqual(expected));

  it("keeps the first 64 in order", () => {
    const regions = toRegions(Array.from({ length: 70 }, (_, i) => r(i, 0, 2, 2)));
    expect(regions).toHaveLength(MAX_REGIONS);
    expect(regions.at(-1)?.x).toBe(63);
  });
});

describe("the reporter", () => {
  let sent: HitRegion[][];
  let frames: (() => void)[];
  let failNext: boolean;

  // happy-dom has no layout: each element reports the box in its data-box attribute.
  function box(element: Element): DOMRect {
    const [left, top, width, height] = (element.getAttribute("data-box") ?? "0 0 0 0").split(" ").map(Number);
    return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height, toJSON: () => ({}) };
  }

  beforeEach(() => {
    document.body.innerHTML = `<main id="app">
      <section id="speech" data-box="10 10 400 300" hidden><div data-resize-direction="North" data-box="12 0 436 7"></div></section>
      <button id="pet-hitbox" data-box="115.4 364 230 250"><span id="pet"></span></button>
      <div id="status">Curieux</div>
      <button id="pet-menu-button" data-box="308 580 28.5 28"></button>
      <button id="pet-teaser" data-box="100 300 80 20" hidden></button>
      <div data-resize-direction="South" data-box="12 613 436 7"></div>
    </main>`;
    for (const element of document.querySelectorAll("*")) {
      element.getBoundingClientRect = () => box(element);
      element.getClientRects = () => {
        const hidden = element.closest("[hidden]") !== null;
        return (hidden ? [] : [box(element)]) as unknown as DOMRectList;
      };
    }
    sent = [];
    frames = [];
    failNext = false;
  });

  function reporter() {
    return new HitRegionReporter({
      document,
      requestFrame: (cb) => frames.push(cb),
      send: async (regions) => {
        sent.push(regions);
        if (failNext) {
          failNext = false;
          throw "Fenêtre indisponible";
        }
      },
    });
  }
  const runFrames = () => frames.splice(0).forEach((f) => f());

  it("sends the character and its menu button, then the bubble with its resize zones once open", () => {
    const rep = reporter();
    rep.schedule();
    rep.schedule();
    rep.schedule();
    expect(frames).toHaveLength(1);
    runFrames();
    expect(sent).toEqual([[{ x: 115, y: 364, w: 230, h: 250 }, { x: 308, y: 580, w: 29, h: 28 }]]);

    (document.getElementById("speech") as HTMLElement).hidden = false;
    rep.schedule();
    runFrames();
    expect(sent[1].slice(2)).toEqual([
      { x: 10, y: 10, w: 400, h: 300 }, { x: 12, y: 0, w: 436, h: 7 }, { x: 12, y: 613, w: 436, h: 7 },
    ]);
    expect(rep.stats).toEqual({ frames: 2, sends: 2 });
  });

  it("sends nothing while the list is unchanged, and does not repeat a failed send", async () => {
    const rep = reporter();
    failNext = true;
    rep.schedule();
    runFrames();
    await Promise.resolve();
    const teaser = document.getElementById("pet-teaser") as HTMLElement;
    teaser.hidden = false;
    teaser.hidden = true;
    rep.schedule();
    runFrames();
    rep.schedule();
    runFrames();
    expect(sent).toHaveLength(1);
    expect(rep.stats.frames).toBe(3);
  });
});

describe("what wakes the reporter", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = `<main id="app"><button id="pet-hitbox"><span id="pet"></span></button>
      <div id="status">Curieux</div><button id="pet-teaser" hidden></button></main>`;
  });
  afterEach(() => vi.useRealTimers());

  it("ignores the sprite's redraws and the status text, follows everything else and sweeps every second", async () => {
    let requested = 0;
    const rep = new HitRegionReporter({ document, send: async () => null, requestFrame: (cb) => { requested += 1; cb(); } });
    rep.start();
    expect(requested).toBe(1);
    const pet = document.getElementById("pet") as HTMLElement;
    pet.style.backgroundPosition = "-230px 0px";
    pet.classList.add("is-mirrored");
    (document.getElementById("status") as HTMLElement).textContent = "Coucou !";
    await Promise.resolve();
    expect(requested).toBe(1);
    (document.getElementById("pet-teaser") as HTMLElement).hidden = false;
    await Promise.resolve();
    expect(requested).toBe(2);
    vi.advanceTimersByTime(3000);
    expect(requested).toBe(5);
  });
});
