import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoriesPanel } from "../../src/account/memories";
import type { Memory, MemoryCandidate } from "../../src/shell/api";
import { loadPage } from "./chat-fixture";

// The account's memories and suggestions on the server side, changed by the panel's calls.
function server() {
  const memories: Memory[] = [
    { uuid: "m1", content: "J’ai un chat qui s’appelle Pixel", pinned: true, use_count: 3 },
    { uuid: "m2", content: "Je joue du violon", pinned: false, use_count: 0 },
  ];
  const candidates: MemoryCandidate[] = [{ uuid: "c1", content: "Tu aimes les crêpes" }];
  const calls: string[] = [];
  let failWith: string | null = null;
  const api = vi.fn(async (method: string, path: string, body?: unknown) => {
    calls.push(`${method} ${path}${body ? ` ${JSON.stringify(body)}` : ""}`);
    await Promise.resolve();
    if (failWith && !(method === "GET")) throw failWith;
    const id = path.split("/")[4];
    if (method === "GET" && path === "/api/v1/memories?per_page=100") return memories.map((m) => ({ ...m }));
    if (method === "GET" && path === "/api/v1/memory-candidates") return candidates.map((c) => ({ ...c }));
    if (method === "POST" && path.endsWith("/confirm")) {
      const [c] = candidates.splice(candidates.findIndex((x) => x.uuid === id), 1);
      memories.push({ uuid: "m3", content: c.content, pinned: false, use_count: 0 });
      return null;
    }
    if (method === "DELETE" && path.startsWith("/api/v1/memory-candidates/")) {
      candidates.splice(candidates.findIndex((x) => x.uuid === id), 1);
      return null;
    }
    if (method === "PATCH") memories.find((m) => m.uuid === id)!.content = (body as { content: string }).content;
    if (method === "POST" && path === "/api/v1/memories") memories.push({ uuid: "m9", content: (body as { content: string }).content, pinned: false, use_count: 0 });
    if (method === "DELETE" && path.endsWith("/pin")) memories.find((m) => m.uuid === id)!.pinned = false;
    else if (method === "POST" && path.endsWith("/pin")) memories.find((m) => m.uuid === id)!.pinned = true;
    else if (method === "DELETE") memories.splice(memories.findIndex((m) => m.uuid === id), 1);
    return null;
  });
  return { memories, candidates, calls, api, fail: (text: string | null) => (failWith = text) };
}

function setup({ reachable = true } = {}) {
  loadPage();
  const account = server();
  const showPairing = vi.fn();
  const panel = new MemoriesPanel({
    document, api: account.api, isPaired: () => true, showPairing, companionName: () => "Ruzo", memoriesReachable: () => reachable,
  });
  panel.wire();
  const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
  const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
  const settle = () => vi.waitFor(() => expect(account.api.mock.results.every((r) => r.type !== "incomplete")).toBe(true));
  const click = async (selector: string, index = 0) => {
    document.querySelectorAll<HTMLElement>(selector)[index].click();
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
  };
  const badges = () => ({
    badge: $("#memory-badge").hidden ? null : $("#memory-badge").textContent,
    dot: !$("#settings-badge").hidden,
    title: $("#open-memories").title,
  });
  return { panel, account, showPairing, $, texts, click, badges };
}

beforeEach(() => document.body.replaceChildren());

