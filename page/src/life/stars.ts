// "Attrape les étoiles": 30 seconds of stars, cookies and big stars falling
// faster and more often, caught with a click; the best score stays on the
// computer.
import type { Frames } from "./ball";

export const STARS = {
  lengthMs: 30_000,
  firstItemMs: 300,
  item: 40,
  popMs: 700,
} as const;
export const STARS_BEST_KEY = "reveri.stars.best.v1";
export const STARS_INTRO = "30 secondes pour attraper un maximum d’étoiles : ⭐ 1 point, 🍪 2 points, 🌟 3 points.";
export const FIELD_LABEL = "Attrape les étoiles : touchez ce qui tombe";
export const CHEERS = ["Bravo ! 🌟", "Continue !", "Wouah, quel talent !"];

const progressAt = (elapsed: number): number => Math.min(1, Math.max(0, elapsed / STARS.lengthMs));
export const spawnInterval = (elapsed: number): number => Math.round(650 - 350 * progressAt(elapsed));
export const fallDuration = (elapsed: number): number => Math.round(2800 - 1300 * progressAt(elapsed));

export interface StarKind {
  emoji: string;
  points: number;
}
export function kindFor(r: number): StarKind {
  if (r < 0.12) return { emoji: "🌟", points: 3 };
  if (r < 0.3) return { emoji: "🍪", points: 2 };
  return { emoji: "⭐", points: 1 };
}

export const pointsText = (n: number): string => `${n} point${n > 1 ? "s" : ""}`;

/** The catch that reaches or passes a multiple of 10 earns a cheer. */
export const crossesTen = (score: number, points: number): boolean => score > 0 && score % 10 < points;

export const resultLine = (score: number, previousBest: number, record: boolean): string =>
  record && previousBest > 0 ? `Nouveau record : ${score} ! 🎉` : `${pointsText(score)} !`;

/** What the companion says when a game ends by itself. */
export function endText(score: number, best: number, record: boolean): string {
  if (record && score > 0) return `Nouveau record : ${score} ! Tu es trop fort 🎉`;
  if (score >= 10) return `${score} points ! Bien joué ⭐`;
  return `${pointsText(score)}… on refait une partie ? (record : ${best})`;
}

export function readBest(storage: Storage | null, key = STARS_BEST_KEY): number {
  try {
    const text = storage?.getItem(key) ?? null;
    if (text === null || !/^\s*\d+\s*$/.test(text)) return 0;
    return Number.parseInt(text, 10);
  } catch {
    return 0;
  }
}

export interface StarsHooks {
  onCatch(points: number, score: number): void;
  onEnd(score: number, best: number, record: boolean): void;
}

interface Item {
  element: HTMLElement;
  x: number;
  birth: number;
  fall: number;
}

export class StarsGame {
  readonly field: HTMLElement;
  readonly hud: HTMLElement;
  readonly timerBar: HTMLElement;
  items: Item[] = [];
  running = false;
  startedAt = 0;
  nextSpawn = 0;
  score = 0;
  frame: number | null = null;
  private readonly doc: Document;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly frames: Frames;
  private readonly storage: Storage | null;

  constructor(
    readonly container: HTMLElement,
    private readonly hooks: StarsHooks,
    readonly bestKey = STARS_BEST_KEY,
    options: { now?: () => number; random?: () => number; frames?: Frames; storage?: Storage | null } = {},
  ) {
    this.doc = container.ownerDocument;
    this.now = options.now ?? (() => performance.now());
    this.random = options.random ?? Math.random;
    this.frames = options.frames ?? {
      request: (callback) => requestAnimationFrame(callback),
      cancel: (id) => cancelAnimationFrame(id),
    };
    this.storage = options.storage === undefined ? (globalThis.localStorage ?? null) : options.storage;
    container.replaceChildren();
    container.classList.add("star-game");
    this.hud = this.make("div", "star-game__hud");
    const timer = this.make("div", "star-game__timer");
    this.timerBar = this.make("div", "star-game__bar");
    timer.append(this.timerBar);
    this.field = this.make("div", "star-game__field");
    this.field.setAttribute("role", "application");
    this.field.setAttribute("aria-label", FIELD_LABEL);
    container.append(this.hud, timer, this.field);
    this.showIntro();
  }

