// Whether a message shows the emergency numbers: the crisis lexicon's families
// (a floor of written patterns) or, beside them, the classifier trained on
// lexicon/corpus. The reference server decides its safety notice with the same
// two files and the same steps.

import model from "../../../lexicon/crisis-model.json";
import { crisisWords, lexiconFamily } from "./crisis-lexicon";
import { classifierScores, parseClassifierModel } from "./text-classifier";

// Decoded on the first message: the page starts without paying for it.
let crisisModel: ReturnType<typeof parseClassifierModel> | null = null;

export function crisisScore(text: string): number {
  crisisModel ??= parseClassifierModel(model);
  return classifierScores(crisisModel, crisisWords(text))[0] ?? -Infinity;
}

export function crisisThreshold(): number {
  return model.labels[0]?.threshold ?? Infinity;
}

/** The lexicon family that recognises the message, `classifier` when only the classifier does, or null. */
export function crisisFamily(text: string): string | null {
  return lexiconFamily(text) ?? (crisisScore(text) >= crisisThreshold() ? "classifier" : null);
}

export function mentionsCrisis(text: string): boolean {
  return crisisFamily(text) !== null;
}
