import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Typewriter, typingStep, type Concealer } from "../../src/conversation/typewriter";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

function paragraph(): HTMLElement {
  const p = document.createElement("p");
  document.body.append(p);
  return p;
}

// What the stylesheet paints transparent: the one range the typewriter gives it.
class Painter implements Concealer {
  range: Range | null = null;
  conceal(range: Range): void {
    this.range = range;
  }
  reveal(): void {
    this.range = null;
  }
}

let painter = new Painter();
beforeEach(() => (painter = new Painter()));

function writer(reduced = false, concealer: Concealer | null = painter): Typewriter {
  return new Typewriter({ reducedMotion: () => reduced, concealer });
}

/** The letters on screen: the paragraph's text up to the painted-over range. */
const visible = (p: HTMLElement) => {
  const text = p.textContent ?? "";
  const range = painter.range;
  return range && p.contains(range.startContainer) ? text.slice(0, range.startOffset) : text;
};
/** What assistive technology reads: the paragraph's whole text. */
const spoken = (p: HTMLElement) => p.textContent ?? "";

describe("typing speed", () => {
  it.each([
    // [length, characters per 30 ms tick, total time in ms]
    [700, 6, 3510],
    [40, 2, 600],
    [3, 2, 60],
    [200, 2, 3000],
    [1000, 9, 3360],
  ])("%i characters: %i per tick, all shown after %i ms", (length, step, total) => {
    expect(typingStep(length)).toBe(step);
    const p = paragraph();
    const text = "a".repeat(length);
    writer().typeOut(p, text);
    vi.advanceTimersByTime(30);
    expect(visible(p)).toHaveLength(Math.min(step, length));
    vi.advanceTimersByTime(total - 60);
    expect(visible(p).length).toBeLessThan(length);
    vi.advanceTimersByTime(30);
    expect(visible(p)).toBe(text);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("typeOut", () => {
  it("counts an emoji as one character and never shows half of one", () => {
    const p = paragraph();
    const text = "😀🎉👍 ok";
    const progress = vi.fn();
    writer().typeOut(p, text, progress);
    expect(spoken(p)).toBe(text);
    vi.advanceTimersByTime(30);
    expect(visible(p)).toBe("😀🎉");
    vi.advanceTimersByTime(60);
    expect(visible(p)).toBe(text);
    expect(progress).toHaveBeenCalledTimes(3);
  });

  it.each([
    // [case, text, reduced motion, highlights]
    ["reduced motion", "Une longue réponse du compagnon.", true, true],
    ["a single emoji", "🎉", false, true],
    ["a web view without highlights", "Une longue réponse du compagnon.", false, false],
  ])("%s: the whole text at once, one progress call", (_, text, reduced, highlights) => {
    const p = paragraph();
    const progress = vi.fn();
    writer(reduced, highlights ? painter : null).typeOut(p, text, progress);
    expect(visible(p)).toBe(text);
    expect(spoken(p)).toBe(text);
    expect(progress).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(painter.range).toBeNull();
  });

  it("a new reply finishes the one being typed", () => {
    const typist = writer();
    const first = paragraph();
    const firstProgress = vi.fn();
    typist.typeOut(first, "x".repeat(100), firstProgress);
    vi.advanceTimersByTime(30);
    typist.typeOut(paragraph(), "y".repeat(100));
    expect(visible(first)).toBe("x".repeat(100));
    expect(firstProgress).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("finishCurrent shows the rest; finishing twice changes nothing", () => {
    const typist = writer();
    const p = paragraph();
    const progress = vi.fn();
    typist.typeOut(p, "z".repeat(50), progress);
    typist.finishCurrent();
    typist.finishCurrent();
    expect(visible(p)).toBe("z".repeat(50));
    expect(progress).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops once the paragraph has left the page", () => {
    const p = paragraph();
    writer().typeOut(p, "w".repeat(80));
    vi.advanceTimersByTime(30);
    p.remove();
    vi.advanceTimersByTime(30);
    expect(vi.getTimerCount()).toBe(0);
    expect(painter.range).toBeNull();
  });

  it("the paragraph holds the reply once, as one text, from the first letter to the last", () => {
    const p = paragraph();
    const text = "Bonsoir ! 🌙 Comment s’est passée ta journée ?";
    writer().typeOut(p, text);
    const seen: string[] = [];
    for (let tick = 0; tick < 30 && vi.getTimerCount() > 0; tick++) {
      expect([p.childNodes.length, spoken(p)]).toEqual([1, text]);
      vi.advanceTimersByTime(30);
      seen.push(visible(p));
    }
    expect(seen.length).toBeGreaterThan(5);
    expect(seen.every((shown, i) => text.startsWith(shown) && (i === 0 || shown.length >= seen[i - 1].length))).toBe(true);
    expect([spoken(p), visible(p), painter.range]).toEqual([text, text, null]);
  });
});
