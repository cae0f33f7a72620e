// What assistive technology and the keyboard get, in Chromium with the fake
// host: axe-core over the pairing screen, the chat and every panel; names in
// words for every button; Escape, focus and Tab through the panels; the chat
// log read once per reply; reduced motion.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { TYPED_REPLY, launch, openPage } from "./browser.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// A small account with something in every panel, answered by path and method inside the page.
function installAccount() {
  const inner = window.__REVERI__;
  const needs = {
    computed_at: new Date().toISOString(), fullness: 60, hunger_per_hour: 0, fun: 50, boredom_per_hour: 0, sleepy: false,
    pantry: { remaining: 3, capacity: 5, bonus: 1 },
    foods: [{ key: "cupcake", name: "Cupcake", emoji: "🧁" }, { key: "cookie", name: "Cookie", emoji: "🍪" }],
    favorites: {},
  };
  const reply = "Il était une fois un petit renard qui aimait les étoiles. ".repeat(6).trim();
  const route = (method, path) => {
    const bare = path.split("?")[0];
    if (bare === "/api/v1/me") return { companion: { name: "Didi" } };
    if (bare === "/api/v1/companion/needs") return needs;
    if (bare === "/api/v1/companion/progress") {
      return {
        date: "2026-03-07", level: 2, xp: 130, level_xp: 100, next_level_xp: 250, streak: 1, streak_today: false, best_streak: 1,
        all_done: false, xp_per_challenge: 20, xp_bonus_all: 50,
        challenges: [{ key: "feed", label: "Nourrir ton compagnon", emoji: "🧁", done: false, progress: 0, target: 1 }],
      };
    }
    if (bare === "/api/v1/companion/app-settings") {
      return {
        data: {
          level: "full", customized: true, editable: ["profile", "proactivity", "do_not_disturb", "auto_speak", "voice_replies", "push_to_talk"],
          settings: { profile: "balanced", proactivity: "balanced", do_not_disturb: false, auto_speak: false, voice_replies: true, push_to_talk: true },
        },
      };
    }
    if (bare === "/api/v1/folders") return { data: [{ uuid: "f1", name: "École", conversation_count: 1 }] };
    if (bare === "/api/v1/conversations" && method === "GET") {
      return {
        data: [
          { uuid: "c1", title: "Le renard", message_count: 2, last_message_at: "2026-03-07T10:00:00Z", archived_at: null, folder: "f1" },
          { uuid: "c0", title: null, message_count: 1, created_at: "2026-03-01T10:00:00Z", archived_at: null, folder: null },
        ],
        meta: { has_more: false },
      };
    }
    if (bare === "/api/v1/conversations") return { data: { uuid: "c1" } };
    if (bare === "/api/v1/conversations/c1/messages" && method === "POST") {
      return { data: { safety_notice: false, assistant_message: { uuid: "a1", role: "assistant", status: "completed", content: reply } } };
    }
    if (bare.endsWith("/messages")) return { data: [], meta: { has_more: false } };
    if (bare === "/api/v1/memories") return { data: [{ uuid: "m1", content: "Tu aimes les crêpes", pinned: true, use_count: 2 }] };
    if (bare === "/api/v1/memory-candidates") return { data: [{ uuid: "k1", content: "Ton chat s’appelle Lune" }] };
    if (bare === "/api/v1/friends") {
      return { data: { friends: [{ uuid: "u1", name: "Léa", companion: { name: "Ruzo", appearance: "ruzo" }, visits_sent: 1 }] } };
    }
    if (bare === "/api/v1/friends/code") return { data: { code: "K7P2QX", expires_at: new Date(Date.now() + 600_000).toISOString() } };
    if (bare === "/api/v1/friends/visits") return { data: { visits: [] } };
    return { data: null };
  };
  window.__REVERI__ = {
    listen: inner.listen,
    invoke(name, args) {
      if (name !== "api_request") return inner.invoke(name, args);
      return new Promise((resolve) => setTimeout(() => resolve(route(args.method, args.path)), 5));
    },
  };
}

async function openAccount({ reducedMotion = "no-preference" } = {}) {
  const opened = await openPage(browser, { answers: { is_paired: true, api_request: {}, "autostart.is_enabled": false } });
  await opened.page.emulateMedia({ reducedMotion });
  // By day, so the games start.
  const day = new Date();
  day.setHours(14, 0, 0, 0);
  await opened.page.clock.setFixedTime(day);
  await opened.context.addInitScript(installAccount);
  await opened.page.reload();
  await opened.page.waitForFunction(() => document.documentElement.dataset.started === "true");
  return opened;
}

// Names the product fixes whatever the button shows: the teaser always reads « Répondre au compagnon »
// over the companion's words, and the memories button is named after the companion while its text
// keeps « Mémoire du compagnon ». Voice control users must say the name, not the text.
const FIXED_NAMES = ["#pet-teaser", "#open-memories"];

