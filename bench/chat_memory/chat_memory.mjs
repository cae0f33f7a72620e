// What a chat message costs the web process, and what the settings panel's
// first opening costs: anonymous memory of the real application (paired with
// the reference server), read after the page was left alone.
// Prints figures, never fails on them. Each figure is also given without the
// sprite sheets decoded between its two readings (see costLine).
//   scripts/headless node bench/chat_memory/chat_memory.mjs [MESSAGES] [VARIANT…]
// Variants (each in a fresh application):
//   real       messages sent through the chat form, replies from the server (typed out)
//   plain      bubbles of the same shape built in the page: author and text only
//   sr         plain + the typewriter's screen-reader copy and hidden letters
//   speak      sr + the listen button
//   typed      sr with the visible letters revealed every 30 ms, as the typewriter does
//   highlight  the whole text laid out at once, the letters not yet shown painted transparent (a highlight)
//   polls      no message: the 100 scripts a real exchange's wait for the reply sends, alone
//   idle       no message: the page left alone as long as an exchange lasts (4 s), to tell time from messages
//   calls      no message: the five server requests a real exchange makes, through the bridge, alone
//   …:noscroll the same with the log not scrollable by the user (overflow hidden)
//   real:onewait  the reply waited for inside the page (one script per exchange);
//   real:slowpoll the same, the page looking once a second instead of every 50 ms
//   …:words       each message sent carries twelve words no earlier message had
//   …:clear       the log emptied but for the last exchange after each one: what an exchange
//                 leaves besides its two bubbles
//   settings   the settings panel opened once and closed; settings:noemoji, :notiles,
//              :noforms, :noscroll take that part away first (to find what it costs)
import { join } from "node:path";
import { descendants, pictureSizes, processKind, pssParts, webMemory } from "../processes.mjs";
import { buildDir, chatReplyShown, startApp, waitFor } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";

const count = Number(process.argv[2] ?? 40);
const variants = process.argv.length > 3 ? process.argv.slice(3) : ["real", "plain", "sr", "speak", "settings"];
const first = Number(process.env.CHAT_MEMORY_FIRST ?? 1);
const settleMs = Number(process.env.CHAT_MEMORY_SETTLE_SECONDS ?? 20) * 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Anonymous PSS of the web process, in KiB.
function webAnon(root) {
  let total = 0;
  for (const pid of descendants(root)) if (processKind(pid, root) === "web") total += pssParts(pid).anon;
  return total;
}

const pictureBySize = pictureSizes(join(buildDir, "generated", "art", "assets"));

// Left alone long enough for the page's timers, WebKit's collector and its
// layer flushes to have run: the reading is the lower of two, 5 s apart, with
// the decoded pictures held at that moment.
async function settledAnon(app) {
  await sleep(settleMs);
  const first = webAnon(app.child.pid);
  await sleep(5000);
  const second = webAnon(app.child.pid);
  const { pictures, parts } = webMemory(app.child.pid, pictureBySize);
  return { anon: Math.min(first, second), pictures, picturesKiB: pictures.reduce((sum, p) => sum + p.kib, 0), parts };
}

// A first decode of a sheet (the emotions sheet, 9.7 MiB, at a first reaction) is a one-off, not
// the messages' cost: the figure is also given without the pictures decoded meanwhile.
function costLine(before, after, count) {
  const total = after.anon - before.anon;
  const pictures = after.picturesKiB - before.picturesKiB;
  const names = after.pictures.map((p) => p.name).filter((n) => !before.pictures.some((p) => p.name === n));
  const withoutPictures = pictures !== 0
    ? `; without the pictures decoded meanwhile (${pictures > 0 ? "+" : ""}${pictures} KiB${names.length ? ": " + names.join(", ") : ""}) ${((total - pictures) / count).toFixed(1)} KiB each`
    : "";
  // Where it went (webMemory), the parts that moved by 64 KiB or more.
  const where = Object.keys(after.parts).map((part) => [part, after.parts[part] - before.parts[part]])
    .filter(([, kib]) => Math.abs(kib) >= 64).map(([part, kib]) => `${part} ${kib > 0 ? "+" : ""}${kib}`).join(", ");
  const whereLine = where ? ` [${where}]` : "";
  if (count === 1) return `${String(total).padStart(7)} KiB${withoutPictures.replace(/ KiB each$/, " KiB")}${whereLine}`;
  return `${String(total).padStart(7)} KiB, ${(total / count).toFixed(1).padStart(6)} KiB each${withoutPictures}${whereLine}`;
}