describe("the list", () => {
  it("draws each memory with its pin, use count and actions", async () => {
    const s = setup();
    await s.panel.reload();
    const cards = [...document.querySelectorAll(".memory-card")];
    expect(cards.map((c) => c.className)).toEqual(["memory-card is-pinned", "memory-card"]);
    expect(s.texts(".memory-card__meta")).toEqual(["📌 ÉpingléUtilisé 3×", ""]);
    expect([...cards[0].querySelectorAll(".memory-card__actions button")].map((b) => [b.textContent, b.getAttribute("aria-label"), b.getAttribute("title")]))
      .toEqual([["📍", "Désépingler", "Désépingler"], ["✎", "Modifier", "Modifier"], ["🗑", "Oublier", "Oublier"]]);
    expect(cards[1].querySelector(".memory-card__actions button")!.getAttribute("aria-label")).toBe("Épingler");
  });

  it("with no memory, says how to add one, naming the companion", async () => {
    const s = setup();
    s.account.memories.length = 0;
    await s.panel.reload();
    expect(s.texts("#memory-list > *")).toEqual(["Aucun souvenir pour l’instant. Dis à Ruzo « retiens que… » ou ajoute-en un."]);
  });

  it("keeps server text as text", async () => {
    const s = setup();
    s.account.memories.splice(0, 2, { uuid: "m1", content: "<img src=x onerror=alert(1)>", pinned: false, use_count: 0 });
    s.account.candidates.splice(0, 1, { uuid: "c1", content: "<b>gras</b>" });
    await s.panel.reload();
    expect(document.querySelector("#memory-list img, #memory-candidates b")).toBeNull();
    expect(s.$(".memory-card__content").textContent).toBe("<img src=x onerror=alert(1)>");
    expect(s.$(".candidate-card__q strong").textContent).toBe("« <b>gras</b> »");
  });

  it("pins and unpins, then reloads", async () => {
    const s = setup();
    await s.panel.reload();
    await s.click(".memory-card__actions button", 3);
    expect(s.account.calls).toContain("POST /api/v1/memories/m2/pin");
    expect([...document.querySelectorAll(".memory-card")].map((c) => c.className)).toEqual(["memory-card is-pinned", "memory-card is-pinned"]);
    await s.click(".memory-card__actions button", 0);
    expect(s.account.calls).toContain("DELETE /api/v1/memories/m1/pin");
  });
});

describe("edit and forget modes", () => {
  it("saves a trimmed edit; only spaces do nothing and stay in edit mode", async () => {
    const s = setup();
    await s.panel.reload();
    await s.click('.memory-card [aria-label="Modifier"]', 1);
    const area = s.$<HTMLTextAreaElement>(".memory-card__edit textarea");
    expect([area.value, document.activeElement === area, area.maxLength, Number(area.rows)]).toEqual(["Je joue du violon", true, 2000, 3]);
    area.value = "   ";
    await s.click(".memory-card__edit-actions .primary");
    expect(s.account.calls.filter((c) => c.startsWith("PATCH"))).toEqual([]);
    expect(document.querySelector(".memory-card__edit textarea")).toBe(area);

    area.value = "  Je joue du violoncelle ";
    await s.click(".memory-card__edit-actions .primary");
    expect(s.account.calls).toContain('PATCH /api/v1/memories/m2 {"content":"Je joue du violoncelle"}');
    expect(s.texts(".memory-card__content")).toEqual(["J’ai un chat qui s’appelle Pixel", "Je joue du violoncelle"]);
    expect(document.querySelector(".memory-card__edit")).toBeNull();
  });

  it("Escape or « Annuler » leaves edit mode without a change", async () => {
    const s = setup();
    await s.panel.reload();
    await s.click('.memory-card [aria-label="Modifier"]');
    s.$(".memory-card__edit textarea").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await vi.waitFor(() => expect(document.querySelector(".memory-card__edit")).toBeNull());
    await s.click('.memory-card [aria-label="Modifier"]');
    await s.click(".memory-card__edit-actions button", 1);
    expect(document.querySelector(".memory-card__edit")).toBeNull();
    expect(s.account.calls.filter((c) => !c.startsWith("GET"))).toEqual([]);
  });

  it("forgets after the question, naming the companion", async () => {
    const s = setup();
    await s.panel.reload();
    await s.click('.memory-card [aria-label="Oublier"]');
    expect(s.$(".memory-card__edit p").textContent).toBe("Oublier ce souvenir ? Ruzo ne s’en servira plus.");
    expect(s.texts(".memory-card__edit-actions button")).toEqual(["Oublier", "Annuler"]);
    await s.click(".memory-card__edit-actions .primary");
    expect(s.account.calls).toContain("DELETE /api/v1/memories/m1");
    expect(s.texts(".memory-card__content")).toEqual(["Je joue du violon"]);
  });
});

