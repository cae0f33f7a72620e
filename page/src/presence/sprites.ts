// The sprite manifest every appearance shares, the appearance table, and
// drawing one frame of any appearance on any element.

export type SheetKind = "basics" | "sleep" | "emotions" | "eat";
export const SHEET_KINDS: readonly SheetKind[] = ["basics", "sleep", "emotions", "eat"];

export type AnimationName =
  | "idle" | "walkRight" | "walkLeft" | "wave" | "jump" | "sleep" | "failure" | "work" | "review"
  | "joy" | "sad" | "surprised" | "worried" | "affection" | "frustrated" | "eat" | "eatLong";

export interface Animation {
  sheet: SheetKind;
  frames: readonly number[];
  frameDuration: number;
  loop: boolean;
  priority: number;
  label: string;
  next?: AnimationName;
  mirror?: boolean;
}

export interface SheetGrid {
  src: string;
  columns: number;
  rows: number;
}

const range = (from: number, to: number): number[] => Array.from({ length: to - from + 1 }, (_, i) => from + i);

export const CELL_SIZE = 230;

export const SPRITE_MANIFEST = {
  version: 2,
  cellSize: CELL_SIZE,
  sheets: {
    basics: { src: "/assets/didi-basics.png", columns: 8, rows: 4 },
    sleep: { src: "/assets/didi-sleep.png", columns: 8, rows: 2 },
    emotions: { src: "/assets/didi-emotions.png", columns: 8, rows: 6 },
    eat: { src: "/assets/didi-eat.png", columns: 6, rows: 1 },
  } satisfies Record<SheetKind, SheetGrid>,
  animations: {
    idle: { sheet: "basics", frames: range(0, 7), frameDuration: 420, loop: true, priority: 0, label: "Curieux" },
    walkRight: { sheet: "basics", frames: range(8, 15), frameDuration: 115, loop: true, priority: 2, label: "Exploration", mirror: true },
    walkLeft: { sheet: "basics", frames: range(8, 15), frameDuration: 115, loop: true, priority: 2, label: "Exploration" },
    wave: { sheet: "basics", frames: [24, 25, 26, 27, 26, 25, 24], frameDuration: 170, loop: false, priority: 3, label: "Coucou !", next: "idle" },
    jump: { sheet: "basics", frames: [...range(16, 23), 0], frameDuration: 125, loop: false, priority: 3, label: "Youpi !", next: "idle" },
    sleep: { sheet: "sleep", frames: range(0, 10), frameDuration: 330, loop: false, priority: 2, label: "Bonne nuit…" },
    failure: { sheet: "basics", frames: [19, 18, 19, 16], frameDuration: 240, loop: false, priority: 4, label: "Oups…", next: "idle" },
    work: { sheet: "basics", frames: [27, 28, 27, 26], frameDuration: 210, loop: true, priority: 1, label: "Je réfléchis…" },
    review: { sheet: "sleep", frames: range(11, 15), frameDuration: 180, loop: false, priority: 3, label: "Terminé !", next: "idle" },
    joy: { sheet: "emotions", frames: [...range(0, 7), 6, 5], frameDuration: 145, loop: false, priority: 4, label: "Heureux !", next: "idle" },
    sad: { sheet: "emotions", frames: [...range(8, 15), 14, 15, 14, 13, 12, 11], frameDuration: 360, loop: false, priority: 3, label: "Un peu triste…", next: "idle" },
    surprised: { sheet: "emotions", frames: range(16, 23), frameDuration: 135, loop: false, priority: 4, label: "Oh !", next: "idle" },
    worried: { sheet: "emotions", frames: range(24, 31), frameDuration: 210, loop: false, priority: 3, label: "Tout va bien ?", next: "idle" },
    affection: { sheet: "emotions", frames: [...range(32, 39), 37], frameDuration: 175, loop: false, priority: 4, label: "Je suis là ♥", next: "idle" },
    frustrated: { sheet: "emotions", frames: range(40, 47), frameDuration: 210, loop: false, priority: 3, label: "Respirons…", next: "idle" },
    eat: { sheet: "eat", frames: range(0, 5), frameDuration: 120, loop: false, priority: 4, label: "Miam !", next: "idle" },
    eatLong: { sheet: "eat", frames: [0, 1, 2, 3, 1, 2, 3, 4, 5], frameDuration: 120, loop: false, priority: 4, label: "Miam miam !", next: "idle" },
  } satisfies Record<AnimationName, Animation> as Record<AnimationName, Animation>,
} as const;

