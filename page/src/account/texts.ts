// Texts of the memories and friends panels that depend on values.
import type { Friend } from "../shell/api";

export const MEMORIES_TITLE = "Mémoire du compagnon";

/** The candidates badge, the dot on ⚙ and the memories button's title for `n` pending suggestions. */
export function candidateBadges(n: number): { badge: string | null; dot: boolean; title: string } {
  return n > 0
    ? { badge: `${n} à confirmer`, dot: true, title: `Mémoire — ${n} à confirmer` }
    : { badge: null, dot: false, title: MEMORIES_TITLE };
}

export function useCountText(useCount: unknown): string | null {
  return typeof useCount === "number" && useCount > 0 ? `Utilisé ${useCount}×` : null;
}

export const noMemoriesText = (name: string): string =>
  `Aucun souvenir pour l’instant. Dis à ${name} « retiens que… » ou ajoute-en un.`;

export const forgetQuestion = (name: string): string => `Oublier ce souvenir ? ${name} ne s’en servira plus.`;

export const NO_FRIENDS =
  "Pas encore d’amis. Quand tu es avec un·e ami·e qui a Reveri : l’un affiche son code, l’autre le tape ici. Personne ne peut t’ajouter à distance.";

/** A friend action found the friendship gone (removed on another device, by us or by them). */
export const friendGoneText = (name: string): string =>
  `${name} ne fait plus partie de tes amis : cette amitié a été retirée depuis un autre appareil.`;

/** « Ruzo · niv. 3 · 🔥 4 » under a friend's name. */
export function friendLine(friend: Friend): string {
  const { name, level, streak } = friend.companion;
  const line = `${name} · niv. ${level}`;
  return typeof streak === "number" && streak > 0 ? `${line} · 🔥 ${streak}` : line;
}
