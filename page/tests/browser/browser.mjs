// Chromium (Debian's) driven by playwright-core, showing the built page from a
// private origin, with a fake host standing in for the desktop bridge.
import { chromium } from "playwright-core";
import { readFileSync, existsSync } from "node:fs";
import { join, normalize } from "node:path";

export const distDir = process.env.REVERI_PAGE_DIST ?? new URL("../../dist", import.meta.url).pathname;
export const artDir = process.env.REVERI_ART_DIR ?? "";
export const origin = "https://reveri.test";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

function fileFor(pathname) {
  const candidates = [join(distDir, pathname)];
  if (artDir && pathname.startsWith("/assets/")) candidates.push(join(artDir, pathname.slice("/assets/".length)));
  for (const file of candidates) {
    if (normalize(file).startsWith(normalize(distDir)) || (artDir && normalize(file).startsWith(normalize(artDir)))) {
      if (existsSync(file) && !file.endsWith("/")) return file;
    }
  }
  return join(distDir, "index.html");
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--disable-quic", "--no-first-run",
    ],
  });
}

// A fake bridge for the page: answers from `answers` (name → value, or {error}) and records calls.
// `answers.__api` answers `api_request` by path (query left out) before `answers.api_request`;
// `answers.__window` makes the window a live one (size, position, maximised, resize events).
function installFakeHost(answers) {
  const calls = [];
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  window.__fakeHostCalls = calls;
  window.__fakeHostEmit = emit;

  const live = answers.__window ? structuredClone(answers.__window) : null;
  if (live) {
    window.__fakeWindow = live;
    const resizeTo = (size) => {
      const changed = size.width !== live.size.width || size.height !== live.size.height;
      live.size = size;
      // As the host does: the event follows the answer.
      if (changed) setTimeout(() => emit("window.resized", { ...size }), 20);
    };
    const area = () => live.monitor.workArea;
    Object.assign(answers, {
      "window.scale_factor": () => 1,
      "window.is_maximized": () => live.maximized === true,
      "window.inner_size": () => ({ ...live.size }),
      "window.outer_size": () => ({ ...live.size }),
      "window.outer_position": () => ({ ...live.position }),
      "window.current_monitor": () => structuredClone(live.monitor),
      "window.set_size": ({ width, height }) => resizeTo({ width: Math.round(width), height: Math.round(height) }),
      "window.set_position": ({ x, y }) => {
        live.position = { x, y };
      },
      "window.maximize": () => {
        live.maximized = true;
        live.restore = { size: live.size, position: live.position };
        live.position = { ...area().position };
        resizeTo({ ...area().size });
      },
      "window.unmaximize": () => {
        live.maximized = false;
        if (live.restore) {
          live.position = live.restore.position;
          resizeTo(live.restore.size);
        }
      },
    });
  }

  const answerTo = (name, args) => {
    if (name === "api_request" && answers.__api) {
      const path = String(args.path).split("?")[0];
      if (path in answers.__api) return answers.__api[path];
    }
    return answers[name];
  };
  window.__REVERI__ = {
    invoke(name, args) {
      calls.push({ name, args });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (!(name in answers)) return reject(`Commande inconnue : « ${name} ».`);
          let answer = answerTo(name, args);
          if (typeof answer === "function") answer = answer(args) ?? null;
          if (answer && typeof answer === "object" && "error" in answer) reject(answer.error);
          else resolve(answer);
        }, 0);
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  };
}

// Page expressions. The letters of the newest reply shown on screen: its text up to the range the
// typewriter still paints over (null before any reply). And whether that reply is typed out.
export const TYPED_REPLY = `(() => {
  const reply = [...document.querySelectorAll("#messages .message--assistant .message__text")].pop();
  if (!reply) return null;
  const untyped = [...(CSS.highlights.get("typewriter-untyped") ?? [])][0];
  return untyped && reply.contains(untyped.startContainer) ? reply.textContent.slice(0, untyped.startOffset) : reply.textContent;
})()`;
export const REPLY_TYPED_OUT = `(() => {
  const reply = [...document.querySelectorAll("#messages .message--assistant .message__text")].pop();
  return !!reply && ${TYPED_REPLY} === reply.textContent;
})()`;

export const defaultAnswers = {
  is_paired: false,
  get_api_url: "http://127.0.0.1:8787",
  set_hit_regions: null,
  "app.version": "1.0.16",
  "window.scale_factor": 1,
  "window.is_maximized": false,
  "window.inner_size": { width: 460, height: 620 },
  "window.outer_size": { width: 460, height: 620 },
  "window.outer_position": { x: 100, y: 100 },
  "window.current_monitor": null,
  "shortcut.register": null,
  "shortcut.unregister_all": null,
};

// The first-run hint marked as already offered: otherwise it shows 5 s after the start, and on a
// busy machine a test that reaches its checks later finds the teaser (and its hit region) there.
// The same for the words said at the first « Masquer », which hold the window for a while.
// The hints' own tests clear the storage.
const HINT_OFFERED = { "reveri.hint.menu.v1": "1", "reveri.hint.hide.v1": "1" };

// WebView2's shape of the same fake host: no injected object, only
// `window.chrome.webview` with postMessage and message events carrying
// {id, ok, value | error} answers and {event, payload} events.
function moveFakeHostToWebView2() {
  const inner = window.__REVERI__;
  delete window.__REVERI__;
  const target = new EventTarget();
  const deliver = (data) => {
    const event = new Event("message");
    event.data = structuredClone(data); // crosses the host boundary as JSON does
    target.dispatchEvent(event);
  };
  window.__webViewPosted = [];
  const emitInner = window.__fakeHostEmit;
  window.__fakeHostEmit = (event, payload) => {
    emitInner(event, payload);
    deliver({ event, payload });
  };
  window.chrome = window.chrome ?? {};
  window.chrome.webview = {
    postMessage(message) {
      window.__webViewPosted.push(structuredClone(message));
      const { id, name, args } = message;
      inner.invoke(name, args).then(
        (value) => deliver({ id, ok: true, value }),
        (error) => deliver({ id, ok: false, error: String(error) }),
      );
    },
    addEventListener: (type, listener) => target.addEventListener(type, listener),
    removeEventListener: (type, listener) => target.removeEventListener(type, listener),
  };
}

// `storage` seeds the page's local storage once, before its first script runs.
// `bridge: "webview2"` offers the fake host the way WebView2 does.
export async function openPage(browser, { answers = {}, width = 460, height = 620, storage = {}, bridge = "linux" } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    const file = fileFor(decodeURIComponent(url.pathname));
    const ext = file.slice(file.lastIndexOf("."));
    route.fulfill({ status: 200, contentType: types[ext] ?? "application/octet-stream", body: readFileSync(file) });
  });
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    for (const [key, value] of entries) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }, Object.entries({ ...HINT_OFFERED, ...storage }));
  await context.addInitScript(installFakeHost, { ...defaultAnswers, ...answers });
  if (bridge === "webview2") await context.addInitScript(moveFakeHostToWebView2);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/index.html`);
  return { context, page, errors };
}