export function isAnimationName(name: unknown): name is AnimationName {
  return typeof name === "string" && Object.hasOwn(SPRITE_MANIFEST.animations, name);
}

export function animation(name: AnimationName): Animation {
  return SPRITE_MANIFEST.animations[name];
}

/** How long a one-shot animation shows before its follow-up starts. */
export function animationDuration(name: AnimationName): number {
  const a = animation(name);
  return a.frames.length * a.frameDuration;
}

/** Column and row of frame number `n` in a sheet. */
export function cellOf(sheet: SheetKind, n: number): { column: number; row: number } {
  const { columns } = SPRITE_MANIFEST.sheets[sheet];
  return { column: n % columns, row: Math.floor(n / columns) };
}

export interface PlantPictures {
  still: string;
  blink: string;
  eat: readonly string[];
}

export interface Appearance {
  label: string;
  trick?: AnimationName;
  sheets: Record<SheetKind, string>;
  /** The first idle cell on its own, small: lists show it instead of decoding a whole sheet. */
  face?: string;
  exclusive?: boolean;
  unlocked?: boolean;
  theme?: Record<string, string>;
  plant?: PlantPictures;
}

export const assetUrl = (name: string): string => `/assets/${name}.png`;

const sheetsOf = (name: string): Record<SheetKind, string> => ({
  basics: assetUrl(`${name}-basics`),
  sleep: assetUrl(`${name}-sleep`),
  emotions: assetUrl(`${name}-emotions`),
  eat: assetUrl(`${name}-eat`),
});

const builtIn = (label: string, name: string): Appearance =>
  ({ label, trick: "jump", sheets: sheetsOf(name), face: assetUrl(`${name}-face`) });

const plantStill = assetUrl("stage-5");

function builtInAppearances(): Map<string, Appearance> {
  return new Map<string, Appearance>([
    ["derur", { label: "Compagnon", sheets: sheetsOf("didi"), face: assetUrl("didi-face"), exclusive: true }],
    ["didi", builtIn("Didi", "didi")],
    ["ruzo", builtIn("Ruzo", "ruzo")],
    ["vuzor", builtIn("Vuzor", "vuzor")],
    ["football", builtIn("Ruvar", "football")],
    ["voru", builtIn("Voru", "voru")],
    ["feuille", {
      label: "Feuille",
      sheets: { basics: plantStill, sleep: plantStill, emotions: plantStill, eat: plantStill },
      plant: { still: plantStill, blink: assetUrl("stage-5-blink"), eat: range(1, 6).map((i) => assetUrl(`eat-${i}`)) },
    }],
  ]);
}

// Insertion order is the picker's order; only granted exclusives change it.
let appearances = builtInAppearances();

export const DEFAULT_APPEARANCE = "didi";

/** Back to the built-in table: the granted appearances go (a new account, and tests). */
export function resetAppearances(): void {
  appearances = builtInAppearances();
}

export function appearanceIds(): string[] {
  return [...appearances.keys()];
}

export function hasAppearance(id: unknown): id is string {
  return typeof id === "string" && appearances.has(id);
}

export function getAppearance(id: string): Appearance {
  return appearances.get(id) ?? (appearances.get(DEFAULT_APPEARANCE) as Appearance);
}

export function isAppearanceAvailable(id: string): boolean {
  const entry = appearances.get(id);
  return entry !== undefined && (!entry.exclusive || entry.unlocked === true);
}

/** What another user's companion is drawn as: exclusives and unknown ids become didi. */
export function appearanceForOthers(id: string): string {
  const entry = appearances.get(id);
  return entry && !entry.exclusive ? id : DEFAULT_APPEARANCE;
}

