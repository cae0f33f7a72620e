import { beforeEach, describe, expect, it, vi } from "vitest";
import { DISARM_MS, FriendsPanel, MAX_QUEUED_VISITS, POLL_EVERY_MS, VISIT_BUTTON_PAUSE_MS } from "../../src/account/friends";
import type { Friend, Visit } from "../../src/shell/api";
import { appearanceForOthers, registerExclusiveAppearance, resetAppearances } from "../../src/presence/sprites";
import { loadPage } from "./chat-fixture";

// A clock the test moves by hand; timers fire in time order as it passes them.
function manualClock(start = Date.parse("2026-05-01T10:00:00Z")) {
  let now = start;
  let nextId = 0;
  const timers = new Map<number, { at: number; every: number | null; callback: () => void }>();
  return {
    now: () => now,
    every(callback: () => void, ms: number) {
      const id = ++nextId;
      timers.set(id, { at: now + ms, every: ms, callback });
      return () => void timers.delete(id);
    },
    later(callback: () => void, ms: number) {
      timers.set(++nextId, { at: now + ms, every: null, callback });
    },
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, timer] = due;
        now = timer.at;
        if (timer.every === null) timers.delete(id);
        else timer.at += timer.every;
        timer.callback();
      }
      now = end;
    },
  };
}

const lea: Friend = { uuid: "f1", name: "Léa", companion: { name: "Pixel", appearance: "ruzo", level: 3, streak: 4 } };
const tom: Friend = { uuid: "f2", name: "Tom", companion: { name: "Bulle", appearance: "voru", level: 1, streak: 0 } };

