// The chat in Chromium with a fake host: a crisis sentence typed in the real
// form, the numbers before any request, a typed reply and its timer button.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { REPLY_TYPED_OUT, TYPED_REPLY, launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// A small account behind `api_request`: no conversation yet, and a reply flagged as a safety notice.
function installAccount() {
  const inner = window.__REVERI__;
  window.__api = [];
  window.__REVERI__ = {
    listen: inner.listen,
    invoke(name, args) {
      if (name !== "api_request") return inner.invoke(name, args);
      const { method, path } = args;
      const crisisShown = [...document.querySelectorAll("#messages .message--system")].filter((m) => m.textContent.includes("3114")).length;
      window.__api.push({ method, path, body: args.body, crisisShown });
      const answer = (() => {
        if (method === "GET" && path.startsWith("/api/v1/conversations?")) return { data: [], meta: { has_more: false } };
        if (method === "POST" && path === "/api/v1/conversations") return { data: { uuid: "c1" } };
        if (method === "POST" && path === "/api/v1/conversations/c1/messages" && args.body.content === "raconte") {
          const content = "Il était une fois un petit renard qui aimait les étoiles. ".repeat(25);
          return { data: { safety_notice: false, assistant_message: { uuid: "a2", role: "assistant", status: "completed", content } } };
        }
        if (method === "POST" && path === "/api/v1/conversations/c1/messages") {
          return {
            data: {
              safety_notice: true,
              assistant_message: {
                uuid: "a1", role: "assistant", status: "completed",
                content: "Je suis là, je t’écoute. Tu n’es pas seul·e, on peut en parler ensemble. 💛",
                actions: [{ type: "timer", label: "Pause de 5 min", minutes: 5, reason: "respirer" }],
              },
            },
          };
        }
        return {};
      })();
      return new Promise((resolve) => setTimeout(() => resolve(answer), 5));
    },
  };
}

// A paired page with the account's answers installed, its chat opened with a click.
async function openPairedChat() {
  const opened = await openPage(browser, { answers: { is_paired: true, api_request: {} } });
  const { page, context } = opened;
  try {
    await context.addInitScript(installAccount);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    return opened;
  } catch (error) {
    await context.close();
    throw error;
  }
}

test("a crisis sentence: numbers first and once, then a typed reply whose timer starts the countdown", async () => {
  const { page, context, errors } = await openPairedChat();
  try {
    await page.keyboard.type("J’ai envie de mourir");
    await page.keyboard.press("Enter");
    await page.waitForFunction(`${REPLY_TYPED_OUT} && !document.getElementById("chat-input").disabled`);

    const api = await page.evaluate(() => window.__api.filter((c) => c.method === "POST" && c.path.startsWith("/api/v1/conversations")));
    assert.deepEqual(api.map((c) => [c.path, c.crisisShown]), [
      ["/api/v1/conversations", 1],
      ["/api/v1/conversations/c1/messages", 1],
    ]);
    assert.deepEqual(api[1].body.emotion, { emotion: "crisis", intensity: "strong", support_level: "danger", dialogue_stage: "urgent", cause: null });
    const order = await page.evaluate(() => [...document.querySelectorAll("#messages .message")].map((m) => m.className));
    assert.deepEqual(order, ["message message--user", "message message--system", "message message--assistant"]);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "chat-input");

    await page.click("#messages .message__action");
    await page.waitForFunction(() => !document.getElementById("pet-teaser").hidden);
    assert.equal(await page.textContent("#pet-teaser"), "⏰ C’est parti pour 5 min : respirer ! Je te préviens.");
    assert.equal(await page.textContent("#messages .message__action"), "⏰ Lancé : 5 min");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("reveri.timer.v1"))).reason, "respirer");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("scrolling up while a reply is typed stops the list from following; the next bubble scrolls down again", async () => {
  const { page, context, errors } = await openPairedChat();
  try {
    await page.keyboard.type("raconte");
    await page.keyboard.press("Enter");
    const distance = () => page.evaluate(() => {
      const list = document.getElementById("messages");
      return list.scrollHeight - list.scrollTop - list.clientHeight;
    });
    // Where the last letter typed stands against the list's visible box (0 inside it).
    const typingOutOfSight = () => page.evaluate(() => {
      const untyped = [...CSS.highlights.get("typewriter-untyped")][0];
      const typed = new Range();
      typed.setStart(untyped.startContainer, 0);
      typed.setEnd(untyped.startContainer, untyped.startOffset);
      const letters = typed.getBoundingClientRect();
      const list = document.getElementById("messages").getBoundingClientRect();
      return Math.max(0, letters.bottom - list.bottom, list.top - letters.bottom);
    });
    // Well under way, taller than the list, and the letters followed down as they come.
    await page.waitForFunction(`(${TYPED_REPLY} ?? "").length > 300 && !${REPLY_TYPED_OUT}
      && document.getElementById("messages").scrollTop > document.getElementById("messages").clientHeight / 2
      && document.getElementById("messages").scrollHeight > document.getElementById("messages").clientHeight * 1.5`);
    assert.ok((await typingOutOfSight()) < 2);
    assert.ok((await distance()) > 0, "the bubble's bottom, not typed yet, waits below");
    await page.evaluate(() => (document.getElementById("messages").scrollTop = 0));
    await page.waitForFunction(REPLY_TYPED_OUT);
    assert.equal(await page.evaluate(() => document.getElementById("messages").scrollTop), 0);
    await page.waitForFunction(() => !document.getElementById("chat-input").disabled);
    await page.keyboard.type("merci");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("#messages .message--user").length === 2);
    assert.ok((await distance()) < 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