describe("suggestions", () => {
  it("one pending: the dot on ⚙ and « 1 à confirmer »; confirming moves it into the list", async () => {
    const s = setup();
    await s.panel.refreshCandidates();
    expect(s.badges()).toEqual({ badge: "1 à confirmer", dot: true, title: "Mémoire — 1 à confirmer" });
    expect(s.texts(".candidate-card__q")).toEqual(["Ruzo propose de retenir : « Tu aimes les crêpes » — tu confirmes ?"]);
    await s.click(".candidate-card__actions .primary");
    expect(s.account.calls).toContain("POST /api/v1/memory-candidates/c1/confirm");
    expect(document.querySelectorAll(".candidate-card")).toHaveLength(0);
    expect(s.$("#memory-candidates").hidden).toBe(true);
    expect(s.texts(".memory-card__content")).toContain("Tu aimes les crêpes");
    expect(s.badges()).toEqual({ badge: null, dot: false, title: "Mémoire du compagnon" });
  });

  it("« Non merci » dismisses it and the badges go", async () => {
    const s = setup();
    await s.panel.reload();
    await s.click(".candidate-card__actions button", 1);
    expect(s.account.calls).toContain("DELETE /api/v1/memory-candidates/c1");
    expect(s.badges()).toEqual({ badge: null, dot: false, title: "Mémoire du compagnon" });
    expect(s.$("#memory-badge").textContent).toBe("");
  });

  it("where the settings level hides the memories button, no dot on ⚙ leads to it", async () => {
    const s = setup({ reachable: false });
    await s.panel.refreshCandidates();
    expect(s.badges()).toEqual({ badge: "1 à confirmer", dot: false, title: "Mémoire — 1 à confirmer" });
  });

  it("the pairing screen forgets the account's suggestions: no badge or dot is left for the next one", async () => {
    const s = setup();
    await s.panel.reload();
    s.panel.forgetAccount();
    expect(s.badges()).toEqual({ badge: null, dot: false, title: "Mémoire du compagnon" });
    expect(document.querySelectorAll(".candidate-card, .memory-card")).toHaveLength(0);
  });

  it("a failed background refresh keeps the badges as they were", async () => {
    const s = setup();
    await s.panel.refreshCandidates();
    s.account.api.mockRejectedValueOnce("OFFLINE");
    await s.panel.refreshCandidates();
    expect(s.badges().badge).toBe("1 à confirmer");
    expect(s.$("#memory-status").hidden).toBe(true);
  });
});

describe("the new memory form", () => {
  it("sends the trimmed text, then hides and empties the form; « Annuler » just hides it", async () => {
    const s = setup();
    s.$("#new-memory").click();
    expect([s.$("#memory-form").hidden, document.activeElement?.id]).toEqual([false, "memory-input"]);
    s.$<HTMLTextAreaElement>("#memory-input").value = "  ";
    s.$("#memory-form").dispatchEvent(new Event("submit", { cancelable: true }));
    s.$<HTMLTextAreaElement>("#memory-input").value = " Mon anniversaire est le 3 mai ";
    s.$("#memory-form").dispatchEvent(new Event("submit", { cancelable: true }));
    await vi.waitFor(() => expect(s.$("#memory-form").hidden).toBe(true));
    expect(s.account.calls.filter((c) => c.startsWith("POST"))).toEqual(['POST /api/v1/memories {"content":"Mon anniversaire est le 3 mai"}']);
    expect(s.$<HTMLTextAreaElement>("#memory-input").value).toBe("");
    await vi.waitFor(() => expect(s.texts(".memory-card__content")).toContain("Mon anniversaire est le 3 mai"));

    s.$("#new-memory").click();
    s.$<HTMLTextAreaElement>("#memory-input").value = "brouillon";
    s.$("#memory-cancel").click();
    expect([s.$("#memory-form").hidden, s.$<HTMLTextAreaElement>("#memory-input").value]).toEqual([true, ""]);
  });
});

