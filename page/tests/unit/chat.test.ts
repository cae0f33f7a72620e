import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CRISIS_MESSAGE } from "../../src/conversation/analyzer";
import { setCompanionName } from "../../src/shell/companion-name";
import { bubbles, chatFixture, systemTexts } from "./chat-fixture";

const OFFLINE_TEXT =
  "Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez.";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] }));
afterEach(() => vi.useRealTimers());


function completed(uuid: string, content: string, actions: unknown[] = []) {
  return { uuid, role: "assistant", content, status: "completed", actions };
}

function withConversation(f: ReturnType<typeof chatFixture>, uuid = "conv-1") {
  f.chat.currentConversation = uuid;
  return uuid;
}

async function settle() {
  await vi.runAllTimersAsync();
}

describe("sending a message", () => {
  it("posts the text with a fresh uuid, the emotion record and the appearance, then types the reply", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: completed("a1", "Coucou toi !"), safety_notice: false }));
    f.input().value = "  je suis tres triste  ";
    const sending = f.chat.submit();
    expect(f.input().value).toBe("");
    expect(f.input().disabled).toBe(true);
    await settle();
    await sending;
    const [post] = f.callsTo("POST /api/v1/conversations/conv-1/messages");
    expect(post.body).toEqual({
      content: "je suis tres triste",
      client_uuid: "00000000-0000-4000-8000-000000000001",
      emotion: { emotion: "sadness", intensity: "strong", support_level: "ordinary", dialogue_stage: "invite", cause: null },
      appearance: "didi",
    });
    expect(bubbles()).toEqual(["user: je suis tres triste", "assistant: Coucou toi !"]);
    expect(document.querySelector(".message--assistant .message__author")?.textContent).toBe("Compagnon");
    expect(f.companion.express).toHaveBeenCalledWith("sad", { force: true });
    expect(f.companion.perform).toHaveBeenLastCalledWith("idle", { force: true });
    expect(f.hooks.markUserActivity).toHaveBeenCalled();
    expect(f.input().disabled).toBe(false);
    expect(document.activeElement).toBe(f.input());
    expect(f.hooks.refreshProgress).toHaveBeenCalledTimes(1);
    expect(f.hooks.refreshMemoryCandidates).toHaveBeenCalledTimes(1);
  });

  it("does nothing outside paired mode or for blank text", async () => {
    const f = chatFixture();
    f.session.pairedMode = false;
    await f.chat.sendMessage("bonjour");
    f.session.pairedMode = true;
    await f.chat.sendMessage("   ");
    expect(f.calls).toEqual([]);
    expect(bubbles()).toEqual([]);
  });

  it("an update demanded by the server blocks the chat without sending or keeping the text", async () => {
    const f = chatFixture();
    f.session.requiredVersion = "1.4.0";
    f.input().value = "bonjour";
    await f.chat.submit();
    expect(f.calls).toEqual([]);
    expect(systemTexts()).toEqual(["Mettez Reveri à jour (version 1.4.0 minimum) pour continuer à discuter."]);
    expect(f.input().value).toBe("");
  });
});

describe("the crisis guard", () => {
  it.each([
    // [message, server safety_notice, crisis texts shown]
    ["j ai envie de mourir", true, 1],
    ["j ai envie de mourir", false, 1],
    ["je veux en finir", true, 1],
    ["bonjour", true, 1],
    ["bonjour", false, 0],
  ])("%s with safety_notice %s shows the numbers %i time(s)", async (text, notice, times) => {
    const f = chatFixture();
    f.route("POST /api/v1/conversations", () => ({ uuid: "conv-9" }));
    f.route("POST /api/v1/conversations/conv-9/messages", () => ({ assistant_message: completed("a1", "Je suis là."), safety_notice: notice }));
    const sending = f.chat.sendMessage(text);
    await settle();
    await sending;
    expect(systemTexts().filter((t) => t === CRISIS_MESSAGE)).toHaveLength(times);
  });

  it("shows the numbers before anything is sent, even when sending then fails", async () => {
    const f = chatFixture();
    f.route("POST /api/v1/conversations", () => {
      throw "OFFLINE";
    });
    const sending = f.chat.sendMessage("j’ai envie de mourir");
    await settle();
    await sending;
    expect(f.calls[0].shownBefore).toEqual([CRISIS_MESSAGE]);
    expect(systemTexts()).toEqual([CRISIS_MESSAGE, OFFLINE_TEXT]);
    expect(f.companion.protectEmotionalContext).toHaveBeenCalledWith(90000);
    expect(f.companion.express).toHaveBeenCalledWith("worried", { force: true });
  });
});

