import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Typewriter, typingStep } from "../../src/conversation/typewriter";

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

const visible = (p: HTMLElement) => p.querySelector('[aria-hidden="true"]')?.textContent ?? "";
const spoken = (p: HTMLElement) => p.querySelector(".sr-only")?.textContent ?? "";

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
    new Typewriter({ reducedMotion: () => false }).typeOut(p, text);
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
    new Typewriter({ reducedMotion: () => false }).typeOut(p, text, progress);
    expect(spoken(p)).toBe(text);
    vi.advanceTimersByTime(30);
    expect(visible(p)).toBe("😀🎉");
    vi.advanceTimersByTime(60);
    expect(visible(p)).toBe(text);
    expect(progress).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["reduced motion", "Une longue réponse du compagnon.", true],
    ["a single emoji", "🎉", false],
  ])("%s: the whole text at once, one progress call", (_, text, reduced) => {
    const p = paragraph();
    const progress = vi.fn();
    new Typewriter({ reducedMotion: () => reduced }).typeOut(p, text, progress);
    expect(visible(p)).toBe(text);
    expect(spoken(p)).toBe(text);
    expect(progress).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a new reply finishes the one being typed", () => {
    const writer = new Typewriter({ reducedMotion: () => false });
    const first = paragraph();
    const firstProgress = vi.fn();
    writer.typeOut(first, "x".repeat(100), firstProgress);
    vi.advanceTimersByTime(30);
    writer.typeOut(paragraph(), "y".repeat(100));
    expect(visible(first)).toBe("x".repeat(100));
    expect(firstProgress).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("finishCurrent shows the rest; finishing twice changes nothing", () => {
    const writer = new Typewriter({ reducedMotion: () => false });
    const p = paragraph();
    const progress = vi.fn();
    writer.typeOut(p, "z".repeat(50), progress);
    writer.finishCurrent();
    writer.finishCurrent();
    expect(visible(p)).toBe("z".repeat(50));
    expect(progress).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops once the paragraph has left the page", () => {
    const p = paragraph();
    new Typewriter({ reducedMotion: () => false }).typeOut(p, "w".repeat(80));
    vi.advanceTimersByTime(30);
    p.remove();
    vi.advanceTimersByTime(30);
    expect(vi.getTimerCount()).toBe(0);
  });
});
