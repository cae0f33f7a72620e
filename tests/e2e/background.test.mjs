// Background commands in the real application: requests hanging on a silent
// server never keep a search, a pairing, a spoken reply or an unpairing from
// answering within its own limit.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import net from "node:net";
import { join } from "node:path";
import { atEnd, startApp, waitFor } from "./harness.mjs";
import { startReferenceServer } from "./reference_server.mjs";

// Accepts every connection and never answers.
async function startSilentServer() {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => undefined);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  atEnd(() => {
    for (const socket of sockets) socket.destroy();
    return new Promise((resolve) => server.close(resolve));
  });
  return { url: `http://127.0.0.1:${server.address().port}`, open: () => sockets.size };
}

// Calls a command from the page and gives its outcome with the time it took,
// or "no answer" once `limitMs` has passed since the call.
const timedCall = (app, name, args, limitMs) =>
  app.page(`const started = performance.now();
    const noAnswer = new Promise((resolve) => setTimeout(() => resolve({ answered: false }), ${limitMs}));
    const answer = window.__REVERI__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}).then(
      (value) => ({ answered: true, ok: true, value }), (error) => ({ answered: true, ok: false, error }));
    const outcome = await Promise.race([answer, noAnswer]);
    return { ...outcome, ms: Math.round(performance.now() - started) };`);

test("twenty hung requests leave every other background command its own time", async (t) => {
  const live = await startReferenceServer();
  const silent = await startSilentServer();
  writeFileSync(join(process.env.HOME, "Documents", "rapport annuel.txt"), "à relire");
  const app = await startApp();
  try {
    assert.deepEqual(await app.invoke("set_api_url", { url: live.url }), { ok: true, value: null });
    const first = await app.invoke("pair", { code: await live.pairCode(), deviceName: "Poste de test" });
    assert.equal(first.ok, true, first.error);

    assert.deepEqual(await app.invoke("set_api_url", { url: silent.url }), { ok: true, value: null });
    await app.page(`window.__hung = Array.from({ length: 20 }, () =>
      window.__REVERI__.invoke("api_request", { method: "GET", path: "/api/v1/me", body: null }).catch((e) => e));
      return true;`);
    await waitFor("twenty requests waiting on the silent server", () => silent.open() >= 20);

    const found = await timedCall(app, "find_files", { query: "rapport" }, 6000);
    assert.equal(found.answered, true, "find_files answered");
    assert.deepEqual(found.value.map((hit) => hit.name), ["rapport annuel.txt"]);

    await app.invoke("set_api_url", { url: live.url });
    const paired = await timedCall(app, "pair", { code: await live.pairCode(), deviceName: "Poste de test" }, 10000);
    assert.equal(paired.answered, true, "pair answered");
    assert.equal(paired.ok, true, paired.error);
    // An unknown message: the live server's refusal is the answer that matters.
    const spoken = await timedCall(app, "speak", { messageUuid: "0b0e0f36-6f5e-4d7c-9a57-2a1d5e2f6a01", appearance: null }, 10000);
    assert.equal(spoken.answered, true, "speak answered");

    await app.invoke("set_api_url", { url: silent.url });
    const unpaired = await timedCall(app, "unpair", {}, 15000);
    assert.equal(unpaired.answered, true, "unpair answered");
    assert.deepEqual([unpaired.ok, unpaired.value], [true, false], "only forgotten locally");
    assert.ok(unpaired.ms < 11500, `unpair took ${unpaired.ms} ms from its call`);
    assert.deepEqual(await app.invoke("is_paired"), { ok: true, value: false });
    assert.ok(silent.open() >= 20, "the hung requests are still waiting");
    t.diagnostic(`with 20 hung requests: find_files ${found.ms} ms, pair ${paired.ms} ms, speak ${spoken.ms} ms, unpair ${unpaired.ms} ms`);
  } finally {
    await app.stop();
  }
});
