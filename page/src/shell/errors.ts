// The wording of failures for the user.
import { platformWording } from "./wording";

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error && typeof error.message === "string") return error.message;
  return String(error);
}

const WORDING: Record<string, string> = {
  UNAUTHENTICATED: "Cet appareil n’est plus connecté. Veuillez le réassocier.",
  OFFLINE:
    "Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez.",
  TIMEOUT: "Reveri met trop de temps à répondre. Réessayez dans un instant.",
};

/** The text shown to the user for a failure; the host's own French sentences pass through unchanged. */
export function errorMessage(error: unknown): string {
  const text = errorText(error);
  return Object.hasOwn(WORDING, text) ? WORDING[text] : text;
}

/** True when the device token is no longer accepted. */
export function isUnauthenticated(error: unknown): boolean {
  const text =
    typeof error === "string"
      ? error
      : error instanceof Error || (error && typeof error === "object" && "message" in error)
        ? errorText(error)
        : "";
  return text === "UNAUTHENTICATED";
}

/** The server's answer for something that no longer exists (removed from another device, say). */
export const NOT_FOUND_TEXT = "Ressource introuvable.";

export const isNotFound = (error: unknown): boolean => errorText(error) === NOT_FOUND_TEXT;

const MICROPHONE: Record<string, string> = {
  NotFoundError: "aucun micro détecté",
  NotReadableError: "micro déjà utilisé par une autre application",
  SecurityError: "contexte non sécurisé",
};

function isErrorObject(error: unknown): error is { name?: unknown; message?: unknown } {
  return error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException);
}

export function describeMicrophoneError(error: unknown): string {
  if (!isErrorObject(error)) return "erreur inconnue";
  const name = typeof error.name === "string" ? error.name : "";
  if (name === "NotAllowedError") return platformWording().microphoneDenied;
  if (Object.hasOwn(MICROPHONE, name)) return MICROPHONE[name];
  const message = typeof error.message === "string" ? error.message : "";
  return `${name || "erreur"} : ${message}`;
}

/** Compares dotted versions piece by piece; negative when a is older than b. */
export function compareVersions(a: string, b: string): number {
  const pieces = (v: string) => v.split(".").map((p) => {
    const digits = /^\d+/.exec(p);
    return digits ? Number.parseInt(digits[0], 10) : 0;
  });
  const left = pieces(a);
  const right = pieces(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff !== 0) return diff;
  }
  return 0;
}
