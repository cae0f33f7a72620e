import { describe, expect, it } from "vitest";
import { compareVersions, describeMicrophoneError, errorMessage, isUnauthenticated } from "../../src/shell/errors";
import { platformText } from "../../src/shell/session";

describe("errorMessage", () => {
  it.each([
    ["UNAUTHENTICATED", "Cet appareil n’est plus connecté. Veuillez le réassocier."],
    [new Error("OFFLINE"), "Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez."],
    ["TIMEOUT", "Reveri met trop de temps à répondre. Réessayez dans un instant."],
    ["Adresse du serveur invalide.", "Adresse du serveur invalide."],
    [new Error("Coffre sécurisé inaccessible : verrouillé"), "Coffre sécurisé inaccessible : verrouillé"],
    [404, "404"],
    ["constructor", "constructor"],
    ["unauthenticated", "unauthenticated"],
  ])("%o → %s", (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});

describe("isUnauthenticated", () => {
  it.each([
    ["UNAUTHENTICATED", true],
    [new Error("UNAUTHENTICATED"), true],
    [" UNAUTHENTICATED", false],
    ["OFFLINE", false],
    [new Error("OFFLINE"), false],
    [null, false],
    [undefined, false],
    [{ toString: (): string => "UNAUTHENTICATED" }, false],
  ])("%o → %s", (error, expected) => {
    expect(isUnauthenticated(error)).toBe(expected);
  });
});

describe("describeMicrophoneError", () => {
  const named = (name: string, message = "") => Object.assign(new Error(message), { name });
  it.each([
    [new DOMException("x", "NotAllowedError"), "accès refusé — autorise l’accès au micro dans les réglages de son ou de confidentialité du système"],
    [new DOMException("x", "NotFoundError"), "aucun micro détecté"],
    [named("NotReadableError"), "micro déjà utilisé par une autre application"],
    [named("SecurityError"), "contexte non sécurisé"],
    [named("AbortError", "arrêté"), "AbortError : arrêté"],
    [named("", "sans nom"), "erreur : sans nom"],
    ["NotAllowedError", "erreur inconnue"],
    [{ name: "NotFoundError" }, "erreur inconnue"],
  ])("%o → %s", (error, text) => {
    expect(describeMicrophoneError(error)).toBe(text);
  });
});

describe("compareVersions", () => {
  it.each([
    ["1.10", "1.9", 1],
    ["1.9", "1.10", -1],
    ["1.2", "1.2.0", 0],
    ["1.3.9", "1.4.0", -1],
    ["2", "1.99.99", 1],
    ["1.2-beta", "1.2", 0],
    ["1.x.3", "1.0.3", 0],
    ["v2", "0", 0],
    ["1.2.3rc1", "1.2.3", 0],
    ["", "0.0", 0],
  ])("%s vs %s has the sign %d", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe("the platform the heartbeat reports", () => {
  it.each([
    ["Linux x86_64", "Linux x86_64"],
    ["", "Linux"],
    ["   ", "Linux"],
    [undefined, "Linux"],
  ])("%o → %s", (platform, text) => {
    expect(platformText(platform)).toBe(text);
  });
});
