// Whether a message shows the emergency numbers: the crisis lexicon's families
// (a floor of written patterns) or, beside them, the classifier trained on
// lexicon/corpus. The reference server decides its safety notice with the same
// two files and the same steps.

import model from "../../../lexicon/crisis-model.json";
import { crisisWords, readCrisis } from "./crisis-lexicon";
import { type ClassifierModel, classifierScores, parseClassifierModel } from "./text-classifier";

/** What the checks cost in this web view, read by bench/crisis. */
export interface CrisisStats {
  decodeMs: number;
  checks: number;
  /** The folding and the lexicon's patterns, then the classifier (which runs only when the patterns find nothing). */
  lexiconMs: number;
  classifierMs: number;
  slowestMs: number;
}

const stats: CrisisStats = { decodeMs: 0, checks: 0, lexiconMs: 0, classifierMs: 0, slowestMs: 0 };
(globalThis as { __reveriCrisisStats?: CrisisStats }).__reveriCrisisStats = stats;

// Decoded on the first message: the page starts without paying for it.
let crisisModel: ClassifierModel | null = null;

function loadedModel(): ClassifierModel {
  if (crisisModel === null) {
    const start = performance.now();
    crisisModel = parseClassifierModel(model);
    stats.decodeMs = performance.now() - start;
  }
  return crisisModel;
}

export function crisisScore(text: string): number {
  return scoreOf(crisisWords(text));
}

export function crisisThreshold(): number {
  return model.labels[0]?.threshold ?? Infinity;
}

function scoreOf(words: readonly string[]): number {
  return classifierScores(loadedModel(), words)[0] ?? -Infinity;
}

/** The lexicon family that recognises the message, `classifier` when only the classifier does, or null. */
export function crisisFamily(text: string): string | null {
  const { family, words } = readCrisis(text);
  return family ?? (scoreOf(words) >= crisisThreshold() ? "classifier" : null);
}

export function mentionsCrisis(text: string): boolean {
  loadedModel();
  const start = performance.now();
  const { family, words } = readCrisis(text);
  const lexiconDone = performance.now();
  const found = family !== null || scoreOf(words) >= crisisThreshold();
  const end = performance.now();
  stats.checks += 1;
  stats.lexiconMs += lexiconDone - start;
  stats.classifierMs += end - lexiconDone;
  stats.slowestMs = Math.max(stats.slowestMs, end - start);
  return found;
}
