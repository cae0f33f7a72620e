// The shell's own words to the user, spoken as the companion.

/** The server no longer accepts this computer's device token. */
export const REVOKED_TEXT =
  "Cet ordinateur a été retiré du compte. Pour qu’on se retrouve, demande un nouveau code sur le tableau de bord des parents.";

/** Said once, the first time the companion is hidden from its menu: how to bring it back. */
export function hideHintText(shortcut: boolean): string {
  return shortcut
    ? "Je me cache ! Pour me faire revenir : Ctrl+Maj+Espace, ou relance Reveri."
    : "Je me cache ! Pour me faire revenir, relance Reveri.";
}
