// Reveals a reply progressively, like typing. One typewriter runs at a time
// in the whole page; starting another finishes the running one.
//
// The paragraph holds the whole reply from the start, as one text node; the
// letters not typed yet are only painted transparent (a highlight range that
// shrinks). A second, visual copy beside a screen-reader copy was read twice:
// WebKitGTK puts an aria-hidden span's text into its paragraph's accessible
// text all the same. And the text never changes while it is typed, so the
// polite log announces the reply once, whole.

export const TICK_MS = 30;
/** The highlight the stylesheet paints transparent (conversation.css). */
export const UNTYPED_HIGHLIGHT = "typewriter-untyped";

/** Characters shown per tick: about 55 a second for short texts, about 3.5 s in all for long ones. */
export function typingStep(length: number): number {
  const speed = Math.max(55, length / 3.5);
  return Math.max(1, Math.ceil((speed * TICK_MS) / 1000));
}

export interface TypewriterClock {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** Paints a range of text transparent; the typewriter moves the range's start as it types. */
export interface Concealer {
  conceal(range: Range): void;
  reveal(): void;
}

export interface TypewriterOptions {
  clock?: TypewriterClock;
  reducedMotion?: () => boolean;
  /** Null where the web view cannot hide part of a text: replies are then shown at once. */
  concealer?: Concealer | null;
}

export interface Typing {
  /** Shows the whole text at once (nothing when already shown). */
  finish(): void;
}

/**
 * One step of typing: where the typed letters ended before it and where they end now (the
 * bottom of their last line, in client pixels; null where nothing is laid out), and whether
 * the whole reply is shown. The bubble has its full size from the start: whoever scrolls
 * follows the letters, not the bubble's bottom.
 */
export interface TypingProgress {
  from: number | null;
  to: number | null;
  done: boolean;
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

/** The CSS highlight registry's concealer, or null without one. */
export function highlightConcealer(): Concealer | null {
  const highlights = globalThis.CSS?.highlights;
  if (!highlights || typeof Highlight !== "function") return null;
  return {
    // The registry keeps the live range: moving its start repaints.
    conceal: (range) => void highlights.set(UNTYPED_HIGHLIGHT, new Highlight(range)),
    reveal: () => void highlights.delete(UNTYPED_HIGHLIGHT),
  };
}

export class Typewriter {
  private current: Typing | null = null;
  private readonly clock: TypewriterClock;
  private readonly reducedMotion: () => boolean;
  private readonly concealer: Concealer | null;

  constructor(options: TypewriterOptions = {}) {
    this.clock = options.clock ?? browserClock;
    this.reducedMotion = options.reducedMotion ?? prefersReducedMotion;
    this.concealer = options.concealer === undefined ? highlightConcealer() : options.concealer;
  }

  /** Shows the running reply whole at once. */
  finishCurrent(): void {
    this.current?.finish();
  }

  typeOut(paragraph: HTMLElement, text: string, onProgress: (step: TypingProgress) => void = () => undefined): Typing {
    this.finishCurrent();
    const doc = paragraph.ownerDocument;
    const node = doc.createTextNode(text);
    paragraph.replaceChildren(node);

    // Where each code point ends in the text's UTF-16 units, so an emoji is one
    // character and is never cut in half.
    let ends: number[] = [];
    for (const character of text) ends.push((ends.at(-1) ?? 0) + character.length);
    const concealer = this.concealer;
    if (!concealer || this.reducedMotion() || ends.length <= 1) {
      onProgress({ from: null, to: null, done: true });
      return { finish: () => undefined };
    }
    const length = ends.length;
    const step = typingStep(length);
    let shown = 0;
    let handle: unknown = null;
    const untyped = doc.createRange();
    untyped.setStart(node, 0);
    untyped.setEnd(node, node.length);
    concealer.conceal(untyped);
    const typed = doc.createRange();
    typed.setStart(node, 0);
    typed.setEnd(node, 0);
    const typedBottom = (): number | null => {
      const box = (typed.collapsed ? paragraph : typed).getBoundingClientRect?.();
      if (!box) return null;
      return typed.collapsed ? box.top : box.bottom;
    };
    const reveal = (offset: number): void => {
      const from = typedBottom();
      untyped.setStart(node, offset);
      typed.setEnd(node, offset);
      onProgress({ from, to: typedBottom(), done: shown >= length });
    };
    const running: Typing = {
      finish: () => {
        if (handle !== null) this.clock.clearInterval(handle);
        handle = null;
        if (this.current === running) {
          this.current = null;
          concealer.reveal();
        }
        // The bubble keeps `finish` for its click: it must not keep the offsets too.
        ends = [];
        if (shown < length) {
          shown = length;
          reveal(node.length);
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
      reveal(ends[shown - 1]);
      if (shown >= length) running.finish();
    }, TICK_MS);
    return running;
  }
}
