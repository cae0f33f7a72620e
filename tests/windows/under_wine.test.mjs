// The Windows programs under Wine, in a throw-away prefix: reveri-cmd.exe
// against the reference server on 127.0.0.1 (the address in %APPDATA%, pairing
// into the Credential Manager, the token still there once Wine's server has
// restarted, an authenticated request, a file search in the user's Documents),
// reveri.exe's start-up failure without the WebView2 runtime, and the installer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const root = new URL("../..", import.meta.url).pathname;
const windowsBuild = process.env.REVERI_WINDOWS_BUILD_DIR ?? join(root, "build-windows");
const serverExe = process.env.REVERI_SERVER ?? join(root, "build", "reveri-server");
const wineRun = join(root, "scripts", "wine-run");
const cmdExe = join(windowsBuild, "reveri-cmd.exe");

const scratch = mkdtempSync(join(tmpdir(), "reveri-wine-cmd-"));
const prefix = join(scratch, "prefix");
const dataDir = join(scratch, "server");
mkdirSync(dataDir);
// A home of its own with its XDG folders: Wine links the Windows user folders
// to them, and the real user's files are never reached.
const home = join(scratch, "home");
const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), REVERI_WINEPREFIX: prefix };
mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
const userDirs = { DOCUMENTS: "Documents", DESKTOP: "Desktop", DOWNLOAD: "Downloads", PICTURES: "Pictures", MUSIC: "Music", VIDEOS: "Videos" };
for (const [key, name] of Object.entries(userDirs)) mkdirSync(join(home, name));
writeFileSync(join(env.XDG_CONFIG_HOME, "user-dirs.dirs"),
  Object.entries(userDirs).map(([key, name]) => `XDG_${key}_DIR="$HOME/${name}"\n`).join(""));
const user = process.env.USER ?? execFileSync("id", ["-un"], { encoding: "utf8" }).trim();
const windowsUser = join(prefix, "drive_c", "users", user);

let server;
let address;

function cmd(name, args = {}) {
  try {
    const out = execFileSync(wineRun, [cmdExe, name, JSON.stringify(args)], { encoding: "utf8", env, stdio: ["ignore", "pipe", "pipe"] });
    return { ok: true, value: JSON.parse(out) };
  } catch (error) {
    return { ok: false, error: String(error.stdout).trim(), status: error.status };
  }
}

async function waitFor(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  server = spawn(serverExe, ["serve", "--listen", "127.0.0.1:0", "--data", dataDir], { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  server.stderr.on("data", (d) => (log += d));
  address = await waitFor("the server", () => log.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1]);
});

after(() => {
  server?.kill();
  try {
    execFileSync("wineserver", ["-k"], { env: { ...env, WINEPREFIX: prefix }, stdio: "ignore" });
  } catch {}
  rmSync(scratch, { recursive: true, force: true });
});

test("address, pairing, a restart of Wine, an authenticated request", () => {
  assert.deepEqual(cmd("set_api_url", { url: address }), { ok: true, value: null });
  const config = join(windowsUser, "AppData", "Roaming", "fr.reveri.desktop", "config.json");
  assert.ok(existsSync(config), "the settings file sits in %APPDATA%\\fr.reveri.desktop");
  assert.deepEqual(JSON.parse(readFileSync(config, "utf8")), { api_url: address });
  assert.deepEqual(cmd("get_api_url"), { ok: true, value: address });
  assert.deepEqual(cmd("is_paired"), { ok: true, value: false });

  const code = execFileSync(serverExe, ["pair-code", "--data", dataDir], { encoding: "utf8" }).trim();
  const paired = cmd("pair", { code, deviceName: "  Poste d’essai  " });
  assert.equal(paired.ok, true, paired.error);

  // Wine keeps the credential store in its server's registry: stopping the
  // server writes it out, and the next program reads it back.
  execFileSync("wineserver", ["-k"], { env: { ...env, WINEPREFIX: prefix } });
  assert.deepEqual(cmd("is_paired"), { ok: true, value: true });

  const me = cmd("api_request", { method: "get", path: "/api/v1/me", body: null });
  assert.equal(me.ok, true, me.error);
  assert.ok(JSON.stringify(me.value).includes("Poste d’essai"), "the server knows the trimmed device name");

  assert.deepEqual(cmd("unpair"), { ok: true, value: true }, "the server confirmed the removal");
  assert.deepEqual(cmd("is_paired"), { ok: true, value: false });
  assert.equal(cmd("api_request", { method: "GET", path: "/api/v1/me", body: null }).error, "UNAUTHENTICATED");
});

test("a file search in the user's Documents", () => {
  const documents = join(home, "Documents"); // where the Wine user's Documents leads
  mkdirSync(join(documents, "Impôts 2026"), { recursive: true });
  writeFileSync(join(documents, "Impôts 2026", "Déclaration impôts.pdf"), "x");
  writeFileSync(join(documents, "liste.txt"), "x");
  const found = cmd("find_files", { query: "impôts" });
  assert.equal(found.ok, true, found.error);
  const names = found.value.map((hit) => hit.name).sort();
  assert.deepEqual(names, ["Déclaration impôts.pdf", "Impôts 2026"]);
  const file = found.value.find((hit) => hit.name === "Déclaration impôts.pdf");
  assert.match(file.path, /\\Documents\\Impôts 2026\\Déclaration impôts\.pdf$/);
  assert.equal(file.folder, "Documents\\Impôts 2026");
  assert.equal(file.is_dir, false);
});

// The time-out only stops a hang; Wine ends the program in seconds.
test("reveri.exe without the WebView2 runtime ends with a description on its error output", { timeout: 60000 }, async () => {
  const reveriExe = join(windowsBuild, "reveri.exe");
  const child = spawn(wineRun, [reveriExe], { env, stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const status = await new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  assert.notEqual(status, 0);
  assert.match(errors, /^erreur au lancement de Reveri Desktop: .*WebView2/m);
});

test("the installer installs silently for the user and the uninstaller removes it all", async () => {
  const setup = readdirSync(join(windowsBuild, "packages")).find((name) => /^reveri-setup-[\d.]+\.exe$/.test(name));
  assert.ok(setup, "the installer was built");
  execFileSync(wineRun, [join(windowsBuild, "packages", setup), "/S"], { env, stdio: "ignore" });

  const installDir = join(windowsUser, "AppData", "Local", "Programs", "Reveri");
  const shortcut = join(windowsUser, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Reveri.lnk");
  assert.deepEqual(readdirSync(installDir).sort(), ["Uninstall.exe", "WebView2Loader.dll", "reveri-cmd.exe", "reveri.exe"]);
  assert.ok(existsSync(shortcut), "a Start-menu entry");
  const uninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\fr.reveri.desktop";
  assert.match(regQuery(uninstallKey), /Uninstall\.exe/);

  // The installed copy works as the built one does.
  const installedCmd = execFileSync(wineRun, [join(installDir, "reveri-cmd.exe"), "get_api_url"], { env, encoding: "utf8" });
  assert.ok(JSON.parse(installedCmd).startsWith("http"));

  // The uninstaller copies itself elsewhere and returns at once: wait for its work.
  execFileSync(wineRun, [join(installDir, "Uninstall.exe"), "/S"], { env, stdio: "ignore" });
  await waitFor("the uninstaller", () => !existsSync(installDir) && !existsSync(shortcut), 60000);
  assert.doesNotMatch(regQuery(uninstallKey), /Uninstall\.exe/);
});

function regQuery(key) {
  try {
    return execFileSync(wineRun, ["reg", "query", key], { env, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return "";
  }
}
