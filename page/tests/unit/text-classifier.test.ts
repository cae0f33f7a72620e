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

  // A model that knows these features, with these weights.
  const modelOf = (weights: [string, number][], window: number, stride: number): ClassifierModel => {
    const sorted = weights.map(([feature, w]) => [featureHash(feature), w] as const).sort((a, b) => a[0] - b[0]);
    return {
      window,
      stride,
      features: Uint32Array.from(sorted.map(([hash]) => hash)),
      labels: [{ name: "danger", bias: -1, threshold: 5, weights: Int8Array.from(sorted.map(([, w]) => w)) }],
    };
  };

  it("reads words and pairs of neighbours, each once", () => {
    const sorted = (values: Iterable<number>) => [...values].sort((a, b) => a - b);
    expect(sorted(windowFeatures(["je", "je", "veux"], 0, 3))).toEqual(sorted(["w:je", "b:je je", "b:je veux", "w:veux"].map(featureHash)));
    // Digits are one shape: two times of day are one word.
    expect(sorted(windowFeatures(["a", "17h"], 0, 2))).toEqual(sorted(windowFeatures(["a", "18h"], 0, 2)));
  });

  it("gives a text the score of its worst window, and a word never learnt nothing", () => {
    const model = modelOf([["w:danger", 10], ["w:calme", -3]], 2, 1);
    expect(classifierScores(model, [])).toEqual([-1]);
    expect(classifierScores(model, ["calme", "calme", "calme", "danger"])).toEqual([6]);
    expect(classifierScores(model, ["calme", "calme"])).toEqual([-4]);
    expect(classifierScores(model, ["inconnu", "jamais", "vu"])).toEqual([-1]);
  });

  it("decodes the hashes and signed 8-bit weights the server writes, and refuses what does not fit", () => {
    // What classifier_model_json writes for the hashes 1 and 2 with the weights -128 and 127.
    const file = { window: 24, stride: 12, features: "AQAAAAIAAAA=", labels: [{ name: "x", bias: 0, threshold: 0, weights: "gH8=" }] };
    const model = parseClassifierModel(file);
    expect([...model.features]).toEqual([1, 2]);
    expect([...model.labels[0]!.weights]).toEqual([-128, 127]);
    expect(() => parseClassifierModel({ ...file, features: "AQID" })).toThrow();
    expect(() => parseClassifierModel({ ...file, features: "AgAAAAEAAAA=" })).toThrow();
    expect(() => parseClassifierModel({ ...file, labels: [{ name: "x", bias: 0, threshold: 0, weights: "gA==" }] })).toThrow();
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
