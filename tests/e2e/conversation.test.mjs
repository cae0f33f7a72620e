// Talking with the companion in the real application against the reference
// server: a typed reply with a timer button and the countdown firing after a
// restart of the page, a file search revealing a file of the Documents
// folder, a crisis sentence showing the emergency numbers, a reply read aloud.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { atEnd, buildDir, startApp, waitFor, x } from "./harness.mjs";
import { pairApp, startReferenceServer } from "./reference_server.mjs";

const fileManagerExe = join(buildDir, "tests", "e2e", "file_manager_stub");
// Set to a folder to keep screenshots of each step (for looking at the chat).
const shotsDir = process.env.REVERI_E2E_SHOTS ?? "";

function startChild(exe, args) {
  const child = spawn(exe, args, { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  child.stderr.on("data", (chunk) => (out += chunk));
  atEnd(() => {
    child.kill();
    return new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
  });
  return { child, output: () => out };
}

// Taken once the page has painted what the test just checked.
async function screenshot(app, name) {
  if (!shotsDir) return;
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
  x("import", "-window", "root", join(shotsDir, `${name}.png`));
}

// Sends a message as the user does and records how the reply's visible text grows: the reply's
// text up to the range the typewriter still paints over, at each frame until all of it shows.
async function send(app, text) {
  const before = await app.page(`return document.querySelectorAll("#messages .message--assistant").length`);
  await app.page(`
    window.__typed = [];
    const shownNow = () => {
      const replies = document.querySelectorAll("#messages .message--assistant");
      if (replies.length <= ${before}) return null;
      const paragraph = replies[replies.length - 1].querySelector(".message__text");
      const untyped = [...(CSS.highlights.get("typewriter-untyped") ?? [])][0];
      const shown = untyped && paragraph.contains(untyped.startContainer) ? untyped.startOffset : paragraph.textContent.length;
      return { shown, whole: paragraph.textContent.length };
    };
    const watch = () => {
      const now = shownNow();
      if (now && now.shown !== window.__typed.at(-1)) window.__typed.push(now.shown);
      if (!now || now.shown < now.whole) requestAnimationFrame(watch);
    };
    watch();
    const input = document.getElementById("chat-input");
    input.value = ${JSON.stringify(text)};
    document.getElementById("chat-form").requestSubmit();
    return true;`);
  return waitFor(`the reply to « ${text} »`, () => app.page(`
    const replies = document.querySelectorAll("#messages .message--assistant");
    if (replies.length <= ${before}) return null;
    const last = replies[replies.length - 1];
    const whole = last.querySelector(".message__text").textContent;
    if (window.__typed.at(-1) !== whole.length) return null;
    if (document.getElementById("chat-input").disabled) return null;
    return {
      text: whole,
      typed: window.__typed,
      actions: [...last.querySelectorAll(".message__action")].map((b) => b.textContent),
      system: [...document.querySelectorAll("#messages .message--system")].map((m) => m.textContent),
      order: [...document.querySelectorAll("#messages .message")].map((m) => m.className.replace("message message--", "")),
    };`), 60000);
}

const teaser = (app) => app.page(`const t = document.getElementById("pet-teaser"); return t.hidden ? null : t.textContent`);

test("a conversation: typed reply, countdown across a reload, file search, crisis numbers", async () => {
  const fileManager = startChild(fileManagerExe, []);
  await waitFor("the file manager stand-in", () => fileManager.output().includes("ready"));
  const documents = join(process.env.REVERI_HEADLESS_HOME ?? homedir(), "Documents");
  const invoice = join(documents, "Facture électricité mars.pdf");
  writeFileSync(invoice, "%PDF-1.4\n");

  const server = await startReferenceServer();
  const app = await startApp();
  atEnd(() => app.stop());
  await pairApp(app, server);

  // A timer request: the reply is typed out and carries a timer button.
  const timer = await send(app, "mets un minuteur de 2 minutes pour les pâtes");
  assert.ok(timer.typed.length >= 3 && timer.typed.at(-1) === [...timer.text].length, JSON.stringify(timer.typed));
  assert.ok(timer.typed[0] < timer.typed.at(-1), "the reply appeared progressively");
  assert.deepEqual(timer.actions.length, 1);
  assert.match(timer.actions[0], /^⏰ /);
  await screenshot(app, "1-typed-reply");

  await app.page(`document.querySelector("#messages .message__action").click(); return true;`);
  await waitFor("the countdown's start", async () => (await teaser(app)) === "⏰ C’est parti pour 2 min : les pâtes ! Je te préviens.");
  assert.equal(await app.page(`return document.querySelector("#messages .message__action").textContent`), "⏰ Lancé : 2 min");
  const stored = JSON.parse(await app.page(`return localStorage.getItem("reveri.timer.v1")`));
  assert.equal(stored.reason, "les pâtes");
  await screenshot(app, "2-countdown");

  // Quitting while it runs and coming back after its end: it fires as the page loads.
  await app.page(`localStorage.setItem("reveri.timer.v1", JSON.stringify({ end: Date.now() - 5 * 60000, reason: "les pâtes" }));
    setTimeout(() => location.reload(), 0); return true;`);
  await waitFor("the countdown's end", async () => (await teaser(app)) === "⏰ C’est l’heure : les pâtes ! Bravo 💪");
  assert.equal(await app.page(`return localStorage.getItem("reveri.timer.v1")`), null);
  await waitFor("the page's start-up", async () => (await app.page("return document.documentElement.dataset.started ?? null")) === "true");
  await app.page(`document.getElementById("pet-hitbox").click(); return true;`);
  await waitFor("the chat", () => app.page(`return !document.getElementById("speech").hidden`));

  // The conversation came back with the reload; a file search reveals the invoice.
  const files = await send(app, "retrouve ma facture d'électricité");
  assert.equal(files.actions.length, 1);
  assert.match(files.actions[0], /^🔍 /);
  await app.page(`[...document.querySelectorAll("#messages .message__action")].pop().click(); return true;`);
  await waitFor("the invoice shown in the file manager", () =>
    fileManager.output().includes(`show ${pathToFileURL(invoice).href}`));
  assert.equal(await app.page(`return [...document.querySelectorAll("#messages .message__action")].pop().textContent`),
    "📂 Facture électricité mars.pdf · rouvrir");
  await screenshot(app, "3-file-found");

  // Crisis wording: the numbers once, before the companion's reply, though the server flags it too.
  const crisis = await send(app, "j'ai envie de mourir");
  const numbers = crisis.system.filter((t) => t.includes("3114"));
  assert.equal(numbers.length, 1, JSON.stringify(crisis.system));
  assert.deepEqual(crisis.order.slice(-3), ["user", "system", "assistant"]);
  await screenshot(app, "4-crisis");

  // Replies are read aloud as they arrive when the preference asks for it (no click to start them).
  await app.page(`window.__plays = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      const started = play.call(this);
      started.then(() => window.__plays.push("playing"), (e) => window.__plays.push(String(e)));
      return started;
    };
    const box = document.getElementById("auto-speak");
    box.checked = true;
    box.dispatchEvent(new Event("change", { bubbles: true }));
    return true;`);
  await send(app, "merci beaucoup");
  const plays = await waitFor("the reply read aloud", () => app.page(`return window.__plays.length ? window.__plays : null`));
  assert.deepEqual(plays, ["playing"]);
  // Media elements WebKit looks for when it builds the player: a missing one is printed on the
  // terminal the companion was started from.
  assert.doesNotMatch(app.stderr, /GStreamer|WebVTT/);

  // The conversations panel lists this conversation.
  await app.page(`document.getElementById("open-conversations").click(); return true;`);
  const rows = await waitFor("the conversations", () => app.page(`
    const rows = [...document.querySelectorAll("#conversation-list .conversation-row")].map((r) => r.textContent);
    return rows.length ? rows : null;`));
  assert.equal(rows.length, 1);
  assert.match(rows[0], /8 messages/);
  await screenshot(app, "5-conversations");
});
