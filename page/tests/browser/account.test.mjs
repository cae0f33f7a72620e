// The settings panel at each settings level, its controls, the memories panel
// and a friend's visit, in Chromium with a fake host and a small account server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// An account behind `api_request`, kept in the page (window.__server) so a test can change it.
// `storage` seeds local storage on the first load only; reloads keep what the page wrote.
function installAccount({ server, storage }) {
  if (!sessionStorage.getItem("seeded")) {
    localStorage.clear();
    // As `openPage` does: the first-run hint counts as offered.
    for (const [key, value] of Object.entries({ "reveri.hint.menu.v1": "1", ...storage })) localStorage.setItem(key, value);
    sessionStorage.setItem("seeded", "1");
  }
  const state = (window.__server = structuredClone(server));
  const inner = window.__REVERI__;
  const route = (method, path, body) => {
    const bare = path.split("?")[0];
    const id = bare.split("/")[4];
    if (state.offline) throw "OFFLINE";
    if (state.hang?.includes(bare)) return new Promise(() => undefined);
    if (bare === "/api/v1/companion/app-settings") {
      if (method === "PATCH") Object.assign(state.appSettings.settings, body.settings);
      return { data: state.appSettings };
    }
    if (bare === "/api/v1/memories" && method === "GET") return { data: state.memories };
    if (bare === "/api/v1/memory-candidates") {
      state.candidateReads = (state.candidateReads ?? 0) + 1;
      return { data: state.candidates };
    }
    if (bare.endsWith("/confirm")) {
      const [c] = state.candidates.splice(state.candidates.findIndex((x) => x.uuid === id), 1);
      state.memories.push({ uuid: `m-${c.uuid}`, content: c.content, pinned: false, use_count: 0 });
      return { data: null };
    }
    if (bare === "/api/v1/friends/visits") return { data: { visits: state.visits.splice(0) } };
    if (bare === "/api/v1/friends") return { data: { friends: state.friends ?? [] } };
    if (bare.startsWith("/api/v1/conversations")) return { data: [], meta: { has_more: false } };
    return { data: null };
  };
  window.__REVERI__ = {
    listen: inner.listen,
    invoke(name, args) {
      if (name !== "api_request") return inner.invoke(name, args);
      window.__fakeHostCalls.push({ name, args });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            Promise.resolve(route(args.method, args.path, args.body)).then(resolve, reject);
          } catch (error) {
            reject(error);
          }
        }, 5);
      });
    },
  };
}

const settingsOf = (level, over = {}) => ({
  level, customized: true, editable: level === "full" ? ["profile", "proactivity", "do_not_disturb", "auto_speak", "voice_replies", "push_to_talk"] : [],
  settings: { profile: "balanced", proactivity: "balanced", do_not_disturb: false, auto_speak: false, voice_replies: true, push_to_talk: true },
  ...over,
});

async function openAccount({ server = {}, storage = {}, answers = {} } = {}) {
  const opened = await openPage(browser, { answers: { is_paired: true, api_request: {}, "autostart.is_enabled": false, ...answers } });
  await opened.context.addInitScript(installAccount, {
    server: { appSettings: settingsOf("full"), memories: [], candidates: [], visits: [], ...server },
    storage,
  });
  await opened.page.reload();
  await opened.page.waitForFunction(() => document.documentElement.dataset.started === "true");
  return opened;
}

const apiCalls = (page, path, method) =>
  page.evaluate(([p, m]) => window.__fakeHostCalls.filter((c) => c.name === "api_request" && c.args.path === p && (!m || c.args.method === m)), [path, method]);

// What the settings panel shows, by id (or the managed note), once it is open.
const SETTINGS_CONTROLS = [
  "quit-app", "open-memories", "appearance-picker", "managed-note", "window-size", "behavior-profile", "do-not-disturb", "auto-speak",
  "voice-replies", "push-to-talk", "proactivity-level", "launch-at-startup", "settings-api-url", "save-settings", "unpair",
  "copy-diagnostic",
];
const visibleControls = (page) =>
  page.evaluate((ids) => ids.filter((id) => {
    const element = id === "managed-note" ? document.querySelector(".settings-managed") : document.getElementById(id);
    return element.getClientRects().length > 0;
  }), SETTINGS_CONTROLS);