function setup() {
  loadPage();
  const clock = manualClock();
  const calls: string[] = [];
  const answers = new Map<string, () => unknown>();
  const api = vi.fn(async (method: string, path: string, body?: unknown) => {
    calls.push(`${method} ${path}${body ? ` ${JSON.stringify(body)}` : ""}`);
    await Promise.resolve();
    const answer = answers.get(`${method} ${path}`);
    if (!answer) throw `no answer for ${method} ${path}`;
    return answer();
  });
  const played: string[] = [];
  const plays: Array<() => void> = [];
  const said: string[] = [];
  const events: string[] = [];
  let hidden = false;
  const shown: Array<() => void> = [];
  const panel = new FriendsPanel({
    body: document.getElementById("friends-body")!,
    api,
    getAppearance: () => "ruzo",
    companionName: () => "Ruzo",
    appearanceForOthers,
    drawAvatar: (element, appearance) => (element.dataset.drawn = appearance),
    say: (text) => {
      said.push(text);
      events.push(`say: ${text}`);
    },
    errorMessage: (error) => `mot: ${String(error)}`,
    onVisit: () => events.push("wave"),
    playVisitor: (appearance) => {
      played.push(appearance);
      events.push(`play ${appearance}`);
      return new Promise<void>((resolve) => plays.push(resolve));
    },
    isPaired: () => true,
    isDocumentHidden: () => hidden,
    onDocumentShown: (listener) => shown.push(listener),
    now: clock.now,
    every: clock.every,
    later: clock.later,
  });
  const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
  const settle = async () => {
    await vi.waitFor(() => expect(api.mock.results.every((r) => r.type !== "incomplete")).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return {
    panel, api, calls, answers, clock, played, plays, said, events, $, settle,
    hide: (value: boolean) => (hidden = value),
    showDocument: () => shown.forEach((listener) => listener()),
    status: () => ($(".friends-status").hidden ? null : $(".friends-status").textContent),
    add: async (typed: string) => {
      panel.codeInput.value = typed;
      panel.codeInput.form!.dispatchEvent(new Event("submit", { cancelable: true }));
      await settle();
    },
  };
}

beforeEach(() => {
  document.body.replaceChildren();
  resetAppearances();
});

describe("the panel", () => {
  it("is built once with the code tile, the form and the list; rows show the friend and their companion", async () => {
    const s = setup();
    expect([...document.getElementById("friends-body")!.children].map((e) => e.className)).toEqual([
      "toy", "friend-code", "friends-status", "add-friend", "friends-list",
    ]);
    const input = s.$<HTMLInputElement>("#friend-code-input");
    expect([input.maxLength, input.placeholder, s.$("label[for=friend-code-input]").textContent]).toEqual([9, "Ex. K7P2QX", "Le code de ton ami·e"]);
    s.answers.set("GET /api/v1/friends", () => ({ friends: [lea, tom] }));
    await s.panel.refresh();
    const rows = [...document.querySelectorAll(".friend")];
    expect(rows.map((r) => r.querySelector(".friend__text")!.textContent)).toEqual(["LéaPixel · niv. 3 · 🔥 4", "TomBulle · niv. 1"]);
    expect(rows.map((r) => (r.querySelector(".friend__avatar") as HTMLElement).dataset.drawn)).toEqual(["ruzo", "voru"]);
    expect([s.$(".friend__visit").title, s.$(".friend__more").getAttribute("aria-label")]).toEqual(["Envoyer ton compagnon chez Léa", "Retirer ou bloquer Léa"]);
    s.$(".friend__more").click();
    expect([...rows[0].querySelectorAll(".friend__actions button")].map((b) => b.textContent)).toEqual(["Retirer", "Bloquer"]);
    expect((rows[0].querySelector(".friend__actions") as HTMLElement).hidden).toBe(false);
  });

  it("with no friend, explains how friends are made; a list without `friends` counts as empty", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends", () => ({}));
    await s.panel.refresh();
    expect(s.$(".friends-list").textContent).toBe(
      "Pas encore d’amis. Quand tu es avec un·e ami·e qui a Reveri : l’un affiche son code, l’autre le tape ici. Personne ne peut t’ajouter à distance.",
    );
  });

  it("draws a friend's companion with an exclusive or unknown appearance as didi", async () => {
    const s = setup();
    registerExclusiveAppearance("etoile", "Étoile", {}, null);
    const as = (appearance: string, uuid: string): Friend => ({ ...lea, uuid, companion: { ...lea.companion, appearance } });
    s.answers.set("GET /api/v1/friends", () => ({ friends: [as("etoile", "a"), as("licorne", "b"), as("derur", "c"), as("vuzor", "d")] }));
    await s.panel.refresh();
    expect([...document.querySelectorAll<HTMLElement>(".friend__avatar")].map((a) => a.dataset.drawn)).toEqual(["didi", "didi", "didi", "vuzor"]);
  });
});

describe("adding a friend", () => {
  it("« k7p-2qx » sends K7P2QX, appends the friend once and celebrates", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends", () => ({ friends: [lea, tom] }));
    await s.panel.refresh();
    s.answers.set("POST /api/v1/friends", () => ({ friend: { ...lea, name: "Léa M." } }));
    await s.add("k7p-2qx");
    expect(s.calls.at(-1)).toBe('POST /api/v1/friends {"code":"K7P2QX"}');
    expect([...document.querySelectorAll(".friend strong")].map((e) => e.textContent)).toEqual(["Tom", "Léa M."]);
    expect(s.panel.codeInput.value).toBe("");
    expect(s.status()).toBe("🎉 Léa M. est maintenant ton ami·e !");
    expect(s.said).toEqual(["🎉 Léa M. et Pixel sont nos amis !"]);
  });

  it("« k7p2 » is refused without asking the server", async () => {
    const s = setup();
    await s.add("k7p2");
    expect(s.calls).toEqual([]);
    expect(s.status()).toBe("Le code fait 6 caractères : demande à ton ami·e de te le montrer.");
    expect(s.panel.codeInput.value).toBe("k7p2");
  });

  it("a refused code is worded and the field keeps it", async () => {
    const s = setup();
    s.answers.set("POST /api/v1/friends", () => {
      throw "Ce code ami est inconnu ou a expiré : demande un nouveau code.";
    });
    await s.add("ABC123");
    expect(s.status()).toBe("mot: Ce code ami est inconnu ou a expiré : demande un nouveau code.");
    expect(s.panel.codeInput.value).toBe("ABC123");
  });
});

