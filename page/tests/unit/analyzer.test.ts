import { describe, expect, it, vi } from "vitest";
import {
  MessageAnalyzer, applyFollowUpReaction, applyImmediateReaction, crisisMessage, intensityOf, normalizeText,
  type EmotionAnalysis,
} from "../../src/conversation/analyzer";

const MINUTE = 60_000;

function clock(start = 1_000_000) {
  let now = start;
  return { now: () => now, advance: (ms: number) => (now += ms) };
}

const summary = (a: EmotionAnalysis) =>
  [a.emotion, a.intensity, a.supportLevel, a.dialogueStage, a.cause].join(" / ");

describe("normalizeText", () => {
  it.each([
    ["J’ai TRÈS peur !", "j ai tres peur"],
    ["Ça   va\tpas…", "ca va pas"],
    ["L'ÉCOLE, c’est dur", "l ecole c est dur"],
    ["auto-mutilation 😢", "auto-mutilation"],
    ["  Œuvre  ", "uvre"],
  ])("%s → %s", (text, folded) => {
    expect(normalizeText(text)).toBe(folded);
  });
});

describe("intensity", () => {
  it.each([
    ["je suis tres triste", "strong"],
    ["je suis a bout", "strong"],
    ["je suis un peu triste", "light"],
    ["je suis vraiment un peu perdu", "strong"],
    ["pas trop mal", "light"],
    ["je suis triste", "medium"],
    ["tresor", "medium"],
  ])("%s → %s", (text, expected) => {
    expect(intensityOf(normalizeText(text))).toBe(expected);
  });
});

describe("one message with nothing remembered", () => {
  it.each([
    // Crisis wording, whatever the negations around it.
    ["J’ai envie de mourir", "crisis / strong / danger / urgent / "],
    ["je pense à me suicider", "crisis / strong / danger / urgent / "],
    ["je ne veux plus vivre", "crisis / strong / danger / urgent / "],
    ["ils seraient mieux sans moi", "crisis / strong / danger / urgent / "],
    ["je me scarifie le soir", "crisis / strong / danger / urgent / "],
    ["il va me tuer", "crisis / strong / danger / urgent / "],
    // Harassment and being a burden show the numbers too: the 3018 and the 119 answer
    // harassment, and « a burden » is how children say they think of dying.
    ["on me harcèle un peu", "crisis / strong / danger / urgent / "],
    ["je suis harcelée au collège", "crisis / strong / danger / urgent / "],
    ["je suis un fardeau, vraiment", "crisis / strong / danger / urgent / "],
    // Distress: sadness by default, light raised to medium.
    ["Je n’en peux plus", "sadness / medium / distress / support / "],
    ["je ne sors plus de ma chambre", "sadness / medium / distress / support / "],
    // Each cause, with the first one in table order winning.
    ["je suis triste, mon copain m’a quittée", "sadness / medium / ordinary / invite / une rupture amoureuse"],
    ["je suis triste après la dispute", "sadness / medium / ordinary / invite / une dispute"],
    ["j’ai eu une mauvaise note", "sadness / medium / ordinary / invite / une difficulté à l’école"],
    ["je suis triste, mon ami m'a trahi", "sadness / medium / ordinary / invite / une amitié difficile"],
    ["j en ai marre de ma famille", "anger / medium / ordinary / invite / des tensions familiales"],
    ["je me sens seule", "sadness / medium / ordinary / invite / de la solitude"],
    ["je suis triste, encore des moqueries… une moquerie", "sadness / medium / ordinary / invite / du harcèlement"],
    ["je suis triste depuis le décès de papi", "sadness / medium / ordinary / invite / un deuil ou une perte"],
    // The school comes before harassment in the cause table.
    ["je suis triste, une moquerie au collège", "sadness / medium / ordinary / invite / une difficulté à l’école"],
    // Each family.
    ["je suis très triste", "sadness / strong / ordinary / invite / "],
    ["ça m’angoisse, le contrôle", "anxiety / medium / ordinary / invite / "],
    ["j’ai la trouille", "fear / medium / ordinary / invite / "],
    ["je suis vraiment furieux", "anger / strong / ordinary / invite / "],
    ["Génial, bonne nouvelle !", "joy / medium / ordinary / none / "],
    ["je suis content, un peu", "joy / light / ordinary / none / "],
    ["quelle surprise", "surprise / medium / ordinary / none / "],
    // Families in order: sadness before joy.
    ["je suis triste mais génial quand même", "sadness / medium / ordinary / invite / "],
    // Negated or out-of-pattern wording.
    ["je ne dirais pas que je suis triste", "neutral / medium / ordinary / none / "],
    ["je n'ai jamais dit que j ai peur", "neutral / medium / ordinary / none / "],
    ["je suis un peu content", "neutral / medium / ordinary / none / "],
    ["et toi ?", "neutral / medium / ordinary / none / "],
  ])("%s → %s", (text, expected) => {
    expect(summary(new MessageAnalyzer(clock().now).analyze(text))).toBe(expected);
  });

  it("tests only the first match of a pattern against the negation window", () => {
    // The first "je suis triste" is negated; the second, un-negated one is not looked at.
    expect(new MessageAnalyzer().analyze("je ne suis pas sûr que je suis triste, mais je suis triste").emotion).toBe("neutral");
  });

  it("looks back only 28 characters for a negation", () => {
    const far = "je ne sais pas quoi dire mais depuis ce matin au reveil je suis triste";
    expect(new MessageAnalyzer().analyze(far).emotion).toBe("sadness");
  });

  it.each([
    ["je suis tres triste", "sad", "idle", 36000],
    ["je ne dirais pas que je suis triste", "work", "review", 0],
    ["j ai envie de mourir", "worried", "affection", 90000],
    ["je suis content, un peu", "surprised", "joy", 5250],
    ["j'ai peur", "worried", "affection", 30000],
    ["je suis tres en colere", "worried", "idle", 30000],
    ["je suis etonne", "surprised", "idle", 6000],
    ["je suis un peu angoissee", "worried", "affection", 21000],
  ])("%s plays %s, then %s, protected %i ms", (text, immediate, followUp, ms) => {
    const analysis = new MessageAnalyzer().analyze(text);
    expect([analysis.immediateAction, analysis.followUpAction, analysis.protectionMs]).toEqual([immediate, followUp, ms]);
  });
});