const CHILD = ["quit-app", "appearance-picker", "managed-note"];
const PRETEEN = [...CHILD, "do-not-disturb", "auto-speak"];
const FULL = SETTINGS_CONTROLS.filter((id) => id !== "managed-note");

async function openSettings(page) {
  await page.click("#pet-hitbox");
  await page.waitForFunction(() => !document.getElementById("speech").hidden);
  await page.click("#open-settings");
  await page.waitForFunction(() => !document.getElementById("settings-panel").hidden);
}

for (const [level, shown] of [["child", CHILD], ["preteen", PRETEEN], ["full", FULL]]) {
  test(`settings level ${level}: what the server sends is shown and kept for the next start, which hides it from page load on, before any answer`, async () => {
    const { page, context, errors } = await openAccount({ server: { appSettings: settingsOf(level) } });
    try {
      await openSettings(page);
      await page.waitForFunction((l) => document.getElementById("app").dataset.settingsLevel === l, level);
      assert.deepEqual(await visibleControls(page), shown);
      assert.equal(await page.evaluate(() => localStorage.getItem("reveri.settings-level.v1")), level);

      // Next start: the server never answers; the stored level applies from page load on.
      await page.evaluate(() => (window.__server.hang = ["/api/v1/companion/app-settings"]));
      // The page's script has run its load step once the document is parsed; the start-up sequence has not.
      await context.addInitScript(() => {
        document.addEventListener("DOMContentLoaded", () => {
          window.__levelWhenParsed = document.getElementById("app").dataset.settingsLevel ?? null;
        });
      });
      await context.addInitScript(() => (window.__server.hang = ["/api/v1/companion/app-settings"]));
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.started === "true");
      assert.equal(await page.evaluate(() => window.__levelWhenParsed), level);
      await openSettings(page);
      assert.deepEqual(await visibleControls(page), shown);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test("no level stored and no server: every control is shown, the managed note is not", async () => {
  const { page, context, errors } = await openAccount({ server: { offline: true }, storage: { "reveri.settings-level.v1": "admin" } });
  try {
    await openSettings(page);
    assert.equal(await page.evaluate(() => document.getElementById("app").hasAttribute("data-settings-level")), false);
    assert.deepEqual(await visibleControls(page), FULL);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("⚙ toggles the panel, pulls once per opening and opens on an empty status", async () => {
  const { page, context, errors } = await openAccount({ answers: { unpair: { error: "Coffre sécurisé inaccessible : verrouillé" } } });
  const pulls = async () => (await apiCalls(page, "/api/v1/companion/app-settings", "GET")).length;
  try {
    await openSettings(page);
    await page.waitForFunction(() => document.getElementById("settings-api-url").value === "http://127.0.0.1:8787");
    const afterFirstOpen = await pulls();
    await page.click("#unpair");
    await page.click("#unpair-yes");
    await page.waitForFunction(() => document.getElementById("settings-status").textContent !== "");
    assert.equal(await page.getAttribute("#settings-status", "data-tone"), "error");

    await page.click("#open-settings");
    assert.equal(await page.evaluate(() => document.getElementById("settings-panel").hidden), true);
    assert.equal(await pulls(), afterFirstOpen, "closing does not pull");
    await page.click("#open-settings");
    assert.equal(await page.evaluate(() => document.getElementById("settings-panel").hidden), false);
    assert.deepEqual(await page.evaluate(() => [document.getElementById("settings-status").textContent, document.getElementById("settings-status").dataset.tone ?? null]), ["", null]);
    await page.waitForFunction((n) => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/companion/app-settings").length === n + 1, afterFirstOpen);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the controls: preferences saved and pushed once after quick changes, size, appearance, start at login, address", async () => {
  const { page, context, errors } = await openAccount({
    answers: {
      "autostart.enable": null,
      set_api_url: { error: "Une adresse https:// est obligatoire (http n'est accepté que pour localhost)." },
      "window.set_size": null,
    },
  });
  try {
    await openSettings(page);
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/companion/app-settings").length >= 2);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.selectOption("#behavior-profile", "lively");
    await page.check("#do-not-disturb");
    await page.uncheck("#push-to-talk");
    await page.selectOption("#proactivity-level", "off");
    await page.clock.runFor(799);
    assert.equal((await apiCalls(page, "/api/v1/companion/app-settings", "PATCH")).length, 0);
    await page.clock.runFor(50);
    await page.clock.resume();
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.args?.method === "PATCH"));
    const patches = await apiCalls(page, "/api/v1/companion/app-settings", "PATCH");
    assert.deepEqual(patches.map((c) => c.args.body.settings), [{
      profile: "lively", proactivity: "off", do_not_disturb: true, auto_speak: false, voice_replies: true, push_to_talk: false,
    }]);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("reveri.preferences.v1")));
    assert.deepEqual([stored.profile, stored.doNotDisturb, stored.pushToTalk, stored.proactivity], ["lively", true, false, "off"]);

    await page.selectOption("#window-size", "large");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "window.set_size"));

    await page.click('.appearance-tile[data-appearance="ruzo"]');
    await page.waitForFunction(() => document.getElementById("app").dataset.companion === "ruzo");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.args?.path?.startsWith("/api/v1/conversations?appearance=ruzo")));

    await page.check("#launch-at-startup");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "autostart.enable"));

    await page.fill("#settings-api-url", "  http://reveri.example  ");
    await page.click("#save-settings");
    await page.waitForFunction(() => document.getElementById("settings-status").textContent !== "");
    assert.deepEqual(await page.evaluate(() => window.__fakeHostCalls.filter((c) => c.name === "set_api_url").map((c) => c.args)), [{ url: "http://reveri.example" }]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById("settings-status").textContent, document.getElementById("settings-status").dataset.tone]),
      ["Une adresse https:// est obligatoire (http n'est accepté que pour localhost).", "error"]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("start at login that cannot be read stays disabled; the diagnostic is copied without anything personal", async () => {
  const { page, context, errors } = await openAccount({
    answers: { "autostart.is_enabled": { error: "Lecture impossible" }, "app.shell_version": "2.48.3" },
    server: { memories: [{ uuid: "m1", content: "Mon code secret est 4242", pinned: false, use_count: 2 }] },
  });
  try {
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    assert.equal(await page.evaluate(() => document.getElementById("launch-at-startup").disabled), true);
    await openSettings(page);
    await page.click("#copy-diagnostic");
    await page.waitForFunction(() => document.getElementById("settings-status").textContent !== "");
    assert.equal(await page.textContent("#settings-status"), "Diagnostic copié dans le presse-papiers.");
    const text = await page.evaluate(() => navigator.clipboard.readText());
    const copied = JSON.parse(text);
    assert.deepEqual(Object.keys(copied), ["generatedAt", "app", "server", "device", "preferences", "environment"]);
    assert.deepEqual([copied.app, copied.server, copied.device, copied.preferences.launchAtStartup],
      [{ version: "1.0.16", shellVersion: "2.48.3" }, { apiUrl: "http://127.0.0.1:8787" }, { paired: true }, false]);
    assert.deepEqual(copied.environment.viewport, { width: 460, height: 620 });
    assert.ok(!text.includes("4242"));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("memories: the ⚙ dot and the badge for a suggestion, confirmed into the list", async () => {
  const { page, context, errors } = await openAccount({
    server: {
      memories: [{ uuid: "m1", content: "J’ai un chat", pinned: true, use_count: 3 }],
      candidates: [{ uuid: "c1", content: "Tu aimes les crêpes" }],
    },
  });
  try {
    await page.waitForFunction(() => !document.getElementById("settings-badge").hidden);
    await openSettings(page);
    assert.equal(await page.textContent("#memory-badge"), "1 à confirmer");
    const reads = await page.evaluate(() => window.__server.candidateReads);
    await page.click("#open-memories");
    // The panel's reload ends with the suggestions read again.
    await page.waitForFunction((n) => window.__server.candidateReads > n && document.querySelectorAll(".candidate-card").length === 1, reads);
    assert.equal(await page.evaluate(() => document.getElementById("settings-panel").hidden), true);
    assert.equal(await page.textContent(".memory-card__meta"), "📌 ÉpingléUtilisé 3×");
    await page.click(".candidate-card .primary");
    await page.waitForFunction(() => document.querySelectorAll(".memory-card").length === 2);
    assert.equal(await page.evaluate(() => document.getElementById("settings-badge").hidden), true);
    assert.equal(await page.evaluate(() => document.getElementById("memory-candidates").hidden), true);

    await page.click("#new-memory");
    await page.fill("#memory-input", "brouillon");
    await page.click("#open-settings");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("memory-form").hidden, document.getElementById("memory-input").value]), [true, ""]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("Escape in the new-memory field keeps the panel and what was typed; in an empty field it closes the panel", async () => {
  const { page, context, errors } = await openAccount();
  try {
    await openSettings(page);
    await page.click("#open-memories");
    await page.click("#new-memory");
    await page.fill("#memory-input", "Mon chat s’appelle Pixel");
    await page.keyboard.press("Escape");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("memories-panel").hidden, document.getElementById("memory-input").value]),
      [false, "Mon chat s’appelle Pixel"]);
    await page.fill("#memory-input", "");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("memories-panel").hidden);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a child's device gets no dot on ⚙ for suggestions it cannot reach; a level that shows them lights it", async () => {
  const { page, context, errors } = await openAccount({
    server: { appSettings: settingsOf("child"), candidates: [{ uuid: "c1", content: "Tu aimes les crêpes" }] },
    storage: { "reveri.settings-level.v1": "child" },
  });
  try {
    await page.waitForFunction(() => window.__server.candidateReads >= 1 && document.getElementById("memory-badge").textContent === "1 à confirmer");
    assert.equal(await page.evaluate(() => document.getElementById("settings-badge").hidden), true);
    await page.evaluate(() => (window.__server.appSettings = { ...window.__server.appSettings, level: "full" }));
    await openSettings(page);
    await page.waitForFunction(() => !document.getElementById("settings-badge").hidden);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a friend's companion visits: it stands beside ours, the bubble says who sent it, then it leaves", async () => {
  const { page, context, errors } = await openAccount();
  try {
    // Where both stand as the visitor comes in (our companion may walk on afterwards); the page
    // polls again when it is shown.
    await page.evaluate(() => {
      new MutationObserver((changes, observer) => {
        const visitor = document.querySelector(".pet-visitor");
        if (!visitor) return;
        observer.disconnect();
        const pet = document.getElementById("pet").getBoundingClientRect();
        const box = visitor.getBoundingClientRect();
        window.__arrival = { visitorRight: box.right, petLeft: pet.left, feetGap: Math.abs(box.bottom - 12 - pet.bottom) };
      }).observe(document.getElementById("app"), { childList: true });
      window.__server.visits.push({ companion: { name: "Pixel", appearance: "voru" }, from: { name: "Léa" } });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await page.waitForFunction(() => document.querySelector(".pet-visitor.pet-visitor--in"));
    assert.equal(await page.textContent("#pet-teaser"), "🏠 Pixel vient te rendre visite de la part de Léa !");
    const arrival = await page.evaluate(() => window.__arrival);
    assert.ok(arrival.visitorRight < arrival.petLeft + 0.5 * 184, "mostly on the companion's left");
    assert.ok(arrival.feetGap <= 1, `feet on the companion's line (${arrival.feetGap})`);
    assert.equal(await page.evaluate(() => document.querySelector(".pet-visitor").style.getPropertyValue("--visitor-flip")), "-1");
    await page.waitForFunction(() => !document.querySelector(".pet-visitor"), null, { timeout: 20_000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
