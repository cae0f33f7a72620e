// Pairing the real application with the reference server, then the companion
// menu's "Masquer" (with its one-time word on the way back), a second launch
// bringing it back, and Ctrl+Q.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { atEnd, releaseExe, runToEnd, startApp, waitFor, x } from "./harness.mjs";
import { startReferenceServer } from "./reference_server.mjs";

// A relay in front of the server that remembers what the application sent.
async function startRelay(target) {
  const seen = [];
  const relay = http.createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks);
      let json = null;
      try {
        json = body.length ? JSON.parse(body.toString("utf8")) : null;
      } catch {
        json = null;
      }
      seen.push({ method: request.method, path: request.url, body: json });
      const upstream = http.request(new URL(request.url, target), { method: request.method, headers: request.headers }, (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      });
      upstream.on("error", () => {
        response.writeHead(502);
        response.end();
      });
      upstream.end(body);
    });
  });
  await new Promise((resolve) => relay.listen(0, "127.0.0.1", resolve));
  atEnd(() => new Promise((resolve) => relay.close(resolve)));
  return { url: `http://127.0.0.1:${relay.address().port}`, seen };
}

const pageState = (app) =>
  app.page(`return {
    pairing: !document.getElementById("pairing").hidden,
    speech: !document.getElementById("speech").hidden,
    error: document.getElementById("pairing-error").hidden ? null : document.getElementById("pairing-error").textContent,
    messages: [...document.querySelectorAll("#messages .message--system")].map((m) => m.textContent),
  }`);

test("pairing with a printed code, hiding from the menu, a second launch, Ctrl+Q", async () => {
  const server = await startReferenceServer();
  const relay = await startRelay(server.url);
  const app = await startApp();
  try {
    await waitFor("the pairing screen", async () => (await pageState(app)).pairing);
    assert.deepEqual(await app.invoke("is_paired"), { ok: true, value: false });

    // A wrong code first: the server's answer is shown and the screen stays.
    await app.page(`document.querySelector(".pairing-server").open = true;
      document.getElementById("pairing-api-url").value = ${JSON.stringify(relay.url)};
      document.getElementById("pairing-code").value = "REVERI-AAAA-BBBB";
      document.getElementById("pairing-submit").click(); return true;`);
    const refused = await waitFor("the refusal", async () => {
      const state = await pageState(app);
      const idle = await app.page(`return !document.getElementById("pairing-submit").disabled`);
      return state.error && idle ? state : null;
    });
    assert.equal(refused.pairing, true);
    assert.deepEqual(await app.invoke("get_api_url"), { ok: true, value: relay.url }, "the address was saved");

    const code = await server.pairCode();
    assert.match(code, /^REVERI-/);
    await app.page(`document.getElementById("pairing-code").value = ${JSON.stringify(code)};
      document.getElementById("pairing-device").value = "Poste de test";
      document.getElementById("pairing-submit").click(); return true;`);
    const paired = await waitFor("paired mode", async () => {
      const state = await pageState(app);
      return !state.pairing && state.speech ? state : null;
    });
    assert.ok(paired.messages.includes("Cet appareil est associé. Mae govannen !"), JSON.stringify(paired.messages));
    assert.deepEqual(await app.invoke("is_paired"), { ok: true, value: true });
    // Checked without printing: the output holds the token itself.
    const stored = x("secret-tool", "search", "--all", "service", "Reveri Desktop");
    assert.ok(/^schema = fr\.reveri\.desktop\.Token$/m.test(stored), "a device token in the Secret Service");

    const version = (await app.invoke("app.version")).value;
    const heartbeat = await waitFor("a heartbeat", () =>
      relay.seen.find((r) => r.method === "POST" && r.path === "/api/v1/device/heartbeat"));
    assert.equal(heartbeat.body.app_version, version);
    const platform = await app.page(`return navigator.platform`);
    assert.equal(heartbeat.body.platform_version, platform || "Linux", "the web view's platform, or the system's name");
    const pairRequest = relay.seen.find((r) => r.path.includes("pair"));
    assert.ok(pairRequest, "the pairing went through the typed address");

    // The companion menu's "Masquer": the first time the companion says how to bring it back
    // before the window goes. Then a second launch.
    const said = await app.page(`document.getElementById("pet-hitbox").dispatchEvent(new MouseEvent("contextmenu",
        { bubbles: true, cancelable: true, clientX: 200, clientY: 300 }));
      if (document.getElementById("context-menu").hidden) throw new Error("menu not shown");
      document.querySelector('#context-menu [data-menu="hide"]').click();
      const teaser = document.getElementById("pet-teaser");
      return teaser.hidden ? null : teaser.textContent;`);
    assert.equal(said, "Je me cache ! Pour me faire revenir : Ctrl+Maj+Espace, ou relance Reveri.");
    assert.equal(app.mapState(), "IsViewable");
    await waitFor("the window hidden", () => app.mapState() === "IsUnMapped");
    const second = await runToEnd(releaseExe);
    assert.equal(second.code, 0, second.out);
    await waitFor("the window shown again", () => app.mapState() === "IsViewable");

    // A real Ctrl+Q on the focused window ends the process with 0.
    const id = app.mainWindowId();
    await waitFor("the keyboard focus", () => {
      x("xdotool", "windowfocus", "--sync", String(Number(id)));
      return x("xdotool", "getwindowfocus").trim() === String(Number(id));
    });
    x("xdotool", "key", "--clearmodifiers", "ctrl+q");
    const ended = await app.exit;
    assert.deepEqual(ended, { code: 0, signal: null });
  } finally {
    await app.stop();
  }
});
