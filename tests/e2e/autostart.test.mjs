// Start at login through the page's bridge: an XDG autostart entry that runs
// this executable with no arguments, and nothing once disabled.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { startApp, testableExe, x } from "./harness.mjs";

test("enabling writes a valid entry for this executable; disabling removes it", async () => {
  const entry = join(process.env.XDG_CONFIG_HOME, "autostart", "fr.reveri.desktop.desktop");
  const app = await startApp();
  try {
    assert.deepEqual(await app.invoke("autostart.is_enabled"), { ok: true, value: false });

    assert.deepEqual(await app.invoke("autostart.enable"), { ok: true, value: null });
    assert.ok(existsSync(entry));
    x("desktop-file-validate", entry);
    assert.match(readFileSync(entry, "utf8"), new RegExp(`^Exec=${realpathSync(testableExe)}$`, "m"));
    assert.deepEqual(await app.invoke("autostart.is_enabled"), { ok: true, value: true });
    // Enabling twice keeps one entry and stays enabled.
    assert.deepEqual(await app.invoke("autostart.enable"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("autostart.is_enabled"), { ok: true, value: true });

    assert.deepEqual(await app.invoke("autostart.disable"), { ok: true, value: null });
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await app.invoke("autostart.is_enabled"), { ok: true, value: false });
    assert.deepEqual(await app.invoke("autostart.disable"), { ok: true, value: null });
  } finally {
    await app.stop();
  }
});