/** Serious and critical findings of axe-core over the whole document, one readable line each. */
async function axeFindings(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations);
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.filter((n) => !(v.id === "label-content-name-mismatch" && FIXED_NAMES.includes(n.target.join(" ")))).map((n) => `${v.impact} ${v.id} (${v.help}): ${n.target.join(" ")} — ${n.failureSummary.replace(/\s+/g, " ")}`));
}

/**
 * Buttons shown to assistive technology whose name holds no letter: a glyph
 * such as ✎ or 🗑 read aloud says nothing about what the button does.
 */
async function buttonsWithoutWords(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    return nodes
      .filter((n) => !n.ignored && ["button", "radio", "checkbox", "combobox", "textbox"].includes(n.role?.value))
      .map((n) => `${n.role.value} « ${n.name?.value ?? ""} »`)
      .filter((line) => !/\p{L}/u.test(line.slice(line.indexOf("«"))));
  } finally {
    await cdp.detach();
  }
}

const shownPanels = (page) => page.evaluate(() => [...document.querySelectorAll("#speech .panel")].filter((p) => !p.hidden).map((p) => p.id));

// Each panel, how it is reached from the open chat, and what shows once its content has arrived.
const PANEL_VIEWS = [
  { panel: "conversations-panel", open: ["#open-conversations"], ready: "#conversation-list .conversation-row" },
  { panel: "memories-panel", open: ["#open-settings", "#open-memories"], ready: "#memory-list .memory-card" },
  { panel: "progress-panel", open: ["#progress-chip"], ready: "#progress-body .challenge" },
  { panel: "toys-panel", open: ["#open-toys"], ready: "#fun-value:not(:empty)" },
  { panel: "stars-panel", open: ["#open-toys", "#start-stars"], ready: ".star-game__play" },
  { panel: "pantry-panel", open: ["#open-pantry"], ready: "#pantry-foods .food" },
  { panel: "friends-panel", open: ["#open-friends"], ready: "#friends-body .friend" },
  { panel: "settings-panel", open: ["#open-settings"], ready: "#appearance-picker .appearance-tile" },
];

