// Crisis wording, read from the lexicon shared with the reference server
// (lexicon/crisis-lexicon.json). The server runs the same steps on the same
// file, so both sides show the emergency numbers for the same messages.
//
// Emoji are named first (the folding would drop them). Input of the folding
// steps is then the analyser's folded text (lower case, no accents, a–z 0–9 and
// hyphens between single spaces). The original crisis patterns run on it as
// they are; the families run on a further folding that undoes the ways
// children write: elisions and glued pronouns expanded, repeated letters
// collapsed, SMS spellings replaced, hyperbole and accidents masked.

import lexicon from "../../../lexicon/crisis-lexicon.json";
import { normalizeText } from "./folding";

interface Lexicon {
  words: Record<string, string>;
  tokenRules: string[][];
  emoji: Record<string, string>;
  written: string[];
  exclusions: string[];
  families: { name: string; patterns: string[] }[];
}

const data = lexicon as Lexicon;

const WORDS = new Map(Object.entries(data.words));
const TOKEN_RULES = data.tokenRules.map(([pattern = "", replacement = ""]) => [new RegExp(pattern), replacement] as const);
const EMOJI = new Map(Object.entries(data.emoji).map(([symbol, word]) => [symbol.codePointAt(0) ?? 0, word]));
const PICTOGRAPH = /\p{Extended_Pictographic}/u;
// Every emoji and pictograph lies above U+00A8 (© and ® are the first).
const MAYBE_EMOJI = /[^\u0000-\u00a8]/;
const WRITTEN = data.written.map((source) => new RegExp(source));
const EXCLUSIONS = data.exclusions.map((source) => new RegExp(source, "g"));
const FAMILIES = data.families.map((family) => ({
  name: family.name,
  patterns: family.patterns.map((source) => new RegExp(source)),
}));

/** A run of the same letter counts once: « mouriiir », « apeller » and « apeler » read alike. */
function collapseRepeats(word: string): string {
  return word.replace(/([a-z])\1+/g, "$1");
}

function expandWord(word: string): string {
  const known = WORDS.get(word);
  if (known !== undefined) return known;
  for (const [pattern, replacement] of TOKEN_RULES) {
    if (!pattern.test(word)) continue;
    // A rule splits off a pronoun; what it leaves may itself be a known spelling (« jve » → « je ve » → « je veux »).
    return word.replace(pattern, replacement).split(" ").map((part) => WORDS.get(part) ?? part).join(" ");
  }
  return word;
}

/** Joiners, variation selectors and skin tones only dress the emoji before them. */
function dressesEmoji(code: number): boolean {
  return code === 0x200d || code === 0xfe0e || code === 0xfe0f || (code >= 0x1f3fb && code <= 0x1f3ff);
}

/** Emoji replaced by the words they stand for (💀 → « mort »); other pictographs become « emoji ». */
export function nameEmoji(text: string): string {
  // Most messages hold no emoji: one look at the whole text spares the walk through it.
  if (!MAYBE_EMOJI.test(text)) return text;
  let out = "";
  for (const symbol of text) {
    const code = symbol.codePointAt(0) ?? 0;
    if (dressesEmoji(code)) continue;
    const word = EMOJI.get(code);
    if (word !== undefined) out += ` ${word} `;
    else if (PICTOGRAPH.test(symbol)) out += " emoji ";
    else out += symbol;
  }
  return out;
}

/** The folded text the families read, before masking. */
export function crisisFold(normalized: string): string {
  return normalized
    .split(/[\s-]+/)
    .filter((word) => word !== "")
    .map((word) => expandWord(collapseRepeats(word)))
    .join(" ");
}

/** What the crisis guard reads of a message: the lexicon's family (`written` for an original pattern, or null) and the words the classifier reads. */
export function readCrisis(text: string): { family: string | null; words: string[] } {
  const normalized = normalizeText(nameEmoji(text));
  const folded = crisisFold(normalized);
  const words = wordsOf(folded);
  if (WRITTEN.some((pattern) => pattern.test(normalized))) return { family: "written", words };
  const masked = EXCLUSIONS.reduce((part, pattern) => part.replace(pattern, " . "), folded);
  if (WRITTEN.some((pattern) => pattern.test(masked))) return { family: "written", words };
  return { family: FAMILIES.find((family) => family.patterns.some((pattern) => pattern.test(masked)))?.name ?? null, words };
}

function wordsOf(folded: string): string[] {
  return folded.split(" ").filter((word) => word !== "");
}

/** The words the classifier reads: emoji named, folded, expanded (without running the patterns). */
export function crisisWords(text: string): string[] {
  return wordsOf(crisisFold(normalizeText(nameEmoji(text))));
}

/** The lexicon family that recognises the message as a crisis, or null. `written` when an original pattern does. */
export function lexiconFamily(text: string): string | null {
  return readCrisis(text).family;
}
