// Starting the real application under the headless session and talking to
// its page through the test build's automation channel.
import { after } from "node:test";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, existsSync, rmSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const buildDir = process.env.REVERI_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname;
export const testableExe = join(buildDir, "reveri-testable");
export const releaseExe = join(buildDir, "reveri");

// Everything a test file starts or creates goes at its end, latest first.
const endings = [];
export function atEnd(ending) {
  endings.push(ending);
}
after(async () => {
  while (endings.length) await endings.pop()();
});

// A fresh folder under the system's temp dir, removed when the test file ends.
export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  atEnd(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export async function waitFor(what, check, timeoutMs = 20000, everyMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

export function x(command, ...args) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// A page condition: the chat's answer to the message `sent` is in and the form usable again.
// Counting bubbles would not do: the log keeps only the latest ones.
export function chatReplyShown(sent) {
  return chatReplyShownTo(JSON.stringify(sent));
}

// The same for the text a page expression gives (a message sent from a loop in the page).
export function chatReplyShownTo(sentExpression) {
  return `const all = [...document.querySelectorAll("#messages .message")];
    const mine = all.findLastIndex((b) => b.classList.contains("message--user"));
    return mine >= 0 && all[mine].querySelector(".message__text")?.textContent === ${sentExpression}
      && all.slice(mine + 1).some((b) => b.classList.contains("message--assistant"))
      && !document.getElementById("chat-input").disabled;`;
}

export class RunningApp {
  constructor(child, socketPath) {
    this.child = child;
    this.socketPath = socketPath;
    this.stderr = "";
    // Scripts run through the control channel: what a long measurement pays for its own driving.
    this.scriptsRun = 0;
    this.exit = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    child.stderr.on("data", (chunk) => (this.stderr += chunk));
  }

  // Runs `body` as an async function in the page and returns its JSON value.
  async page(body) {
    this.scriptsRun += 1;
    const line = body.replace(/\n/g, " ");
    return new Promise((resolve, reject) => {
      const socket = createConnection(this.socketPath);
      let buffer = "";
      socket.setEncoding("utf8");
      socket.on("error", reject);
      socket.on("data", (data) => {
        buffer += data;
        const end = buffer.indexOf("\n");
        if (end < 0) return;
        socket.end();
        const answer = JSON.parse(buffer.slice(0, end));
        if (answer.ok) resolve(answer.value);
        else reject(new Error(answer.error));
      });
      socket.on("connect", () => socket.write(line + "\n"));
    });
  }

  // Waits inside the page until `condition` (an async function body) gives a truthy value, and
  // returns it. One script however long the wait: each script the control channel runs leaves
  // about 0.7 KiB in the web process, so a long run that polled from outside every 50 ms would
  // measure its own polling.
  async waitInPage(what, condition, timeoutMs = 20000, everyMs = 50) {
    return this.step(what, { until: condition, timeoutMs, everyMs });
  }

  // One script for a whole step of a scenario: `before` runs first (its declarations are seen by
  // the others), then the wait for `until`, then `after` with the condition's `value` (what it
  // returns, if anything, replaces the value). Long runs drive the page in as few scripts as this.
  async step(what, { before = "", until, after = "", timeoutMs = 20000, everyMs = 50 }) {
    const outcome = await this.page(`${before};
      const check = async () => { ${until} };
      const afterwards = async (value) => { ${after} };
      const deadline = Date.now() + ${timeoutMs};
      for (;;) {
        let value = null; try { value = await check(); } catch (e) { value = null; }
        if (value) { const replaced = await afterwards(value); return { value: replaced === undefined ? value : replaced }; }
        if (Date.now() > deadline) return { timedOut: true };
        await new Promise((r) => setTimeout(r, ${everyMs}));
      }`);
    if (outcome?.timedOut) throw new Error(`timed out waiting for ${what}`);
    return outcome.value;
  }

  // Calls a host command through the page's real bridge: {ok, value} or {ok:false, error, type}.
  async invoke(name, args = {}) {
    return this.page(`try { return { ok: true, value: await window.__REVERI__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}) }; }
      catch (e) { return { ok: false, error: e, type: typeof e }; }`);
  }

  // The X window of the main window (the mapped or unmapped toplevel titled Reveri, not the group leader).
  mainWindowId() {
    const tree = x("xwininfo", "-root", "-tree");
    for (const line of tree.split("\n")) {
      const match = line.match(/^\s+(0x[0-9a-f]+) "Reveri": \("[^"]+" "[^"]+"\)\s+(\d+)x(\d+)/);
      if (match && Number(match[2]) > 20) return match[1];
    }
    return null;
  }

  mapState(id = this.mainWindowId()) {
    return x("xwininfo", "-id", id).match(/Map State: (\w+)/)[1];
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill("SIGKILL");
    const ended = await this.exit;
    await waitForFreeInstanceName();
    return ended;
  }
}

// A killed instance keeps its bus name until the bus notices; the next start
// must not mistake it for a running instance.
export async function waitForFreeInstanceName() {
  await waitFor("the instance name to be released", () =>
    x("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.NameHasOwner", "fr.reveri.desktop").includes("false"));
  // The X server frees a dead client's windows a moment after it ends.
  await waitFor("the previous windows to go", () => !/"Reveri": \(/.test(x("xwininfo", "-root", "-tree")));
}

export async function startApp({ exe = testableExe, env = {} } = {}) {
  await waitForFreeInstanceName();
  const dir = tempDir("reveri-e2e-");
  const socketPath = join(dir, "control.sock");
  const child = spawn(exe, [], {
    env: { ...process.env, REVERI_TEST_CONTROL: socketPath, ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const app = new RunningApp(child, socketPath);
  child.once("exit", () => undefined);
  await waitFor("the automation channel", () => existsSync(socketPath) || child.exitCode !== null);
  if (child.exitCode !== null) throw new Error(`the app ended at once: ${app.stderr}`);
  await waitFor("the page", async () => (await app.page("return document.readyState")) === "complete");
  // The page's own start-up sequence marks its end; tests act after it.
  await waitFor("the page's start-up", async () =>
    (await app.page("return document.documentElement.dataset.started ?? null")) === "true");
  await waitFor("the main window", () => app.mainWindowId());
  return app;
}

export function runToEnd(exe, args = [], env = {}) {
  return new Promise((resolve) => {
    const child = spawn(exe, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    child.on("exit", (code) => resolve({ code, out }));
  });
}
