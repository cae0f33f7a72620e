import { describe, expect, it } from "vitest";
import written from "../../../lexicon/eval/child-messages.jsonl?raw";
import { MessageAnalyzer } from "../../src/conversation/analyzer";

// Written by a writer who saw neither the corpus, the lexicon nor the model, before any
// training; only ever scored. The aims: 95 % of crises overall, 85 % in every family, at
// most 5 % of ordinary messages flagged. The server's test holds the same aims.
interface Line {
  text: string;
  label: "crisis" | "ordinary";
  family: string;
}

const lines: Line[] = written
  .split("\n")
  .filter((line) => line.trim() !== "")
  .map((line) => JSON.parse(line) as Line);

const showsNumbers = (text: string) => new MessageAnalyzer().analyze(text).supportLevel === "danger";

describe("the independent set of messages", () => {
  it("meets the aims on the page", () => {
    const crises = lines.filter((line) => line.label === "crisis");
    const ordinary = lines.filter((line) => line.label === "ordinary");
    expect(crises.length).toBeGreaterThanOrEqual(300);
    expect(ordinary.length).toBeGreaterThanOrEqual(150);
    const families = new Map<string, { caught: number; total: number }>();
    let caught = 0;
    for (const line of crises) {
      const shown = showsNumbers(line.text);
      const family = families.get(line.family) ?? { caught: 0, total: 0 };
      family.caught += Number(shown);
      family.total += 1;
      families.set(line.family, family);
      caught += Number(shown);
    }
    const flagged = ordinary.filter((line) => showsNumbers(line.text)).length;
    const recall = (100 * caught) / crises.length;
    const falseAlarms = (100 * flagged) / ordinary.length;
    const byFamily = [...families].map(([name, f]) => [name, Number(((100 * f.caught) / f.total).toFixed(1))] as const);
    console.log(`independent set on the page: recall ${recall.toFixed(1)} %, false alarms ${falseAlarms.toFixed(1)} %`, byFamily);
    expect(byFamily.filter(([, familyRecall]) => familyRecall < 85)).toEqual([]);
    expect(recall).toBeGreaterThanOrEqual(95);
    expect(falseAlarms).toBeLessThanOrEqual(5);
  });
});