const reply = "Je suis là ! Raconte-moi ta journée : qu’as-tu fait de beau aujourd’hui ? Moi, j’ai joué avec ma balle.";

// One synthetic bubble shaped like the chat's, with the parts a variant adds.
function bubbleScript(variant, i) {
  return `const doc = document; const list = doc.getElementById("messages");
    const add = async (role, text, author) => {
      const b = doc.createElement("div"); b.className = "message message--" + role;
      const n = doc.createElement("strong"); n.className = "message__author"; n.textContent = author; b.append(n);
      const p = doc.createElement("p"); p.className = "message__text"; b.append(p);
      if (${variant === "highlight"} && role === "assistant") {
        const t = doc.createTextNode(text); p.append(t);
        const range = new Range(); range.setStart(t, 0); range.setEnd(t, text.length);
        const hidden = new Highlight(range); CSS.highlights.set("bench-unrevealed", hidden);
        if (!doc.getElementById("bench-hl")) { const st = doc.createElement("style"); st.id = "bench-hl";
          st.textContent = "::highlight(bench-unrevealed) { color: transparent; }"; doc.head.append(st); }
        for (let n = 2; n < text.length; n += 2) { range.setStart(t, n); await new Promise((r) => setTimeout(r, 30)); }
        CSS.highlights.delete("bench-unrevealed");
      } else if (${variant !== "plain"} && role === "assistant") {
        const s = doc.createElement("span"); s.className = "sr-only"; s.textContent = text;
        const v = doc.createElement("span"); v.setAttribute("aria-hidden", "true"); p.append(s, v);
        if (${variant === "typed"}) {
          const letters = Array.from(text);
          for (let n = 2; n < letters.length; n += 2) { v.textContent = letters.slice(0, n).join(""); await new Promise((r) => setTimeout(r, 30)); }
        }
        v.textContent = text;
      } else p.textContent = text;
      if (${variant === "speak"} && role === "assistant") {
        const l = doc.createElement("button"); l.type = "button"; l.className = "message__speak"; l.textContent = "🔊"; b.append(l);
      }
      list.append(b); list.scrollTop = list.scrollHeight;
    };
    await add("user", "Bonjour, message ${i}", "Vous");
    await add("assistant", ${JSON.stringify(reply)}, "Didi");
    return true;`;
}

// Twelve made-up words for message i, the same in every run and none seen in an earlier message:
// what a child's own words cost the text caches.
function newWords(i) {
  let seed = (i * 2654435761) >>> 0;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
  const letters = "abcdefghijklmnopqrstuvwxyzéèà";
  return Array.from({ length: 12 }, () => Array.from({ length: 4 + (next() % 6) }, () => letters[next() % letters.length]).join("")).join(" ");
}

// `onewait` waits for the reply inside the page (one script per exchange) instead of asking every
// 50 ms from outside, which is what the harness's own scripts cost.
async function sendReal(app, i, { onewait = false, everyMs = 50, words = false } = {}) {
  const text = words && i > 0 ? `Bonjour, message ${i} ${newWords(i)}` : `Bonjour, message ${i}`;
  await app.page(`const input = document.getElementById("chat-input"); input.value = ${JSON.stringify(text)};
    document.getElementById("chat-form").requestSubmit(); return true;`);
  if (onewait) return app.waitInPage("the reply", chatReplyShown(text), 30000, everyMs);
  await waitFor("the reply", () => app.page(chatReplyShown(text)), 30000);
}

// What the harness's polling alone costs: as many scripts as a real exchange's wait sends.
async function pollOnly(app, i) {
  for (let k = 0; k < 100; k++) await app.page(chatReplyShown(`Bonjour, message ${i}`));
}