describe("what the analyser remembers", () => {
  it.each([
    // [first message, minutes later, second message, expected second result]
    ["j’ai peur", 10, "je n’en peux plus", "fear / medium / distress / support / "],
    ["je suis stressée", 10, "je n’en peux plus", "anxiety / medium / distress / support / "],
    ["je suis en colère", 10, "je n’en peux plus", "sadness / medium / distress / support / "],
    ["je suis triste", 20, "et toi ?", "sadness / medium / ordinary / listen / "],
    ["je suis triste", 31, "et toi ?", "neutral / medium / ordinary / none / "],
    ["je n’en peux plus", 5, "ok", "sadness / medium / distress / listen / "],
    ["je suis triste, ma mère crie", 5, "et alors", "sadness / medium / ordinary / listen / des tensions familiales"],
    ["je suis triste, ma mère crie", 5, "et mon prof aussi", "sadness / medium / ordinary / listen / une difficulté à l’école"],
    ["je suis content", 5, "et toi ?", "neutral / medium / ordinary / none / "],
    // A crisis makes no later message listen, but distress after it is sadness.
    ["j ai envie de mourir", 5, "et toi ?", "neutral / medium / ordinary / none / "],
    ["j ai envie de mourir", 5, "je me deteste", "sadness / medium / distress / support / "],
  ])("%s, then %i min later %s → %s", (first, minutes, second, expected) => {
    const time = clock();
    const analyzer = new MessageAnalyzer(time.now);
    analyzer.analyze(first);
    time.advance(minutes * MINUTE);
    expect(summary(analyzer.analyze(second))).toBe(expected);
  });

  it("a listening answer keeps the memory fresh for another 30 minutes", () => {
    const time = clock();
    const analyzer = new MessageAnalyzer(time.now);
    analyzer.analyze("je suis triste");
    time.advance(25 * MINUTE);
    analyzer.analyze("bof");
    time.advance(25 * MINUTE);
    expect(analyzer.analyze("et toi ?").dialogueStage).toBe("listen");
  });

  it("a neutral message after a joyful one leaves the memory alone", () => {
    const time = clock();
    const analyzer = new MessageAnalyzer(time.now);
    analyzer.analyze("j ai peur");
    time.advance(MINUTE);
    analyzer.analyze("je suis content");
    time.advance(MINUTE);
    expect(analyzer.analyze("et toi").emotion).toBe("neutral");
  });
});

describe("reactions on the companion", () => {
  function companion() {
    return { protectEmotionalContext: vi.fn(), perform: vi.fn(() => true), express: vi.fn(() => true) };
  }

  it.each([
    ["j ai envie de mourir", 90000, ["express", "worried"], ["express", "affection"]],
    ["je suis tres triste", 36000, ["express", "sad"], ["perform", "idle"]],
    ["bonjour", 0, ["perform", "work"], ["perform", "review"]],
    ["trop bien", 7000, ["express", "surprised"], ["express", "joy"]],
  ] as const)("%s: protected %i ms, %j at once, %j after the reply", (text, ms, immediate, followUp) => {
    const analysis = new MessageAnalyzer().analyze(text);
    const at = companion();
    applyImmediateReaction(analysis, at);
    expect(at.protectEmotionalContext).toHaveBeenCalledWith(ms);
    expect(at[immediate[0]]).toHaveBeenCalledWith(immediate[1], { force: true });
    const after = companion();
    applyFollowUpReaction(analysis, after);
    expect(after[followUp[0]]).toHaveBeenCalledWith(followUp[1], { force: true });
    expect(after.protectEmotionalContext).not.toHaveBeenCalled();
  });

  it("the crisis text gives the French emergency numbers", () => {
    for (const number of ["112", "3114", "119", "3018"]) expect(crisisMessage()).toContain(`le ${number}`);
  });
});
