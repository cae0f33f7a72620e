// Reveals a reply progressively, like typing. One typewriter runs at a time
// in the whole page; starting another finishes the running one.

export const TICK_MS = 30;

/** Characters shown per tick: about 55 a second for short texts, about 3.5 s in all for long ones. */
export function typingStep(length: number): number {
  const speed = Math.max(55, length / 3.5);
  return Math.max(1, Math.ceil((speed * TICK_MS) / 1000));
}

export interface TypewriterClock {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface TypewriterOptions {
  clock?: TypewriterClock;
  reducedMotion?: () => boolean;
}

export interface Typing {
  /** Shows the whole text at once (nothing when already shown). */
  finish(): void;
}

function prefersReducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

const browserClock: TypewriterClock = {
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export class Typewriter {
  private current: Typing | null = null;
  private readonly clock: TypewriterClock;
  private readonly reducedMotion: () => boolean;

  constructor(options: TypewriterOptions = {}) {
    this.clock = options.clock ?? browserClock;
    this.reducedMotion = options.reducedMotion ?? prefersReducedMotion;
  }

  /** Shows the running reply whole at once. */
  finishCurrent(): void {
    this.current?.finish();
  }

  typeOut(paragraph: HTMLElement, text: string, onProgress: () => void = () => undefined): Typing {
    this.finishCurrent();
    const doc = paragraph.ownerDocument;
    const spoken = doc.createElement("span");
    spoken.className = "sr-only";
    spoken.textContent = text;
    const visible = doc.createElement("span");
    visible.setAttribute("aria-hidden", "true");
    paragraph.replaceChildren(spoken, visible);

    // Code points, so an emoji is one character and is never cut in half.
    let characters = Array.from(text);
    if (this.reducedMotion() || characters.length <= 1) {
      visible.textContent = text;
      onProgress();
      return { finish: () => undefined };
    }
    const step = typingStep(characters.length);
    const length = characters.length;
    let shown = 0;
    let handle: unknown = null;
    const running: Typing = {
      finish: () => {
        if (handle !== null) this.clock.clearInterval(handle);
        handle = null;
        if (this.current === running) this.current = null;
        // The bubble keeps `finish` for its click: it must not keep the letters too.
        characters = [];
        if (shown < length) {
          shown = length;
          visible.textContent = text;
          onProgress();
        }
      },
    };
    this.current = running;
    handle = this.clock.setInterval(() => {
      if (!paragraph.isConnected) {
        running.finish();
        return;
      }
      shown = Math.min(length, shown + step);
      visible.textContent = characters.slice(0, shown).join("");
      onProgress();
      if (shown >= length) running.finish();
    }, TICK_MS);
    return running;
  }
}
