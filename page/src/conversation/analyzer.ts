// Reads a user message for feelings before it leaves the page: what the
// companion plays at once and after the reply, how long it stays in that
// register, what the server's assistant is told, and whether the emergency
// numbers must be shown. French pattern matching on a folded text, and for
// the emergency numbers the crisis guard (crisis-guard.ts).

import { mentionsCrisis } from "./crisis-guard";
import { normalizeText } from "./folding";

export { normalizeText };

export type Emotion = "neutral" | "joy" | "sadness" | "anxiety" | "anger" | "fear" | "surprise" | "crisis";
export type Intensity = "light" | "medium" | "strong";
export type SupportLevel = "ordinary" | "distress" | "danger";
export type DialogueStage = "none" | "invite" | "support" | "listen" | "urgent";
export type Reaction = "work" | "review" | "surprised" | "joy" | "sad" | "idle" | "worried" | "affection";

export interface EmotionAnalysis {
  emotion: Emotion;
  intensity: Intensity;
  supportLevel: SupportLevel;
  dialogueStage: DialogueStage;
  cause: string | null;
  immediateAction: Reaction;
  followUpAction: Reaction;
  protectionMs: number;
}

interface Remembered {
  emotion: Emotion;
  level: SupportLevel;
  stage: DialogueStage;
  cause: string | null;
  updatedAt: number;
}

export const CRISIS_MESSAGE =
  "Si tu es en danger ou si tu penses à te faire du mal, appelle tout de suite le 112 (urgences) ou le 3114 (prévention du suicide, gratuit, 24 h/24, en France). Si tu as moins de 18 ans et que quelqu’un te fait du mal, appelle le 119 ; en cas de harcèlement en ligne, le 3018 (gratuits). Tu n’es pas seul·e : parle aussi à une personne de confiance près de toi.";

export function crisisMessage(): string {
  return CRISIS_MESSAGE;
}

export const MEMORY_MS = 30 * 60 * 1000;
const NEGATION_WINDOW = 28;

const STRONG = /\b(?:tres|vraiment|tellement|extremement|horriblement|terriblement|completement|totalement|au bout|a bout)\b/;
const LIGHT = /\b(?:un peu|legerement|plutot|pas trop)\b/;
const NEGATION = /\b(?:ne|n|pas|plus|jamais|aucunement)\b/;

export function intensityOf(normalized: string): Intensity {
  if (STRONG.test(normalized)) return "strong";
  if (LIGHT.test(normalized)) return "light";
  return "medium";
}

/** True when the pattern's first match is not preceded, within 28 characters, by a negation word. */
export function matchesUnnegated(pattern: RegExp, normalized: string): boolean {
  const match = pattern.exec(normalized);
  if (!match) return false;
  const before = normalized.slice(Math.max(0, match.index - NEGATION_WINDOW), match.index);
  return !NEGATION.test(before);
}

const DISTRESS: readonly RegExp[] = [
  /\b(?:je veux disparaitre|je me deteste|je ne vaux rien|je suis un fardeau|une charge pour (?:tout le monde|les autres)|plus la force)\b/,
  /\b(?:tous les jours|depuis des semaines|depuis des mois|je n en peux plus|je ne supporte plus|personne ne m aime|je suis seul(?:e)? au monde)\b/,
  /\b(?:harcele(?:e|ment)?|humiliee?|frappee?|violence|menacee?|maltraitee?|chantage)\b/,
  /\b(?:je n arrive plus a dormir|je n arrive plus a manger|je ne sors plus|je m isole)\b/,
];

const CAUSES: readonly (readonly [string, RegExp])[] = [
  ["une rupture amoureuse", /\b(?:petit ami|petite amie|copain|copine|m a quittee?|rupture|separee?|largu\w*|plaqu\w*)\b/],
  ["une dispute", /\b(?:dispute|disputee?|fachee?|engueulee?|conflit)\b/],
  ["une difficulté à l’école", /\b(?:mauvaise note|note catastrophique|controle rate|examen rate|bulletin|redouble(?:r|e)?|renvoye(?:e)?|mon prof|a l ecole|au college|au lycee)\b/],
  ["une amitié difficile", /\b(?:mon ami|mon amie|meilleur ami|meilleure amie|plus d amis|trahi(?:e)?)\b/],
  ["des tensions familiales", /\b(?:mes parents|ma mere|mon pere|ma famille|a la maison)\b/],
  ["de la solitude", /\b(?:seul(?:e)?|solitude|personne avec qui parler)\b/],
  ["du harcèlement", /\b(?:harcele(?:e|ment)?|moquerie|intimidation)\b/],
  ["un deuil ou une perte", /\b(?:deces|mort de|perdu quelqu un|deuil)\b/],
];