export function registerExclusiveAppearance(
  id: string,
  label: string,
  sheets: Partial<Record<SheetKind, string | null>>,
  theme: Record<string, string> | null | undefined,
): void {
  const fallback = sheetsOf("didi");
  const chosen = {} as Record<SheetKind, string>;
  for (const kind of SHEET_KINDS) {
    const url = sheets[kind];
    chosen[kind] = typeof url === "string" && url !== "" ? url : fallback[kind];
  }
  appearances.set(id, { label, sheets: chosen, exclusive: true, unlocked: true, theme: { ...(theme ?? {}) } });
}

/** Every distinct picture an appearance may show. */
export function appearanceImages(id: string): string[] {
  const entry = getAppearance(id);
  const urls = new Set<string>(SHEET_KINDS.map((kind) => entry.sheets[kind]));
  if (entry.plant) for (const url of [entry.plant.still, entry.plant.blink, ...entry.plant.eat]) urls.add(url);
  return [...urls];
}

export const cssUrl = (url: string): string => `url("${url.replace(/["\\\n\r]/g, (c) => encodeURIComponent(c))}")`;

// What each element was last given (only this module writes these properties). Every write
// parses a CSS value and leaves garbage behind, and an animated sprite changes only its
// position, several times a second, hour after hour.
const shown = new WeakMap<HTMLElement, { url: string; size: string; position: string }>();

/** `url` as the element's only background, `size` and `position` in CSS terms. */
export function showPicture(element: HTMLElement, url: string, size: string, position: string): void {
  const style = element.style;
  let last = shown.get(element);
  if (!last) {
    last = { url: "", size: "", position: "" };
    shown.set(element, last);
  }
  if (last.url !== url) {
    style.backgroundImage = cssUrl(url);
    style.backgroundRepeat = "no-repeat";
    last.url = url;
  }
  if (last.size !== size) style.backgroundSize = last.size = size;
  if (last.position !== position) style.backgroundPosition = last.position = position;
}

export function showPlantPicture(element: HTMLElement, url: string): void {
  showPicture(element, url, "contain", "center bottom");
}

/** One cell of a sheet as the element's background, one cell measuring `cellSize` px. */
export function showSheetCell(element: HTMLElement, url: string, sheet: SheetKind, n: number, cellSize: number, offsetX = 0, offsetY = 0): void {
  const grid = SPRITE_MANIFEST.sheets[sheet];
  const { column, row } = cellOf(sheet, n);
  showPicture(element, url, `${grid.columns * cellSize}px ${grid.rows * cellSize}px`,
    `${-column * cellSize + offsetX}px ${-row * cellSize + offsetY}px`);
}

/** One frame (an index into the animation's frames) of any appearance; never mirrored. */
export function drawSpriteFrame(
  element: HTMLElement,
  appearanceId: string,
  animationName: string,
  frame: number,
  cellSize: number,
  offsetX = 0,
  offsetY = 0,
): void {
  const entry = getAppearance(appearanceId);
  if (entry.plant) {
    showPlantPicture(element, entry.plant.still);
    return;
  }
  const anim = animation(isAnimationName(animationName) ? animationName : "idle");
  const last = anim.frames.length - 1;
  const index = Number.isFinite(frame) ? Math.min(Math.max(Math.trunc(frame), 0), last) : 0;
  showSheetCell(element, entry.sheets[anim.sheet], anim.sheet, anim.frames[index], cellSize, offsetX, offsetY);
}

/**
 * The appearance at rest (first idle frame), one cell measuring `cellSize` px:
 * its small picture when it has one, so a list of them decodes no sheet.
 */
export function drawRestingFrame(element: HTMLElement, appearanceId: string, cellSize: number, offsetX = 0, offsetY = 0): void {
  const entry = getAppearance(appearanceId);
  if (entry.face) showPicture(element, entry.face, `${cellSize}px ${cellSize}px`, `${offsetX}px ${offsetY}px`);
  else drawSpriteFrame(element, appearanceId, "idle", 0, cellSize, offsetX, offsetY);
}
