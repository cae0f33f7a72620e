// The reference account server started for one test file, and pairing the
// application with it through its pairing screen as a user does.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { atEnd, buildDir, runToEnd, tempDir, waitFor } from "./harness.mjs";

export const serverExe = join(buildDir, "reveri-server");

// Listens on a free local port with its own data folder; both go when the test file ends.
// `config` is written as the server's configuration file; `keepOutput` keeps everything the
// server prints after its start (for tests that read its log).
export async function startReferenceServer({ config, extraArgs = [], env = {}, keepOutput = false } = {}) {
  const data = tempDir("reveri-e2e-server-");
  const args = ["serve", "--listen", "127.0.0.1:0", "--data", data];
  if (config !== undefined) {
    const file = join(data, "server.json");
    writeFileSync(file, JSON.stringify(config));
    args.push("--config", file);
  }
  const child = spawn(serverExe, [...args, ...extraArgs], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let out = "";
  let started = false;
  const collect = (chunk) => {
    if (keepOutput || !started) out += chunk;
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const stop = () => {
    child.kill();
    return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
  };
  atEnd(stop);
  const url = await waitFor("the server to listen", () => {
    if (child.exitCode !== null) throw new Error(`the server ended: ${out}`);
    return out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1];
  });
  started = true;
  // A fresh pairing code; anything else the command prints (a busy database under load) fails here, by name.
  const pairCode = async (account) => {
    const { code, out: printed } = await runToEnd(serverExe,
      ["pair-code", ...(account ? ["--account", account] : []), "--data", data]);
    const pairing = printed.trim();
    if (code !== 0 || !/^REVERI-[A-Z0-9]{4}-[A-Z0-9]{4}$/.test(pairing))
      throw new Error(`reveri-server pair-code ended with ${code}: ${JSON.stringify(printed)}`);
    return pairing;
  };
  return { url, data, output: () => out, stop, pairCode };
}

// Types the server's address and a pairing code into the pairing screen and sends it.
export async function submitPairingForm(app, url, code) {
  await app.page(`document.querySelector(".pairing-server").open = true;
    document.getElementById("pairing-api-url").value = ${JSON.stringify(url)};
    document.getElementById("pairing-code").value = ${JSON.stringify(code)};
    document.getElementById("pairing-submit").click(); return true;`);
}

// Pairs with a fresh code (for `account` when given) and waits for the paired chat; a refusal fails at once.
export async function pairApp(app, server, { account } = {}) {
  const code = await server.pairCode(account);
  await submitPairingForm(app, server.url, code);
  await waitFor(account ? `${account}'s pairing` : "paired mode", async () => {
    const state = await app.page(`return { paired: document.getElementById("pairing").hidden
      && !document.getElementById("speech").hidden, error: document.getElementById("pairing-error").textContent }`);
    if (state.error) throw new Error(`pairing refused: ${state.error} (code ${code})`);
    return state.paired;
  }, 60000);
}
