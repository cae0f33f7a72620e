// The settings panel in the real window against the reference server: a
// child's level hides what parents manage, and keeps hiding it at the next
// start while the server cannot be reached; start at login and the
// diagnostic act on the desktop.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { atEnd, runToEnd, startApp, tempDir, waitFor, x } from "./harness.mjs";
import { serverExe, startReferenceServer, submitPairingForm } from "./reference_server.mjs";

// Set to a folder to keep screenshots of the panel at each step.
const shotsDir = process.env.REVERI_E2E_SHOTS ?? "";

async function screenshot(app, name) {
  if (!shotsDir) return;
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
  x("import", "-window", "root", join(shotsDir, `${name}.png`));
}

// Ids of the settings controls a user can see (the managed note as `managed-note`).
const visibleControls = (app) => app.page(`
  return ["quit-app", "open-memories", "appearance-picker", "managed-note", "window-size", "do-not-disturb", "auto-speak",
    "launch-at-startup", "settings-api-url", "unpair", "copy-diagnostic"].filter((id) => {
    const element = id === "managed-note" ? document.querySelector(".settings-managed") : document.getElementById(id);
    return element.getClientRects().length > 0;
  });`);

const openSettings = async (app) => {
  await app.page(`if (document.getElementById("speech").hidden) document.getElementById("pet-hitbox").click(); return true;`);
  await waitFor("the chat", () => app.page(`return !document.getElementById("speech").hidden`));
  await app.page(`document.getElementById("open-settings").click(); return true;`);
  await waitFor("the settings panel", () => app.page(`return !document.getElementById("settings-panel").hidden`));
};

const status = (app) => app.page(`const s = document.getElementById("settings-status"); return s.textContent ? [s.textContent, s.dataset.tone] : null`);

test("start at login and the diagnostic act on the desktop; a refused address is said as the host words it", async () => {
  const entry = join(process.env.XDG_CONFIG_HOME, "autostart", "fr.reveri.desktop.desktop");
  const app = await startApp();
  try {
    // Not paired and no level known yet: every control is shown.
    await app.page(`document.getElementById("pairing").hidden = true; return true;`);
    await openSettings(app);

    await app.page(`document.getElementById("launch-at-startup").click(); return true;`);
    await waitFor("the autostart entry", () => existsSync(entry));
    await app.page(`document.getElementById("launch-at-startup").click(); return true;`);
    await waitFor("the autostart entry removed", () => !existsSync(entry));

    const address = "http://reveri.example";
    const hostSays = await app.invoke("set_api_url", { url: address });
    assert.equal(hostSays.ok, false);
    await app.page(`document.getElementById("settings-api-url").value = ${JSON.stringify(` ${address} `)};
      document.getElementById("save-settings").click(); return true;`);
    assert.deepEqual(await waitFor("the address refused", () => status(app)), [hostSays.error, "error"]);

    await app.page(`document.getElementById("copy-diagnostic").click(); return true;`);
    assert.deepEqual(await waitFor("the diagnostic copied", async () => {
      const shown = await status(app);
      return shown && shown[0] !== hostSays.error ? shown : null;
    }), ["Diagnostic copié dans le presse-papiers.", "ok"]);
    await screenshot(app, "settings-full");
  } finally {
    await app.stop();
  }
});

