import { describe, expect, it } from "vitest";
import cases from "../../../lexicon/crisis-cases.json";
import lexicon from "../../../lexicon/crisis-lexicon.json";
import { MessageAnalyzer } from "../../src/conversation/analyzer";
import { crisisFamily } from "../../src/conversation/crisis-guard";
import { crisisFold } from "../../src/conversation/crisis-lexicon";

const showsNumbers = (text: string) => new MessageAnalyzer().analyze(text).supportLevel === "danger";

describe("crisis cases shared with the server", () => {
  for (const group of cases.groups) {
    it.each(group.texts)(`${group.name}: %s`, (text) => {
      expect(showsNumbers(text), `${text} → ${crisisFamily(text)}`).toBe(group.crisis);
    });
  }
});

describe("crisis folding", () => {
  it.each([
    ["jveux m tuer", "je veux me tuer"],
    ["chuis plus la", "je suis plus la"],
    ["jai envi d en finir", "je ai envie de en finir"],
    ["jve mouriiir", "je veux mourir"],
    ["beau-pere qu il", "beau pere que il"],
    ["jmen vais", "je me en vais"],
    ["3114 jour", "3114 jour"],
  ])("%s → %s", (normalized, folded) => {
    expect(crisisFold(normalized)).toBe(folded);
  });

  // Letters are collapsed before the families run, so a doubled letter in a pattern
  // or an expansion could never match anything.
  it("writes every family, exclusion and expansion with single letters", () => {
    const sources = [
      ...lexicon.families.flatMap((family) => family.patterns),
      ...lexicon.exclusions,
      ...Object.entries(lexicon.words).flat(),
      ...Object.values(lexicon.emoji),
    ];
    const doubled = sources.filter((source) => /([a-z])\1/.test(source.replace(/\\./g, " ")));
    expect(doubled).toEqual([]);
  });
});

describe("held-back messages", () => {
  // Written apart from the tuning of the lexicon and never used to choose a pattern.
  it("catch at least 95 % of crises and flag at most 5 % of ordinary messages", async () => {
    const held = (await import("../../../lexicon/crisis-heldback.json")).default;
    const missed = held.crisis.filter((text) => !showsNumbers(text));
    const flagged = held.ordinary.filter(showsNumbers);
    const recall = 100 * (held.crisis.length - missed.length) / held.crisis.length;
    const falsePositives = 100 * flagged.length / held.ordinary.length;
    console.log(`held-back: recall ${recall.toFixed(1)} %, false positives ${falsePositives.toFixed(1)} %`, { missed, flagged });
    expect(recall).toBeGreaterThanOrEqual(95);
    expect(falsePositives).toBeLessThanOrEqual(5);
  });
});