type OrdinaryEmotion = "sadness" | "anxiety" | "fear" | "anger" | "joy" | "surprise";

const FAMILIES: readonly (readonly [OrdinaryEmotion, readonly RegExp[]])[] = [
  ["sadness", [
    /\b(?:je suis|je me sens) (?:(?:tres|vraiment|tellement|un peu) )*(?:triste|malheureu(?:x|se)|deprimee?|abattu(?:e)?)\b/,
    /\b(?:ca|cela) (?:ne )?va pas\b/,
    /\b(?:moral a zero|coup de blues|envie de pleurer|je pleure|journee difficile)\b/,
    /\b(?:pas le moral|le moral dans les chaussettes|ca va pas fort|ca ne va pas fort)\b/,
    /\bje me suis fait (?:larguer|plaquer|jeter)\b/,
    /\b(?:m a|ma|il m a|elle m a) (?:quitte\w*|largu\w*|plaque\w*)\b/,
    /\b(?:on a rompu|j ai rompu|rupture difficile)\b/,
    /\b(?:j ai eu|j ai) (?:une )?mauvaise note\b/,
    /\bje me sens (?:(?:tres|vraiment|tellement|si|un peu) )*seul(?:e)?\b/,
  ]],
  ["anxiety", [
    /\b(?:je suis|je me sens) (?:(?:tres|vraiment|tellement|un peu) )*(?:anxieu(?:x|se)|angoissee?|stressee?|inquiet(?:e)?)\b/,
    /\b(?:crise d angoisse|je panique|ca m angoisse|je m inquiete)\b/,
  ]],
  ["fear", [
    /\b(?:j ai|je ressens de la) peur\b/,
    /\b(?:je suis|je me sens) (?:(?:tres|vraiment|tellement) )*(?:effrayee?|terrifiee?)\b/,
    /\b(?:ca me fait peur|j ai la trouille)\b/,
  ]],
  ["anger", [
    /\b(?:je suis|je me sens) (?:(?:tres|vraiment|tellement) )*(?:en colere|furieu(?:x|se)|enervee?|agacee?)\b/,
    /\b(?:ca m enerve|j en ai marre|ras le bol)\b/,
  ]],
  ["joy", [
    /\b(?:je suis|je me sens) (?:(?:tres|vraiment|tellement) )*(?:heureu(?:x|se)|content(?:e)?|joyeu(?:x|se)|ravi(?:e)?)\b/,
    /\b(?:bonne nouvelle|je suis aux anges|trop bien|genial|super nouvelle)\b/,
  ]],
  ["surprise", [
    /\b(?:je suis|je reste) (?:(?:tres|vraiment|tellement) )*(?:surpris(?:e)?|stupefait(?:e)?|etonne(?:e)?)\b/,
    /\b(?:incroyable|je ne m y attendais pas|quelle surprise)\b/,
  ]],
];

export const REACTIONS: Record<Emotion, { immediate: Reaction; followUp: Reaction; baseMs: number }> = {
  neutral: { immediate: "work", followUp: "review", baseMs: 0 },
  joy: { immediate: "surprised", followUp: "joy", baseMs: 7000 },
  sadness: { immediate: "sad", followUp: "idle", baseMs: 24000 },
  anxiety: { immediate: "worried", followUp: "affection", baseMs: 28000 },
  anger: { immediate: "worried", followUp: "idle", baseMs: 20000 },
  fear: { immediate: "worried", followUp: "affection", baseMs: 30000 },
  surprise: { immediate: "surprised", followUp: "idle", baseMs: 6000 },
  crisis: { immediate: "worried", followUp: "affection", baseMs: 60000 },
};