describe("send failures", () => {
  it.each([
    ["OFFLINE", OFFLINE_TEXT],
    ["TIMEOUT", "Reveri met trop de temps à répondre. Réessayez dans un instant."],
    ["Le serveur a répondu 500.", "Le serveur a répondu 500."],
  ])("%s: the wording in a bubble and the text back in the empty field", async (error, shown) => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => {
      throw error;
    });
    f.input().value = "bonjour toi";
    const sending = f.chat.submit();
    await settle();
    await sending;
    expect(systemTexts()).toEqual([shown]);
    expect(f.input().value).toBe("bonjour toi");
    expect(f.input().disabled).toBe(false);
    expect(f.companion.perform).toHaveBeenLastCalledWith("idle", { force: true });
  });

  it("text typed meanwhile is not overwritten", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => {
      f.input().value = "autre chose";
      throw "OFFLINE";
    });
    const sending = f.chat.sendMessage("bonjour");
    await settle();
    await sending;
    expect(f.input().value).toBe("autre chose");
  });

  it("a lost device token returns to pairing with no bubble", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => {
      throw "UNAUTHENTICATED";
    });
    const sending = f.chat.sendMessage("bonjour");
    await settle();
    await sending;
    expect(f.hooks.showPairing).toHaveBeenCalledTimes(1);
    expect(systemTexts()).toEqual([]);
  });
});

describe("the current conversation", () => {
  it("is created lazily, exactly once, even for two sends at the same time", async () => {
    const f = chatFixture();
    f.setAppearance("ruzo");
    f.route("POST /api/v1/conversations", () => ({ data: undefined, uuid: "new-conv" }));
    f.route("POST /api/v1/conversations/new-conv/messages", () => ({ assistant_message: completed("a", "ok") }));
    const both = Promise.all([f.chat.sendMessage("bonjour"), f.chat.sendMessage("et toi ?")]);
    await settle();
    await both;
    await f.chat.sendMessage("encore");
    await settle();
    expect(f.callsTo("POST /api/v1/conversations").filter((c) => c.path === "/api/v1/conversations").map((c) => c.body))
      .toEqual([{ title: null, appearance: "ruzo" }]);
    expect(f.callsTo("POST /api/v1/conversations/new-conv/messages")).toHaveLength(3);
    expect(f.chat.currentConversation).toBe("new-conv");
  });

  it("a failed creation is tried again by the next message", async () => {
    const f = chatFixture();
    let attempts = 0;
    f.route("POST /api/v1/conversations", () => {
      attempts += 1;
      if (attempts === 1) throw "OFFLINE";
      return { uuid: "c2" };
    });
    f.route("POST /api/v1/conversations/c2/messages", () => ({ assistant_message: completed("a", "ok") }));
    const first = f.chat.sendMessage("un");
    await settle();
    await first;
    const second = f.chat.sendMessage("deux");
    await settle();
    await second;
    expect(attempts).toBe(2);
    expect(f.chat.currentConversation).toBe("c2");
  });

  it("changing the appearance twice quickly shows the second appearance's messages only", async () => {
    const f = chatFixture();
    const lists: Record<string, () => unknown> = {};
    f.route("GET /api/v1/conversations?appearance=*", (_, path) => {
      const appearance = /appearance=(\w+)/.exec(path)![1];
      return new Promise((resolve) => setTimeout(() => resolve(lists[appearance]()), appearance === "ruzo" ? 500 : 100));
    });
    lists.ruzo = () => [{ uuid: "cr", appearance: "ruzo" }];
    lists.didi = () => [{ uuid: "cx", appearance: "ruzo" }, { uuid: "cd", appearance: "didi" }];
    f.route("GET /api/v1/conversations/cr/messages", () => [{ uuid: "m1", role: "user", content: "chez Ruzo" }]);
    f.route("GET /api/v1/conversations/cd/messages", () => [
      { uuid: "m2", role: "user", content: "chez Didi" },
      { uuid: "m3", role: "tool", content: "caché" },
      completed("m4", "réponse", [{ type: "timer", label: "5 min", minutes: 5 }]),
    ]);
    f.setAppearance("ruzo");
    const first = f.chat.loadCurrentConversation();
    f.setAppearance("didi");
    const second = f.chat.loadCurrentConversation();
    await settle();
    await Promise.all([first, second]);
    expect(bubbles()).toEqual(["user: chez Didi", "assistant: réponse"]);
    expect(f.chat.currentConversation).toBe("cd");
    expect(document.querySelectorAll(".message__speak")).toHaveLength(1);
    expect(document.querySelector(".message__action")?.textContent).toBe("⏰ 5 min");
    expect(document.getElementById("companion-name")?.textContent).toBe("Didi");
  });

  it("an appearance labelled Compagnon shows the server's companion name", async () => {
    const f = chatFixture();
    f.setAppearance("granted");
    f.route("GET /api/v1/conversations?appearance=granted", () => []);
    await f.chat.loadCurrentConversation();
    expect(document.getElementById("companion-name")?.textContent).toBe("Reveri");
    expect(f.chat.currentConversation).toBeNull();
  });
});