// What the bridge alone costs: as many requests as an exchange sends (the post, two polls, progress, candidates).
async function callsOnly(app) {
  await app.page(`for (let k = 0; k < 5; k++) await window.__REVERI__.invoke("api_request", { method: "GET", path: "/api/v1/conversations", body: null });
    return true;`);
}

const server = await startReferenceServer();
try {
  console.log(`web process anonymous memory (KiB), read ${settleMs / 1000 + 5} s after the page is left alone`);
  for (const variant of variants) {
    const app = await startApp();
    try {
      await pairApp(app, server, { account: `memory-${variant}-${Date.now()}` });
      if (variant.startsWith("settings")) {
        // settings:noemoji, :notiles, :noforms, :noscroll take a part away before the first opening.
        const strip = {
          noemoji: `for (const e of document.querySelectorAll("#settings-panel *")) for (const n of e.childNodes)
            if (n.nodeType === 3) n.textContent = n.textContent.replace(/\\p{Extended_Pictographic}/gu, "");`,
          notiles: `document.getElementById("appearance-picker").replaceChildren();`,
          noforms: `for (const e of document.querySelectorAll("#settings-panel select, #settings-panel input")) e.remove();`,
          noscroll: `document.getElementById("settings-panel").style.overflow = "hidden";`,
        };
        for (const part of variant.split(":").slice(1)) await app.page(`${strip[part]} return true;`);
        const before = await settledAnon(app);
        await app.page(`document.getElementById("open-settings").click(); return true;`);
        await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
        await sleep(1000);
        await app.page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;`);
        const after = await settledAnon(app);
        await app.page(`document.getElementById("open-settings").click(); return true;`);
        await sleep(1000);
        await app.page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;`);
        const again = await settledAnon(app);
        console.log(`  ${variant.padEnd(9)} first opening ${costLine(before, after, 1)}; second ${again.anon - after.anon} KiB (from ${before.anon} KiB)`);
        continue;
      }
      await app.page(`if (document.getElementById("speech").hidden) document.getElementById("pet-hitbox").click(); return true;`);
      await waitFor("the chat", () => app.page(`return !document.getElementById("speech").hidden`));
      // :noscroll keeps the log a scroller for the page's code but not for the user (no scroller layer).
      if (variant.endsWith(":noscroll")) await app.page(`document.getElementById("messages").style.overflow = "hidden"; return true;`);
      const kind = variant.split(":")[0];
      const onewait = variant.includes(":onewait") || variant.includes(":slowpoll");
      const everyMs = variant.includes(":slowpoll") ? 1000 : 50;
      const words = variant.includes(":words");
      const exchange = (i) => kind === "real" ? sendReal(app, i, { onewait, everyMs, words })
        : kind === "polls" ? pollOnly(app, i) : kind === "calls" ? callsOnly(app) : kind === "idle" ? sleep(4000) : app.page(bubbleScript(kind, i));
      // One exchange first, so what a first message loads once (fonts, the emoji font) is not counted;
      // CHAT_MEMORY_FIRST=60 fills the log past its bound first, to read what a message costs then.
      for (let i = 0; i < first; i++) await exchange(-1 - i);
      const before = await settledAnon(app);
      const clear = variant.includes(":clear");
      for (let i = 1; i <= count; i++) {
        await exchange(i);
        if (clear) await app.page(`const log = document.getElementById("messages");
          while (log.children.length > 2) log.firstElementChild.remove(); return true;`);
      }
      const after = await settledAnon(app);
      const [shown, characters, nodes] = await app.page(`const all = document.querySelectorAll("#messages .message");
        return [all.length, document.getElementById("messages").textContent.length, document.getElementById("messages").querySelectorAll("*").length]`);
      console.log(`  ${variant.padEnd(8)}  ${count} exchanges: ${costLine(before, after, count)} (from ${before.anon} KiB; ${shown} bubbles shown, ${nodes} elements, ${characters} characters)`);
    } finally {
      await app.stop();
    }
  }
} finally {
  server.stop();
}
