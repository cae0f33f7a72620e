// A linear classifier over hashed word and character n-grams, the one the
// reference server runs too (server/src/text_classifier.cpp): the same features
// and the same integer weights, so both sides give the same score to a text.
// Each window of at most `window` words is scored on its own and the text takes
// its highest score, so a danger at the end of a long message is not drowned.

export interface ClassifierFile {
  buckets: number;
  charMin: number;
  charMax: number;
  prefix: number;
  skips: boolean;
  window: number;
  stride: number;
  labels: { name: string; bias: number; threshold: number; weights: string }[];
}

export interface ClassifierLabel {
  name: string;
  bias: number;
  threshold: number;
  weights: Int8Array;
}

export interface ClassifierModel {
  buckets: number;
  charMin: number;
  charMax: number;
  prefix: number;
  skips: boolean;
  window: number;
  stride: number;
  labels: ClassifierLabel[];
}

function decodeWeights(base64: string, buckets: number): Int8Array {
  const bytes = atob(base64);
  if (bytes.length !== buckets) throw new Error("classifier model: weights do not fill the buckets");
  const weights = new Int8Array(buckets);
  for (let i = 0; i < buckets; i++) weights[i] = (bytes.charCodeAt(i) << 24) >> 24;
  return weights;
}

export function parseClassifierModel(file: ClassifierFile): ClassifierModel {
  return {
    buckets: file.buckets,
    charMin: file.charMin,
    charMax: file.charMax,
    prefix: file.prefix,
    skips: file.skips,
    window: file.window,
    stride: file.stride,
    labels: file.labels.map((label) => ({
      name: label.name,
      bias: label.bias,
      threshold: label.threshold,
      weights: decodeWeights(label.weights, file.buckets),
    })),
  };
}

/** 32-bit FNV-1a over the text's code units (the features are ASCII, so its bytes). */
export function featureHash(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

/** The [begin, end) word ranges a text of `count` words is scored on. */
export function classifierWindows(count: number, window: number, stride: number): [number, number][] {
  if (count <= window) return [[0, count]];
  const out: [number, number][] = [];
  for (let begin = 0; begin + window < count; begin += stride) out.push([begin, begin + window]);
  out.push([count - window, count]);
  return out;
}

/** The buckets of the words [begin, end): words, pairs of neighbours, and as the model asks pairs one word apart, stems, character n-grams; each once. */
export function windowFeatures(words: readonly string[], begin: number, end: number, model: ClassifierModel): Set<number> {
  const out = new Set<number>();
  const add = (feature: string) => out.add(featureHash(feature) % model.buckets);
  for (let i = begin; i < end; i++) {
    const word = words[i] ?? "";
    add(`w:${word}`);
    if (i + 1 < end) add(`b:${word} ${words[i + 1] ?? ""}`);
    if (model.skips && i + 2 < end) add(`s:${word} ${words[i + 2] ?? ""}`);
    if (model.prefix !== 0 && word.length > model.prefix) add(`p:${word.slice(0, model.prefix)}`);
    if (model.charMax === 0) continue;
    const bounded = `<${word}>`;
    for (let n = model.charMin; n <= model.charMax && n <= bounded.length; n++) {
      for (let at = 0; at + n <= bounded.length; at++) add(`c:${bounded.slice(at, at + n)}`);
    }
  }
  return out;
}

/** Each label's highest score over the windows of the words. */
export function classifierScores(model: ClassifierModel, words: readonly string[]): number[] {
  const best = model.labels.map(() => -Infinity);
  for (const [begin, end] of classifierWindows(words.length, model.window, model.stride)) {
    const features = windowFeatures(words, begin, end, model);
    model.labels.forEach((label, k) => {
      let score = label.bias;
      for (const feature of features) score += label.weights[feature] ?? 0;
      best[k] = Math.max(best[k] ?? -Infinity, score);
    });
  }
  return best;
}
