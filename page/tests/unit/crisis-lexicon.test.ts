import { describe, expect, it } from "vitest";
import cases from "../../../lexicon/crisis-cases.json";
import lexicon from "../../../lexicon/crisis-lexicon.json";
import { MessageAnalyzer, normalizeText } from "../../src/conversation/analyzer";
import { crisisFamily, crisisFold } from "../../src/conversation/crisis-lexicon";

const showsNumbers = (text: string) => new MessageAnalyzer().analyze(text).supportLevel === "danger";

describe("crisis cases shared with the server", () => {
  for (const group of cases.groups) {
    it.each(group.texts)(`${group.name}: %s`, (text) => {
      expect(showsNumbers(text), `${text} → ${crisisFamily(normalizeText(text))}`).toBe(group.crisis);
    });
  }
});
