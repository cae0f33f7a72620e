// Friend codes: what the user types, how a shown code reads, and its countdown.

export const FRIEND_CODE_LENGTH = 6;
export const FRIEND_CODE_TOO_SHORT = "Le code fait 6 caractères : demande à ton ami·e de te le montrer.";

/** The code as the server wants it (ASCII letters and digits, upper case), or null when too short to send. */
export function normalizeFriendCode(typed: string): string | null {
  const code = typed.replace(/[^A-Za-z0-9]/g, "").toUpperCase();
  return code.length >= FRIEND_CODE_LENGTH ? code : null;
}

/** « K7P 2QX »: easier to read aloud in two halves. */
export function displayedCode(code: string): string {
  return `${code.slice(0, 3)} ${code.slice(3)}`;
}

/** Whole seconds left before `expiresAt`; 0 once past (or when the date cannot be read). */
export function secondsLeft(expiresAt: string, now: number): number {
  const expiry = Date.parse(expiresAt);
  if (!Number.isFinite(expiry)) return 0;
  return Math.max(0, Math.round((expiry - now) / 1000));
}

export function countdownLine(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = String(seconds % 60).padStart(2, "0");
  return `Ton ami·e le tape dans « Mes amis ». Encore ${minutes}:${rest}.`;
}