describe("waiting for a reply", () => {
  it("polls every 1.2 s until the reply is complete", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: { uuid: "a1", role: "assistant", content: "", status: "processing" } }));
    let reads = 0;
    f.route("GET /api/v1/messages/a1", () => (++reads < 3 ? { uuid: "a1", status: "processing" } : completed("a1", "Voilà !")));
    const sending = f.chat.sendMessage("bonjour");
    await vi.advanceTimersByTimeAsync(1199);
    expect(reads).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads).toBe(1);
    await settle();
    await sending;
    expect(reads).toBe(3);
    expect(bubbles().at(-1)).toBe("assistant: Voilà !");
  });

  it("gives up after 60 s with the companion's name", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: { uuid: "a1", status: "processing" } }));
    f.route("GET /api/v1/messages/a1", () => ({ uuid: "a1", status: "processing" }));
    const sending = f.chat.sendMessage("bonjour");
    await settle();
    await sending;
    expect(f.callsTo("GET /api/v1/messages/a1")).toHaveLength(50);
    expect(systemTexts()).toEqual(["Compagnon met plus de temps que prévu à répondre…"]);
  });

  it("a read refused for a lost token returns to pairing at once", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: { uuid: "a1", status: "processing" } }));
    f.route("GET /api/v1/messages/a1", () => {
      throw "UNAUTHENTICATED";
    });
    const sending = f.chat.sendMessage("bonjour");
    await settle();
    await sending;
    expect(f.callsTo("GET /api/v1/messages/a1")).toHaveLength(1);
    expect(f.hooks.showPairing).toHaveBeenCalled();
  });
});

describe("failed replies", () => {
  it("offer a retry that can be used again until the reply comes", async () => {
    const f = chatFixture();
    withConversation(f);
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: { uuid: "a1", status: "failed" } }));
    const answers: (() => unknown)[] = [
      () => {
        throw "OFFLINE";
      },
      () => ({ assistant_message: { uuid: "a1", status: "failed" } }),
      () => ({ assistant_message: { uuid: "a1", status: "processing" } }),
    ];
    f.route("POST /api/v1/messages/a1/retry", () => answers.shift()!());
    f.route("GET /api/v1/messages/a1", () => completed("a1", "Enfin !"));
    const sending = f.chat.sendMessage("bonjour");
    await settle();
    await sending;
    for (let i = 0; i < 3; i += 1) {
      expect(systemTexts()).toEqual(["Compagnon n’a pas pu répondre."]);
      (document.querySelector(".retry-button") as HTMLButtonElement).click();
      expect(f.input().disabled).toBe(true);
      await settle();
    }
    expect(document.querySelector(".retry-button")).toBeNull();
    expect(bubbles()).toEqual(["user: bonjour", "assistant: Enfin !"]);
    expect(f.companion.perform).toHaveBeenLastCalledWith("review", { force: true });
    expect(f.input().disabled).toBe(false);
  });
});

