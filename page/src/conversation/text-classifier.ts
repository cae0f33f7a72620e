// A linear classifier over hashed words and pairs of words, the one the reference
// server runs too (server/src/text_classifier.cpp): the same features and the same
// integer weights, so both sides give the same score to a text. Each window of at
// most `window` words is scored on its own and the text takes its highest score,
// so a danger at the end of a long message is not drowned. The model keeps the
// features it learnt by their whole 32-bit hash: a word it never saw weighs nothing.

export interface ClassifierFile {
  window: number;
  stride: number;
  features: string;
  labels: { name: string; bias: number; threshold: number; weights: string }[];
}

export interface ClassifierLabel {
  name: string;
  bias: number;
  threshold: number;
  weights: Int8Array;
}

export interface ClassifierModel {
  window: number;
  stride: number;
  /** The hashes of the features learnt, ascending. */
  features: Uint32Array;
  labels: ClassifierLabel[];
}

function bytesOf(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export function parseClassifierModel(file: ClassifierFile): ClassifierModel {
  const raw = bytesOf(file.features);
  if (raw.length % 4 !== 0) throw new Error("classifier model: features are not whole hashes");
  // Four bytes a hash, least significant first.
  const features = new Uint32Array(raw.length / 4);
  for (let i = 0; i < features.length; i++) {
    features[i] = (raw[4 * i]! | (raw[4 * i + 1]! << 8) | (raw[4 * i + 2]! << 16) | (raw[4 * i + 3]! << 24)) >>> 0;
    if (i > 0 && features[i]! <= features[i - 1]!) throw new Error("classifier model: features are not in ascending order");
  }
  return {
    window: file.window,
    stride: file.stride,
    features,
    labels: file.labels.map((label) => {
      const weights = new Int8Array(bytesOf(label.weights).buffer);
      if (weights.length !== features.length) throw new Error("classifier model: weights do not match the features");
      return { name: label.name, bias: label.bias, threshold: label.threshold, weights };
    }),
  };
}

const FNV_OFFSET = 0x811c9dc5;

/** FNV-1a carried on over more text: hashing "b:" + a + " " then b is hashing the whole. */
function hashOn(hash: number, text: string): number {
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash;
}

/** 32-bit FNV-1a over the text's code units (the features are ASCII, so its bytes). */
export function featureHash(text: string): number {
  return hashOn(FNV_OFFSET, text) >>> 0;
}

const SINGLE = hashOn(FNV_OFFSET, "w:");
const PAIR = hashOn(FNV_OFFSET, "b:");

/** The [begin, end) word ranges a text of `count` words is scored on. */
export function classifierWindows(count: number, window: number, stride: number): [number, number][] {
  if (count <= window) return [[0, count]];
  const out: [number, number][] = [];
  for (let begin = 0; begin + window < count; begin += stride) out.push([begin, begin + window]);
  out.push([count - window, count]);
  return out;
}

/** A word as the features name it: every digit a 0, so that « 17h » and « 18h » are one feature. */
export function featureWord(word: string): string {
  return DIGIT.test(word) ? word.replace(DIGITS, "0") : word;
}

const DIGIT = /[1-9]/;
const DIGITS = /[1-9]/g;

/** The hashes of the words [begin, end) and of each pair of neighbours, each once. */
export function windowFeatures(plain: readonly string[], begin: number, end: number): Set<number> {
  const words = plain.slice(begin, end).map(featureWord);
  const out = new Set<number>();
  for (let i = 0; i < words.length; i++) {
    out.add(featureHash(`w:${words[i]}`));
    if (i + 1 < words.length) out.add(featureHash(`b:${words[i]} ${words[i + 1]}`));
  }
  return out;
}

/** Where the hash sits among the model's features, or -1 when it was never learnt. */
function featureIndex(features: Uint32Array, hash: number): number {
  let low = 0;
  let high = features.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (features[middle]! < hash) low = middle + 1;
    else high = middle;
  }
  return low < features.length && features[low] === hash ? low : -1;
}

/** Each label's highest score over the windows of the words. */
export function classifierScores(model: ClassifierModel, words: readonly string[]): number[] {
  // Each word's feature and the pair it starts, looked up once for all the windows that hold them.
  const shaped = words.map(featureWord);
  const single = shaped.map((word) => featureIndex(model.features, hashOn(SINGLE, word) >>> 0));
  const pair = shaped.map((word, i) =>
    i + 1 < shaped.length ? featureIndex(model.features, hashOn(hashOn(PAIR, word), ` ${shaped[i + 1]}`) >>> 0) : -1,
  );
  const best = model.labels.map(() => -Infinity);
  for (const [begin, end] of classifierWindows(words.length, model.window, model.stride)) {
    const known = new Set<number>();
    for (let i = begin; i < end; i++) {
      if (single[i]! >= 0) known.add(single[i]!);
      if (i + 1 < end && pair[i]! >= 0) known.add(pair[i]!);
    }
    model.labels.forEach((label, k) => {
      let score = label.bias;
      for (const index of known) score += label.weights[index]!;
      best[k] = Math.max(best[k]!, score);
    });
  }
  return best;
}