describe("one request per action", () => {
  const memoryStatus = () => (document.getElementById("memory-status")!.hidden ? null : document.getElementById("memory-status")!.textContent);
  it.each([
    ["a new memory submitted twice is stored once", async (s: ReturnType<typeof setup>) => {
      s.$("#new-memory").click();
      s.$<HTMLTextAreaElement>("#memory-input").value = "Mon chat s’appelle Pixel";
      s.$("#memory-form").dispatchEvent(new Event("submit", { cancelable: true }));
      s.$("#memory-form").dispatchEvent(new Event("submit", { cancelable: true }));
    }, "POST /api/v1/memories"],
    ["« Oublier » double-clicked deletes once", async (s: ReturnType<typeof setup>) => {
      await s.click('.memory-card [aria-label="Oublier"]');
      s.$(".memory-card__edit-actions .primary").click();
      s.$(".memory-card__edit-actions .primary").click();
    }, "DELETE /api/v1/memories/m1"],
    ["a pin double-clicked is sent once", async (s: ReturnType<typeof setup>) => {
      s.$('.memory-card [aria-label="Épingler"]').click();
      s.$('.memory-card [aria-label="Épingler"]').click();
    }, "POST /api/v1/memories/m2/pin"],
  ])("%s", async (_, act, request) => {
    const s = setup();
    await s.panel.reload();
    await act(s);
    await vi.waitFor(() => expect(s.account.calls.filter((c) => c.startsWith("GET /api/v1/memories")).length).toBeGreaterThan(1));
    await vi.waitFor(() => expect(s.account.api.mock.results.every((r) => r.type !== "incomplete")).toBe(true));
    expect(s.account.calls.filter((c) => c.startsWith(request))).toHaveLength(1);
    expect(memoryStatus()).toBeNull();
  });
});

describe("Escape in the new memory field", () => {
  it.each([
    ["with text, it is kept from the panel's close", "Mon chat s’appelle Pixel", true],
    ["with spaces only, the panel may close", "  ", false],
  ])("%s", (_, typed, kept) => {
    const s = setup();
    s.$("#new-memory").click();
    s.$<HTMLTextAreaElement>("#memory-input").value = typed;
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    s.$("#memory-input").dispatchEvent(escape);
    expect([escape.defaultPrevented, s.$<HTMLTextAreaElement>("#memory-input").value]).toEqual([kept, typed]);
  });
});

describe("failures", () => {
  it.each([
    ["OFFLINE", "Action impossible : Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez."],
    ["Ce souvenir est trop long.", "Action impossible : Ce souvenir est trop long."],
  ])("%s is worded in the panel and the form keeps its text", async (error, shown) => {
    const s = setup();
    s.account.fail(error);
    s.$("#new-memory").click();
    s.$<HTMLTextAreaElement>("#memory-input").value = "Un fait";
    await s.panel.submitForm();
    expect([s.$("#memory-status").hidden, s.$("#memory-status").textContent]).toEqual([false, shown]);
    expect([s.$("#memory-form").hidden, s.$<HTMLTextAreaElement>("#memory-input").value]).toEqual([false, "Un fait"]);
    await s.panel.reload();
    expect(s.$("#memory-status").hidden).toBe(true);
  });

  it("a failed list read is worded; a removed device goes back to pairing without a message", async () => {
    const s = setup();
    s.account.api.mockRejectedValueOnce("TIMEOUT");
    await s.panel.reload();
    expect(s.$("#memory-status").textContent).toBe("Action impossible : Reveri met trop de temps à répondre. Réessayez dans un instant.");
    await s.panel.reload();
    s.account.fail("UNAUTHENTICATED");
    await s.click(".candidate-card__actions .primary");
    expect(s.showPairing).toHaveBeenCalledTimes(1);
    expect(s.$("#memory-status").hidden).toBe(true);
    expect([...document.querySelectorAll<HTMLButtonElement>(".candidate-card button")].map((b) => b.disabled)).toEqual([false, false]);
  });
});