describe("spoken replies", () => {
  it.each([
    // [spoken message, voiceReplies, autoSpeak, spoken automatically]
    [true, true, false, true],
    [true, false, false, false],
    [false, true, false, false],
    [false, false, true, true],
  ])("spoken %s, voiceReplies %s, autoSpeak %s → read aloud %s", async (spoken, voiceReplies, autoSpeak, read) => {
    const f = chatFixture();
    withConversation(f);
    Object.assign(f.prefs, { voiceReplies, autoSpeak });
    f.route("POST /api/v1/conversations/conv-1/messages", () => ({ assistant_message: completed("a1", "Salut") }));
    f.host("speak", () => "QUJD");
    const sending = f.chat.sendMessage("bonjour", { spoken });
    await settle();
    await sending;
    expect(f.hostCalls.filter((c) => c.name === "speak")).toHaveLength(read ? 1 : 0);
  });

  it("one reply audio at a time; a failure only changes the button's title", async () => {
    const f = chatFixture();
    f.chat.renderMessages([completed("a1", "un"), completed("a2", "deux")]);
    const [first, second] = document.querySelectorAll<HTMLButtonElement>(".message__speak");
    f.host("speak", (args) => (args.messageUuid === "a1" ? "QQ==" : "Qg=="));
    first.click();
    expect(first.textContent).toBe("…");
    expect(first.disabled).toBe(true);
    await settle();
    second.click();
    await settle();
    expect(f.hostCalls.at(-1)?.args).toEqual({ messageUuid: "a2", appearance: "didi" });
    expect(f.audios).toEqual([
      { source: "data:audio/mpeg;base64,QQ==", paused: true },
      { source: "data:audio/mpeg;base64,Qg==", paused: false },
    ]);
    expect(first.textContent).toBe("🔊");
    f.host("speak", () => {
      throw "OFFLINE";
    });
    second.click();
    await settle();
    expect(second.title).toBe(`Voix indisponible : ${OFFLINE_TEXT}`);
    expect(second.disabled).toBe(false);
    expect(f.audios[1].paused).toBe(false);
  });
});

describe("the chat's surroundings", () => {
  it("the companion's name reaches every text that names it", () => {
    const f = chatFixture();
    setCompanionName("  Ruzo ");
    const text = (id: string) => document.getElementById(id)!.textContent;
    const attr = (id: string, name: string) => document.getElementById(id)!.getAttribute(name);
    expect([
      text("companion-name"), f.input().placeholder, text("memory-title"), text("memory-hint"), text("context-talk"),
      attr("pet-hitbox", "aria-label"), attr("open-memories", "aria-label"),
    ]).toEqual([
      "Ruzo", "Parler à Ruzo…", "Ce que Ruzo retient",
      "Ruzo utilise ces souvenirs pour te répondre. Astuce : tu peux aussi lui dire « retiens que… » dans le chat.",
      "Parler à Ruzo", "Ouvrir le dialogue avec Ruzo", "Mémoire de Ruzo",
    ]);
    setCompanionName("   ");
    expect(text("companion-name")).toBe("Compagnon");
  });

  it("a past reply that failed offers a retry; one still being written is left for later", () => {
    const f = chatFixture();
    f.chat.renderMessages([
      { uuid: "u1", role: "user", content: "bonjour" },
      { uuid: "a1", role: "assistant", content: "", status: "failed" },
      { uuid: "u2", role: "user", content: "tu es là ?" },
      { uuid: "a2", role: "assistant", content: "", status: "processing" },
    ]);
    expect(bubbles()).toEqual(["user: bonjour", "system: Compagnon n’a pas pu répondre.", "user: tu es là ?"]);
    expect(document.querySelectorAll(".message__speak")).toHaveLength(0);
    expect(document.querySelectorAll(".retry-button")).toHaveLength(1);
  });

  it("server text is shown as text, never as markup", () => {
    const f = chatFixture();
    f.chat.renderMessages([completed("a1", '<img src=x onerror="alert(1)">', [{ type: "site", label: "<b>x</b>", url: "https://x.fr" }])]);
    expect(document.querySelector("#messages img")).toBeNull();
    expect(document.querySelector("#messages b")).toBeNull();
    expect(bubbles()).toEqual(['assistant: <img src=x onerror="alert(1)">']);
  });
});