describe("my code", () => {
  it("counts down from 10:00, every second, and disappears at 0", async () => {
    const s = setup();
    s.answers.set("POST /api/v1/friends/code", () => ({ code: "K7P2QX", expires_at: "2026-05-01T10:10:00Z" }));
    s.$("[data-friend-code]").click();
    await s.settle();
    const box = s.$(".friend-code");
    expect([box.hidden, box.querySelector("strong")!.textContent, box.querySelector("span")!.textContent])
      .toEqual([false, "K7P 2QX", "Ton ami·e le tape dans « Mes amis ». Encore 10:00."]);
    s.clock.advance(1000);
    expect(box.textContent).toContain("Encore 9:59.");
    s.clock.advance(9 * 60 * 1000 - 1000 + 55_000);
    expect(box.textContent).toContain("Encore 0:05.");
    s.clock.advance(5000);
    expect([box.hidden, box.textContent]).toEqual([true, ""]);
  });

  it("asking again restarts the countdown with the new code; a failure is worded", async () => {
    const s = setup();
    s.answers.set("POST /api/v1/friends/code", () => ({ code: "AAA111", expires_at: "2026-05-01T10:00:05Z" }));
    await s.panel.showCode();
    s.answers.set("POST /api/v1/friends/code", () => ({ code: "BBB222", expires_at: "2026-05-01T10:10:00Z" }));
    await s.panel.showCode();
    s.clock.advance(6000);
    expect(s.$(".friend-code").textContent).toBe("BBB 222Ton ami·e le tape dans « Mes amis ». Encore 9:54.");
    s.answers.set("POST /api/v1/friends/code", () => {
      throw "OFFLINE";
    });
    await s.panel.showCode();
    expect(s.status()).toBe("mot: OFFLINE");
  });
});

describe("removing and blocking", () => {
  it("the first click asks, 4 s later it stands down; a click while asking removes", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends", () => ({ friends: [lea, tom] }));
    await s.panel.refresh();
    const remove = () => s.$<HTMLButtonElement>(".friend__danger");
    remove().click();
    expect(remove().textContent).toBe("Retirer Léa ? Oui");
    s.clock.advance(DISARM_MS - 1);
    expect(remove().textContent).toBe("Retirer Léa ? Oui");
    s.clock.advance(1);
    expect(remove().textContent).toBe("Retirer");
    expect(s.calls.filter((c) => c.startsWith("DELETE"))).toEqual([]);

    s.answers.set("DELETE /api/v1/friends/f1", () => null);
    remove().click();
    s.clock.advance(3000);
    remove().click();
    await s.settle();
    expect(s.calls.at(-1)).toBe("DELETE /api/v1/friends/f1");
    expect([...document.querySelectorAll(".friend strong")].map((e) => e.textContent)).toEqual(["Tom"]);
    expect(s.status()).toBe("Léa a été retiré·e de tes amis.");
  });

  it("an old stand-down timer does not end a new arming", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends", () => ({ friends: [lea] }));
    await s.panel.refresh();
    const block = () => s.$<HTMLButtonElement>(".friend__danger:nth-child(2)");
    s.answers.set("POST /api/v1/friends/f1/block", () => {
      throw "TIMEOUT";
    });
    block().click();
    s.clock.advance(3000);
    block().click();
    await s.settle();
    expect(s.status()).toBe("mot: TIMEOUT");
    expect(block().textContent).toBe("Bloquer");
    block().click();
    s.clock.advance(1500);
    expect(block().textContent).toBe("Bloquer Léa ? Oui");
    s.answers.set("POST /api/v1/friends/f1/block", () => null);
    block().click();
    await s.settle();
    expect(s.status()).toBe("Léa est bloqué·e : plus de visites, et il ne pourra plus t’ajouter.");
    expect(document.querySelectorAll(".friend")).toHaveLength(0);
  });
});

