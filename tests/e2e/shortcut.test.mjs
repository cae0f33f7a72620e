// Global shortcuts through the page's bridge: presses and releases of a
// grabbed combination reach the page, whatever the lock keys, once per press.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";

const inputTool = join(buildDir, "tests", "e2e", "x11_input");
const SHORTCUT = "CommandOrControl+Shift+Space";

// The page registers Ctrl+Shift+Space itself at start, after clearing every
// shortcut: wait for that so its clearing cannot land inside a test.
async function startListening(app) {
  await waitFor("the page's own shortcut", async () => (await app.invoke("shortcut.is_registered", { shortcut: SHORTCUT })).value);
  await app.page(`window.__shortcuts = [];
    window.__REVERI__.listen("shortcut", (e) => window.__shortcuts.push(e.shortcut + " " + e.state)); return null;`);
}
const events = (app) => app.page("return window.__shortcuts");
const eventsReach = (app, count) => waitFor(`${count} shortcut events`, async () => (await events(app)).length >= count);

test("presses and releases reach the page once each, NumLock or not", async () => {
  const app = await startApp();
  try {
    await startListening(app);
    assert.deepEqual(await app.invoke("shortcut.register", { shortcuts: [SHORTCUT] }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("shortcut.is_registered", { shortcut: "Ctrl+Shift+Space" }), { ok: true, value: true });

    x("xdotool", "key", "--delay", "40", "ctrl+shift+space");
    await eventsReach(app, 2);
    assert.deepEqual(await events(app), [`${SHORTCUT} Pressed`, `${SHORTCUT} Released`]);

    // Held down: the key repeats, the page hears one press; Ctrl let go first still releases.
    x("xdotool", "keydown", "ctrl+shift+space");
    x("xdotool", "keydown", "space");
    x("xdotool", "keydown", "space");
    x("xdotool", "keyup", "ctrl");
    x("xdotool", "keyup", "shift+space");
    await eventsReach(app, 4);

    x("xdotool", "key", "Num_Lock");
    try {
      x("xdotool", "key", "--delay", "40", "ctrl+shift+space");
      await eventsReach(app, 6);
    } finally {
      x("xdotool", "key", "Num_Lock");
    }
    assert.deepEqual(await events(app), Array(3).fill([`${SHORTCUT} Pressed`, `${SHORTCUT} Released`]).flat());
  } finally {
    await app.stop();
  }
});

test("unregistered combinations go quiet; bad or taken combinations are refused", async () => {
  const other = spawn(inputTool, ["grab-key", "j"], { stdio: ["ignore", "pipe", "inherit"] });
  let otherReady = "";
  other.stdout.on("data", (d) => (otherReady += d));
  const app = await startApp();
  try {
    await waitFor("the other program's grab", () => otherReady.includes("ready"));
    await startListening(app);
    await app.invoke("shortcut.register", { shortcuts: [SHORTCUT] });
    assert.deepEqual(await app.invoke("shortcut.register", { shortcuts: ["Alt+F7"] }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("shortcut.unregister", { shortcuts: [SHORTCUT] }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("shortcut.is_registered", { shortcut: SHORTCUT }), { ok: true, value: false });

    // Events keep their order: the quiet combination first, then a live one.
    x("xdotool", "key", "--delay", "40", "ctrl+shift+space");
    x("xdotool", "key", "--delay", "40", "alt+F7");
    await eventsReach(app, 2);
    assert.deepEqual(await events(app), ["Alt+F7 Pressed", "Alt+F7 Released"]);

    const taken = await app.invoke("shortcut.register", { shortcuts: ["Ctrl+Shift+F8", "Ctrl+Alt+J"] });
    assert.equal(taken.ok, false);
    assert.match(taken.error, /Ctrl\+Alt\+J/);
    // All or nothing: the first of the list was not kept.
    assert.deepEqual(await app.invoke("shortcut.is_registered", { shortcut: "Ctrl+Shift+F8" }), { ok: true, value: false });

    const bad = await app.invoke("shortcut.register", { shortcuts: ["Ctrl+Shift+NoSuchKey"] });
    assert.equal(bad.ok, false);
    assert.equal(bad.type, "string");

    assert.deepEqual(await app.invoke("shortcut.unregister_all"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("shortcut.is_registered", { shortcut: "Alt+F7" }), { ok: true, value: false });
  } finally {
    other.kill();
    await app.stop();
  }
});