  private make(tag: string, className: string, text?: string): HTMLElement {
    const element = this.doc.createElement(tag);
    element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  get active(): boolean {
    return this.running;
  }

  best(): number {
    return readBest(this.storage, this.bestKey);
  }

  /** The panel in the field with its lines and one button. */
  private showPanel(lines: { text: string; className?: string }[], button: string): void {
    const panel = this.make("div", "star-game__panel");
    for (const line of lines) panel.append(this.make("p", line.className ?? "star-game__text", line.text));
    const play = this.make("button", "star-game__play", button) as HTMLButtonElement;
    play.type = "button";
    play.addEventListener("click", () => this.start());
    panel.append(play);
    this.field.replaceChildren(panel);
  }

  showIntro(): void {
    this.drawScore();
    this.showPanel([{ text: STARS_INTRO }], "C’est parti !");
  }

  /** Shows the intro unless a game runs or a result is shown (a game stopped midway leaves neither). */
  offerToPlay(): void {
    if (this.running || this.field.querySelector(".star-game__play")) return;
    this.items = [];
    this.score = 0;
    this.timerBar.style.width = "100%";
    this.showIntro();
  }

  private drawScore(): void {
    this.hud.textContent = `Score : ${this.score} · Record : ${Math.max(this.best(), this.score)}`;
  }

  start(): void {
    this.stop();
    this.field.replaceChildren();
    this.items = [];
    this.score = 0;
    this.running = true;
    this.startedAt = this.now();
    this.nextSpawn = this.startedAt + STARS.firstItemMs;
    this.timerBar.style.width = "100%";
    this.drawScore();
    this.frame = this.frames.request((t) => this.step(t));
  }

  stop(): void {
    this.running = false;
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  step(t: number): void {
    this.frame = null;
    if (!this.running) return;
    const elapsed = t - this.startedAt;
    if (elapsed >= STARS.lengthMs) {
      this.finish();
      return;
    }
    if (t >= this.nextSpawn) {
      this.spawn(t, elapsed);
      this.nextSpawn = t + spawnInterval(elapsed);
    }
    const height = this.field.clientHeight;
    this.items = this.items.filter((item) => {
      const progress = (t - item.birth) / item.fall;
      if (progress >= 1 || !item.element.isConnected) {
        item.element.remove();
        return false;
      }
      item.element.style.transform = `translate(${item.x}px, ${progress * (height + STARS.item) - STARS.item}px)`;
      return true;
    });
    this.timerBar.style.width = `${Math.max(0, 100 - (elapsed / STARS.lengthMs) * 100)}%`;
    this.frame = this.frames.request((next) => this.step(next));
  }

  private spawn(t: number, elapsed: number): void {
    const kind = kindFor(this.random());
    const element = this.make("button", "star-game__item", kind.emoji) as HTMLButtonElement;
    element.type = "button";
    element.setAttribute("aria-label", pointsText(kind.points));
    const x = this.random() * Math.max(0, this.field.clientWidth - STARS.item);
    element.style.transform = `translate(${x}px, -${STARS.item}px)`;
    element.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      if (this.running) this.catch(element, kind, event);
    });
    this.field.append(element);
    this.items.push({ element, x, birth: t, fall: fallDuration(elapsed) });
  }

  catch(element: HTMLElement, kind: StarKind, pointer: { clientX: number; clientY: number }): void {
    this.score += kind.points;
    element.remove();
    this.drawScore();
    const box = this.field.getBoundingClientRect();
    const pop = this.make("span", "star-game__pop", `+${kind.points}`);
    pop.style.left = `${pointer.clientX - box.left}px`;
    pop.style.top = `${pointer.clientY - box.top}px`;
    this.field.append(pop);
    setTimeout(() => pop.remove(), STARS.popMs);
    this.hooks.onCatch(kind.points, this.score);
  }

  private finish(): void {
    this.stop();
    for (const item of this.items) item.element.remove();
    this.items = [];
    this.timerBar.style.width = "0%";
    const previous = this.best();
    const record = this.score > previous;
    if (record) {
      try {
        this.storage?.setItem(this.bestKey, String(this.score));
      } catch {
        // The record lives until the page closes.
      }
    }
    const best = Math.max(previous, this.score);
    this.hud.textContent = `Score : ${this.score} · Record : ${best}`;
    this.showPanel(
      [
        { text: resultLine(this.score, previous, record), className: "star-game__score" },
        { text: `Meilleur score : ${best}`, className: "star-game__text" },
      ],
      "Rejouer",
    );
    this.hooks.onEnd(this.score, best, record);
  }
}