describe("sending a visit", () => {
  it.each([
    ["accepted", () => null, "🏠 Ruzo part en visite chez Léa !", ["À tout à l’heure ! Je vais dire coucou à Léa 👋"]],
    ["refused", () => { throw "Cette visite n’est pas possible."; }, "mot: Cette visite n’est pas possible.", []],
  ])("%s: the button rests 3 s either way", async (_, answer, status, said) => {
    const s = setup();
    s.answers.set("GET /api/v1/friends", () => ({ friends: [lea] }));
    await s.panel.refresh();
    s.answers.set("POST /api/v1/friends/f1/visit", answer);
    const button = s.$<HTMLButtonElement>(".friend__visit");
    button.click();
    expect(button.disabled).toBe(true);
    await s.settle();
    expect(s.calls.at(-1)).toBe('POST /api/v1/friends/f1/visit {"appearance":"ruzo"}');
    expect([s.status(), s.said]).toEqual([status, said]);
    s.clock.advance(VISIT_BUTTON_PAUSE_MS - 1);
    expect(button.disabled).toBe(true);
    s.clock.advance(1);
    expect(button.disabled).toBe(false);
  });
});

describe("receiving visits", () => {
  const visit = (name: string, appearance: string, from: string): Visit => ({ companion: { name, appearance }, from: { name: from } });

  it("two visits in one poll play one after the other, each with its own bubble; unknown appearances come as didi", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => ({ visits: [visit("Pixel", "ruzo", "Léa"), visit("Nova", "licorne", "Tom")] }));
    s.panel.startPolling();
    await s.settle();
    expect(s.events).toEqual(["wave", "say: 🏠 Pixel vient te rendre visite de la part de Léa !", "play ruzo"]);
    s.plays[0]();
    await vi.waitFor(() => expect(s.events).toHaveLength(6));
    expect(s.events.slice(3)).toEqual(["wave", "say: 🏠 Nova vient te rendre visite de la part de Tom !", "play didi"]);
  });

  it("visits arriving during a visit wait their turn, in arrival order", async () => {
    const s = setup();
    let batch = [visit("A", "didi", "a")];
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => ({ visits: batch }));
    s.panel.startPolling();
    await s.settle();
    batch = [visit("B", "didi", "b"), visit("C", "didi", "c")];
    s.clock.advance(POLL_EVERY_MS);
    await s.settle();
    expect(s.played).toHaveLength(1);
    s.plays[0]();
    await vi.waitFor(() => expect(s.played).toHaveLength(2));
    s.plays[1]();
    await vi.waitFor(() => expect(s.played).toHaveLength(3));
    expect(s.said.map((t) => t.split(" ")[1])).toEqual(["A", "B", "C"]);
  });

  it("a flood of visits keeps only five waiting; the rest is dropped", async () => {
    const s = setup();
    let batch = Array.from({ length: 8 }, (_, i) => visit(`V${i}`, "didi", "x"));
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => ({ visits: batch }));
    s.panel.startPolling();
    await s.settle();
    // One plays and four wait: a poll during the visit finds room for one more.
    batch = [visit("W0", "didi", "y"), visit("W1", "didi", "y")];
    s.clock.advance(POLL_EVERY_MS);
    await s.settle();
    for (let i = 0; i <= MAX_QUEUED_VISITS; i++) {
      await vi.waitFor(() => expect(s.plays).toHaveLength(i + 1));
      s.plays[i]();
    }
    await s.settle();
    expect(s.said.map((t) => t.split(" ")[1])).toEqual(["V0", "V1", "V2", "V3", "V4", "W0"]);
  });

  it("polls at once, every 20 s and when the page is shown again, never while hidden, and starts only once", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => ({}));
    s.panel.startPolling();
    s.panel.startPolling();
    await s.settle();
    s.clock.advance(POLL_EVERY_MS);
    await s.settle();
    s.hide(true);
    s.clock.advance(POLL_EVERY_MS);
    await s.settle();
    s.hide(false);
    s.showDocument();
    await s.settle();
    expect(s.calls.filter((c) => c.includes("visits"))).toHaveLength(3);
  });

  it("a failed poll is silent and the next one plays what arrives", async () => {
    const s = setup();
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => {
      throw "OFFLINE";
    });
    s.panel.startPolling();
    await s.settle();
    s.answers.set("GET /api/v1/friends/visits?appearance=ruzo", () => ({ visits: [visit("Pixel", "vuzor", "Léa")] }));
    s.clock.advance(POLL_EVERY_MS);
    await s.settle();
    expect([s.status(), s.played]).toEqual([null, ["vuzor"]]);
  });
});
