import { describe, expect, it } from "vitest";
import cases from "../../../lexicon/classifier-cases.json";
import { crisisScore } from "../../src/conversation/crisis-guard";
import { nameEmoji } from "../../src/conversation/crisis-lexicon";
import { normalizeText } from "../../src/conversation/folding";
import {
  type ClassifierModel,
  classifierScores,
  classifierWindows,
  featureHash,
  parseClassifierModel,
  windowFeatures,
} from "../../src/conversation/text-classifier";

// The server runs the same arithmetic in C++ (server/src/text_classifier.cpp); these
// are the values its tests hold too.
describe("classifier arithmetic", () => {
  it("hashes like 32-bit FNV-1a", () => {
    expect([featureHash(""), featureHash("a"), featureHash("foobar")]).toEqual([0x811c9dc5, 0xe40c292c, 0xbf9cf968]);
  });

  it.each([
    [0, [[0, 0]]],
    [24, [[0, 24]]],
    [25, [[0, 24], [1, 25]]],
    [50, [[0, 24], [12, 36], [24, 48], [26, 50]]],
  ])("cuts %i words into windows that end on the last", (count, windows) => {
    expect(classifierWindows(count, 24, 12)).toEqual(windows);
  });

  const tiny = (): ClassifierModel => ({
    buckets: 1 << 20, charMin: 0, charMax: 0, prefix: 0, skips: false, window: 2, stride: 1,
    labels: [{ name: "danger", bias: -1, threshold: 5, weights: new Int8Array(1 << 20) }],
  });

  it("reads words, pairs, and as the model asks skips, stems and character n-grams, each once", () => {
    const model = { ...tiny(), window: 24 };
    const bucket = (feature: string) => featureHash(feature) % model.buckets;
    const words = ["je", "je", "veux"];
    const sorted = (values: Iterable<number>) => [...values].sort((a, b) => a - b);
    expect(sorted(windowFeatures(words, 0, 3, model))).toEqual(sorted(["w:je", "b:je je", "b:je veux", "w:veux"].map(bucket)));
    const richer = { ...model, skips: true, prefix: 3, charMin: 5, charMax: 5 };
    expect(sorted(windowFeatures(words, 0, 3, richer))).toEqual(
      sorted(["w:je", "b:je je", "b:je veux", "w:veux", "s:je veux", "p:veu", "c:<veux", "c:veux>"].map(bucket)),
    );
  });

  it("gives a text the score of its worst window", () => {
    const model = tiny();
    const weights = model.labels[0]!.weights;
    weights[featureHash("w:danger") % model.buckets] = 10;
    weights[featureHash("w:calme") % model.buckets] = -3;
    expect(classifierScores(model, [])).toEqual([-1]);
    expect(classifierScores(model, ["calme", "calme", "calme", "danger"])).toEqual([6]);
    expect(classifierScores(model, ["calme", "calme"])).toEqual([-4]);
  });

  it("decodes signed 8-bit weights and refuses weights that do not fill the buckets", () => {
    const file = { buckets: 7, charMin: 0, charMax: 0, prefix: 0, skips: false, window: 24, stride: 12 };
    const weights = btoa(String.fromCharCode(...[-128, -1, 0, 1, 2, 127, 5].map((w) => w & 0xff)));
    const model = parseClassifierModel({ ...file, labels: [{ name: "x", bias: 0, threshold: 0, weights }] });
    expect([...model.labels[0]!.weights]).toEqual([-128, -1, 0, 1, 2, 127, 5]);
    expect(() => parseClassifierModel({ ...file, labels: [{ name: "x", bias: 0, threshold: 0, weights: "AAAA" }] })).toThrow();
  });
});

describe("the crisis model shared with the server", () => {
  // Written by the trainer from the server's arithmetic: the page must give exactly these scores.
  it("scores every text of the shared table as the server does", () => {
    const differing = cases.filter((c) => crisisScore(c.text) !== c.scores[0]);
    expect(differing).toEqual([]);
    expect(cases.length).toBeGreaterThan(100);
  });

  it.each([
    ["jveux prendre tous les 💊💊", "jveux prendre tous les medicament medicament"],
    ["⚰️ demain", "cercueil demain"],
    ["👋🏽 tout le monde", "au revoir tout le monde"],
    ["mdr 😂🤣", "mdr mdr mdr"],
    ["🦄 licorne", "emoji licorne"],
    ["🔪 + 🩸", "couteau sang"],
  ])("names the emoji of « %s »", (text, named) => {
    expect(normalizeText(nameEmoji(text))).toBe(named);
  });
});
