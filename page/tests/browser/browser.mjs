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
// `api_request` may instead hold {byPath: {"METHOD /path": answer}}; tests may change
// `window.__fakeHostAnswers` while the page runs.
function installFakeHost(answers) {
  const calls = [];
  const listeners = new Map();
  window.__fakeHostCalls = calls;
  window.__fakeHostAnswers = answers;
  window.__fakeHostEmit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  window.__REVERI__ = {
    invoke(name, args) {
      calls.push({ name, args });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (!(name in answers)) return reject(`Commande inconnue : « ${name} ».`);
          let answer = answers[name];
          if (answer && typeof answer === "object" && "byPath" in answer) {
            const key = `${args?.method} ${args?.path}`;
            answer = key in answer.byPath ? answer.byPath[key] : { error: "Ressource introuvable." };
          }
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

export async function openPage(browser, { answers = {}, width = 460, height = 620 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    const file = fileFor(decodeURIComponent(url.pathname));
    const ext = file.slice(file.lastIndexOf("."));
    route.fulfill({ status: 200, contentType: types[ext] ?? "application/octet-stream", body: readFileSync(file) });
  });
  await context.addInitScript(installFakeHost, { ...defaultAnswers, ...answers });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/index.html`);
  return { context, page, errors };
}