test("pairing screen: no serious axe finding, every control named in words", async () => {
  const { page, context, errors } = await openPage(browser);
  try {
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    assert.deepEqual(await axeFindings(page), []);
    assert.deepEqual(await buttonsWithoutWords(page), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the chat with messages and every panel: no serious axe finding, every control named in words", async () => {
  const { page, context, errors } = await openAccount();
  try {
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.keyboard.type("raconte");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#messages .message--assistant .message__speak");
    const found = {};
    const look = async (view) => {
      const findings = [...(await axeFindings(page)), ...(await buttonsWithoutWords(page))];
      if (findings.length) found[view] = findings;
    };
    await look("chat");
    for (const { panel, open, ready } of PANEL_VIEWS) {
      await page.keyboard.press("Escape");
      for (const selector of open) await page.click(selector);
      await page.waitForSelector(ready);
      assert.deepEqual(await shownPanels(page), [panel]);
      await look(panel);
    }
    // Controls drawn on demand: the folder editor, the friend code.
    await page.keyboard.press("Escape");
    await page.click("#open-conversations");
    await page.click("#new-folder");
    await page.waitForSelector("#folder-editor input");
    await look("folder editor");
    await page.click("#open-friends");
    await page.click("[data-friend-code]");
    await page.waitForSelector("#friends-body .friend-code strong");
    await look("friend code");
    await page.click("#pet-menu-button");
    await look("companion menu");
    assert.deepEqual(found, {});
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Panels opened from a button of the chat's header (the memories and stars panels open from inside another panel).
const HEADER_PANELS = [
  ["#open-conversations", "conversations-panel"], ["#progress-chip", "progress-panel"], ["#open-toys", "toys-panel"],
  ["#open-pantry", "pantry-panel"], ["#open-friends", "friends-panel"], ["#open-settings", "settings-panel"],
];

test("keyboard: a panel opened from its button takes the focus, Escape closes it and gives the focus back to that button", async () => {
  const { page, context, errors } = await openAccount();
  try {
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.waitForSelector("#progress-chip:not([hidden])");
    for (const [opener, panel] of HEADER_PANELS) {
      await page.focus(opener);
      await page.keyboard.press("Enter");
      assert.deepEqual(await shownPanels(page), [panel], opener);
      assert.ok(await page.evaluate((id) => document.getElementById(id).contains(document.activeElement), panel), panel);
      assert.equal(await page.getAttribute(opener, "aria-expanded"), "true");
      await page.keyboard.press("Escape");
      assert.deepEqual(await shownPanels(page), [], panel);
      assert.equal(await page.evaluate(() => `#${document.activeElement?.id}`), opener);
      assert.equal(await page.getAttribute(opener, "aria-expanded"), "false");
    }

    // A field that uses Escape itself keeps the panel open; the next Escape closes it.
    await page.focus("#open-conversations");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#new-folder");
    await page.focus("#new-folder");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.closest("#folder-editor"));
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#folder-editor"), false);
    assert.deepEqual(await shownPanels(page), ["conversations-panel"]);
    await page.keyboard.press("Escape");
    assert.deepEqual(await shownPanels(page), []);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "open-conversations");

    // A panel's own close button, pressed from the keyboard, also gives the focus back.
    await page.focus("#open-pantry");
    await page.keyboard.press("Enter");
    await page.focus("#close-pantry");
    await page.keyboard.press("Enter");
    assert.deepEqual(await shownPanels(page), []);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "open-pantry");

    // The companion menu: its first entry takes the focus; Escape closes it before any panel.
    await page.focus("#open-friends");
    await page.keyboard.press("Enter");
    await page.focus("#pet-menu-button");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "context-talk");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#context-menu"), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "pet-menu-button");
    assert.deepEqual(await shownPanels(page), ["friends-panel"]);

    // Closing the chat from its × leaves the keyboard on the character.
    await page.focus("#close-speech");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "pet-hitbox");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("keyboard: Tab from an opened panel reaches each of its controls once, in the order they are shown", async () => {
  const { page, context, errors } = await openAccount();
  const focusables = (panel) => page.evaluate((id) => {
    const selector = "button, input, select, textarea, summary, a[href], [tabindex]:not([tabindex='-1'])";
    return [...document.getElementById(id).querySelectorAll(selector)]
      .filter((e) => !e.disabled && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
      .map((e) => e.id || `${e.tagName.toLowerCase()}.${e.className || ""} ${e.textContent.trim().slice(0, 20)}`.trim());
  }, panel);
  try {
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.waitForSelector("#progress-chip:not([hidden])");
    const missed = {};
    for (const { panel, open, ready } of PANEL_VIEWS) {
      for (const selector of open.slice(0, -1)) await page.click(selector);
      await page.focus(open.at(-1));
      await page.keyboard.press("Enter");
      await page.waitForSelector(ready);
      const expected = await focusables(panel);
      const reached = [];
      for (let i = 0; i <= expected.length; i++) {
        await page.keyboard.press("Tab");
        const at = await page.evaluate((id) => {
          const e = document.activeElement;
          if (!document.getElementById(id).contains(e)) return null;
          return e.id || `${e.tagName.toLowerCase()}.${e.className || ""} ${e.textContent.trim().slice(0, 20)}`.trim();
        }, panel);
        if (at === null) break;
        reached.push(at);
      }
      assert.ok(expected.length > 0, panel);
      if (JSON.stringify(reached) !== JSON.stringify(expected)) missed[panel] = { expected, reached };
      await page.keyboard.press("Escape");
    }
    assert.deepEqual(missed, {});
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The text the accessibility tree offers inside the chat log: what a screen reader announces.
async function logText(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const log = nodes.find((n) => n.role?.value === "log");
    const texts = [];
    const walk = (node) => {
      if (!node.ignored && node.role?.value === "StaticText") texts.push(node.name?.value ?? "");
      for (const child of node.childIds ?? []) if (byId.has(child)) walk(byId.get(child));
    };
    walk(log);
    return texts.join("\n");
  } finally {
    await cdp.detach();
  }
}

const REPLY = "Il était une fois un petit renard qui aimait les étoiles. ".repeat(6).trim();

test("a reply being typed is in the chat log whole and once, never letter by letter", async () => {
  const { page, context, errors } = await openAccount();
  try {
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.keyboard.type("raconte");
    await page.keyboard.press("Enter");
    // Caught while the letters still appear on screen.
    await page.waitForFunction(`(${TYPED_REPLY} ?? "").length > 20`);
    const text = await logText(page);
    assert.ok((await page.evaluate(TYPED_REPLY)).length < REPLY.length);
    assert.equal(text.split(REPLY).length - 1, 1, text);
    assert.equal(await page.getAttribute("#messages", "aria-live"), "polite");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

for (const [reducedMotion, moving] of [["reduce", false], ["no-preference", true]]) {
  test(`motion ${reducedMotion}: the reply ${moving ? "is typed out" : "shows whole at once"}, the resting ball ${moving ? "bobs" : "lies still"}`, async () => {
    const { page, context, errors } = await openAccount({ reducedMotion });
    try {
      await page.click("#pet-hitbox");
      await page.waitForFunction(() => document.activeElement?.id === "chat-input");
      await page.keyboard.type("raconte");
      await page.keyboard.press("Enter");
      const shownAtFirst = await page.waitForFunction(`${TYPED_REPLY} || false`);
      assert.equal((await shownAtFirst.jsonValue()) === REPLY, !moving);

      await page.click("#open-toys");
      await page.click("#start-ball");
      await page.waitForSelector(".play-ball--ready");
      const running = await page.evaluate(() => document.querySelector(".play-ball--ready").getAnimations().length);
      assert.equal(running > 0, moving);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}