test("a settings file with a typo is said in the panel, and saving an address there mends it", async () => {
  const config = tempDir("reveri-config-");
  mkdirSync(join(config, "fr.reveri.desktop"));
  const file = join(config, "fr.reveri.desktop", "config.json");
  writeFileSync(file, '{\n  "api_url": "https://mine.example"\n');
  const app = await startApp({ env: { XDG_CONFIG_HOME: config } });
  try {
    await app.page(`document.getElementById("pairing").hidden = true; return true;`);
    await openSettings(app);
    assert.deepEqual(await waitFor("the settings file's fault", () => status(app)), [
      `Fichier de réglages inutilisable (${file}). Son contenu n’est pas un objet JSON valide. Enregistrez de nouveau l’adresse du serveur.`,
      "error",
    ]);
    await app.page(`document.getElementById("settings-api-url").value = "https://mine.example";
      document.getElementById("save-settings").click(); return true;`);
    assert.deepEqual(await waitFor("the address saved", async () => {
      const shown = await status(app);
      return shown?.[1] === "ok" ? shown : null;
    }), ["Adresse enregistrée.", "ok"]);
    assert.equal(readFileSync(file, "utf8"), '{\n  "api_url": "https://mine.example"\n}');
    assert.deepEqual(await app.invoke("get_api_url"), { ok: true, value: "https://mine.example" });
  } finally {
    await app.stop();
  }
});

test("a child's device hides the advanced settings, also at the next start without the server", async () => {
  const server = await startReferenceServer();
  const code = await server.pairCode("Zoé");
  await runToEnd(serverExe, ["account", "--account", "Zoé", "--level", "child", "--data", server.data]);

  let app = await startApp();
  atEnd(() => app.stop());
  await submitPairingForm(app, server.url, code);
  await waitFor("the child level from the server", () => app.page(`return document.getElementById("app").dataset.settingsLevel === "child"`), 60000);
  await openSettings(app);
  assert.deepEqual(await visibleControls(app), ["quit-app", "appearance-picker", "managed-note"]);
  await screenshot(app, "settings-child");
  // Quit as the user does (the page keeps nothing more at exit), then start again without the server.
  void app.invoke("quit").catch(() => undefined);
  await app.exit;
  await app.stop();

  await server.stop();
  app = await startApp();
  assert.equal(await app.page(`return document.getElementById("app").dataset.settingsLevel ?? null`), "child");
  await openSettings(app);
  assert.deepEqual(await visibleControls(app), ["quit-app", "appearance-picker", "managed-note"]);
  // The next test starts its own instance.
  await app.stop();
});

test("an appearance granted to one account is not offered to the next one, paired after unpairing", async () => {
  const server = await startReferenceServer();
  await runToEnd(serverExe, ["account", "--account", "Léa", "--grant", "derur", "--data", server.data]);
  const app = await startApp();
  atEnd(() => app.stop());
  const pairAs = async (account) => {
    await submitPairingForm(app, server.url, await server.pairCode(account));
    await waitFor(`${account}'s pairing`, () => app.page(`return document.getElementById("pairing").hidden
      && !document.getElementById("speech").hidden`), 60000);
  };
  const offered = () => app.page(`return [...document.querySelectorAll("#appearance-picker .appearance-tile")].map((t) => t.dataset.appearance)`);
  const companion = () => app.page(`return document.getElementById("app").dataset.companion`);

  await pairAs("Léa");
  await waitFor("Léa's own appearance offered", async () => (await offered()).includes("derur"));
  await openSettings(app);
  await app.page(`document.querySelector('#appearance-picker [data-appearance="derur"]').click(); return true;`);
  assert.equal(await companion(), "derur");

  await app.page(`document.getElementById("unpair").click(); return true;`);
  await waitFor("the confirmation", () => app.page(`return !document.getElementById("unpair-confirm").hidden`));
  await app.page(`document.getElementById("unpair-yes").click(); return true;`);
  await waitFor("the pairing screen", () => app.page(`return !document.getElementById("pairing").hidden`));

  // Tom was granted nothing: once his grants are read, the companion is didi and derur is not offered.
  await pairAs("Tom");
  await waitFor("Tom's companion", async () => (await companion()) === "didi")
    .catch(async () => assert.deepEqual([await companion(), await offered()], ["didi", ["didi", "ruzo", "vuzor", "football", "voru", "feuille"]]));
  assert.deepEqual(await offered(), ["didi", "ruzo", "vuzor", "football", "voru", "feuille"]);
});