describe("the log's bound", () => {
  // A conversation of `total` exchanges on the server, row n reading « n ».
  function longConversation(f: ReturnType<typeof chatFixture>, total: number, count = total) {
    const rows: unknown[] = [];
    for (let n = 0; n < total; n++) {
      rows.push(n % 2 === 0 ? { uuid: `m${n}`, role: "user", content: String(n) } : completed(`m${n}`, String(n)));
    }
    f.route("GET /api/v1/conversations?appearance=didi", () => [{ uuid: "c1", appearance: "didi", message_count: count }]);
    f.route("GET /api/v1/conversations/c1/messages", () => rows);
    f.route("POST /api/v1/conversations/c1/messages", (body) => {
      const n = rows.length;
      rows.push({ uuid: `m${n}`, role: "user", content: (body as { content: string }).content }, completed(`m${n + 1}`, String(n + 1)));
      return { assistant_message: rows.at(-1) };
    });
    return rows;
  }
  const shown = () => bubbles().map((b) => Number(b.split(": ")[1]));
  const messagesRead = (f: ReturnType<typeof chatFixture>) =>
    f.calls.filter((c) => c.path.includes("/messages")).map((c) => Number(/page=(\d+)/.exec(c.path)?.[1]));

  it.each([
    // server rows, the conversation's count, rows shown, pages read
    [230, 230, [150, 229], [5, 4]],
    [230, 180, [150, 229], [4, 5]], // messages added since the count: read on
    [230, 400, [130, 229], [8, 1, 2, 3, 4, 5]], // a count past the end: read from the start
    [30, 30, [0, 29], [1]],
    [4200, 4200, [4150, 4199], [84]], // beyond the old 40-page cap
  ])("a reload of %i messages (counted %i) shows the newest ones first: rows %j", async (total, count, [first, last], pages) => {
    const f = chatFixture();
    longConversation(f, total, count);
    await f.chat.loadCurrentConversation();
    const rows = shown();
    expect([rows[0], rows.at(-1)]).toEqual([first, last]);
    expect(rows).toHaveLength(last - first + 1);
    expect(messagesRead(f)).toEqual(pages);
  });

  it("keeps the newest 100 bubbles; scrolling back to the top reads the dropped ones again", async () => {
    const f = chatFixture();
    f.chat.wire();
    const rows = longConversation(f, 100);
    await f.chat.loadCurrentConversation();
    expect(shown()).toHaveLength(50);
    for (let i = 0; i < 30; i++) {
      const sending = f.chat.sendMessage(String(100 + 2 * i));
      await settle();
      await sending;
    }
    // 50 read + 60 sent: the 10 oldest are gone from the page, not from the server.
    expect(rows).toHaveLength(160);
    expect(document.querySelectorAll("#messages .message")).toHaveLength(100);
    expect(shown()[0]).toBe(60);
    expect(shown().at(-1)).toBe(159);

    const list = document.getElementById("messages")!;
    list.scrollTop = 0;
    list.dispatchEvent(new Event("scroll"));
    await settle();
    expect(shown()).toEqual(Array.from({ length: 150 }, (_, i) => 10 + i));
    list.dispatchEvent(new Event("scroll"));
    await settle();
    expect(shown()).toEqual(Array.from({ length: 160 }, (_, i) => i));
    // At the first message nothing more is asked.
    const reads = f.calls.length;
    list.dispatchEvent(new Event("scroll"));
    await settle();
    expect(f.calls.length).toBe(reads);

    // The next message trims the log to its bound again.
    const sending = f.chat.sendMessage("160");
    await settle();
    await sending;
    expect(shown()).toEqual(Array.from({ length: 100 }, (_, i) => 62 + i));
  });

  it("earlier messages that arrive after the conversation changed are dropped", async () => {
    const f = chatFixture();
    longConversation(f, 200);
    await f.chat.loadCurrentConversation();
    f.route("GET /api/v1/conversations/c2/messages", () => [{ uuid: "x", role: "user", content: "7" }]);
    const earlier = f.chat.loadEarlier();
    const other = f.chat.showConversation("c2", 1);
    await settle();
    await Promise.all([earlier, other]);
    expect(shown()).toEqual([7]);
  });
});