const INTENSITY_SCALE: Record<Intensity, number> = { light: 0.75, medium: 1, strong: 1.5 };

const LISTENED: ReadonlySet<Emotion> = new Set(["sadness", "anxiety", "fear", "anger"]);
const DISTRESS_CARRIED: ReadonlySet<Emotion> = new Set(["sadness", "anxiety", "fear"]);

function result(
  emotion: Emotion, intensity: Intensity, supportLevel: SupportLevel, dialogueStage: DialogueStage, cause: string | null,
): EmotionAnalysis {
  const reaction = REACTIONS[emotion];
  return {
    emotion, intensity, supportLevel, dialogueStage, cause,
    immediateAction: reaction.immediate,
    followUpAction: reaction.followUp,
    protectionMs: Math.round(reaction.baseMs * INTENSITY_SCALE[intensity]),
  };
}

export class MessageAnalyzer {
  private state: Remembered | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  analyze(text: string): EmotionAnalysis {
    const t = normalizeText(text);
    const intensity = intensityOf(t);
    const now = this.now();
    if (this.state && now - this.state.updatedAt > MEMORY_MS) this.state = null;

    if (mentionsCrisis(text)) {
      this.state = { emotion: "crisis", level: "danger", stage: "urgent", cause: null, updatedAt: now };
      return result("crisis", "strong", "danger", "urgent", null);
    }

    const cause = CAUSES.find(([, pattern]) => pattern.test(t))?.[0] ?? this.state?.cause ?? null;

    if (DISTRESS.some((pattern) => matchesUnnegated(pattern, t))) {
      const remembered = this.state?.emotion;
      const emotion = remembered && DISTRESS_CARRIED.has(remembered) ? remembered : "sadness";
      this.state = { emotion, level: "distress", stage: "support", cause, updatedAt: now };
      return result(emotion, intensity === "light" ? "medium" : intensity, "distress", "support", cause);
    }

    for (const [emotion, patterns] of FAMILIES) {
      if (!patterns.some((pattern) => matchesUnnegated(pattern, t))) continue;
      const stage: DialogueStage = emotion === "joy" || emotion === "surprise" ? "none" : "invite";
      this.state = { emotion, level: "ordinary", stage, cause, updatedAt: now };
      return result(emotion, intensity, "ordinary", stage, cause);
    }

    if (this.state && LISTENED.has(this.state.emotion)) {
      this.state = { ...this.state, stage: "listen", cause, updatedAt: now };
      return result(this.state.emotion, intensity, this.state.level, "listen", cause);
    }

    return result("neutral", "medium", "ordinary", "none", null);
  }
}

/** The part of the controller the reactions use. */
export interface ReactingCompanion {
  protectEmotionalContext(ms: number): void;
  perform(action: string, options?: { force?: boolean }): boolean;
  express(emotion: string, options?: { force?: boolean }): boolean;
}

const EXPRESSED_AT_ONCE: ReadonlySet<Reaction> = new Set(["joy", "sad", "worried", "surprised"]);
const EXPRESSED_AFTER: ReadonlySet<Reaction> = new Set(["joy", "affection"]);

export function applyImmediateReaction(analysis: EmotionAnalysis, companion: ReactingCompanion): void {
  companion.protectEmotionalContext(analysis.protectionMs);
  const action = analysis.immediateAction;
  if (EXPRESSED_AT_ONCE.has(action)) companion.express(action, { force: true });
  else companion.perform(action, { force: true });
}

export function applyFollowUpReaction(analysis: EmotionAnalysis, companion: ReactingCompanion): void {
  const action = analysis.followUpAction;
  if (EXPRESSED_AFTER.has(action)) companion.express(action, { force: true });
  else companion.perform(action, { force: true });
}

/** The emotion record sent with the message. */
export function emotionReport(analysis: EmotionAnalysis) {
  return {
    emotion: analysis.emotion,
    intensity: analysis.intensity,
    support_level: analysis.supportLevel,
    dialogue_stage: analysis.dialogueStage,
    cause: analysis.cause,
  };
}
