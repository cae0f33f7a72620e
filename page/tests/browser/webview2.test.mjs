// The page over WebView2's message channel (a fake shaped like
// `window.chrome.webview`): calls and answers travel as messages, an error text
// arrives unchanged, host events reach the page, and the Windows wording shows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

test("pairing over the WebView2 channel: every call is a message, a refusal comes back as its own text", async () => {
  const refusal = "Code d’association invalide ou expiré.";
  const { page, context, errors } = await openPage(browser, {
    bridge: "webview2",
    answers: { set_api_url: null, pair: { error: refusal } },
  });
  try {
    assert.equal(await page.evaluate(() => "__REVERI__" in window), false);
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    await page.fill("#pairing-code", "REVERI-AAAA-BBBB");
    await page.click("#pairing-submit");
    await page.waitForFunction((t) => document.getElementById("pairing-error").textContent === t, refusal);

    const posted = await page.evaluate(() => window.__webViewPosted);
    const names = posted.map((m) => m.name);
    assert.ok(names.includes("is_paired") && names.includes("pair"), names.join(", "));
    const ids = posted.map((m) => m.id);
    assert.equal(new Set(ids).size, ids.length, "one id per call");
    assert.deepEqual(posted.find((m) => m.name === "pair").args, { code: "REVERI-AAAA-BBBB", deviceName: "" });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("Windows wording and platform; host events arrive through the channel", async () => {
  const { page, context, errors } = await openPage(browser, {
    bridge: "webview2",
    answers: { is_paired: true, api_request: {}, "autostart.is_enabled": true, "window.show": null, "window.set_focus": null },
  });
  try {
    await page.waitForFunction(() => window.__webViewPosted.some((m) => m.args?.path === "/api/v1/device/heartbeat"));
    const label = await page.evaluate(() => document.getElementById("launch-at-startup").closest("label").textContent.trim());
    assert.equal(label, "Lancer au démarrage de Windows");
    const heartbeat = await page.evaluate(() => window.__webViewPosted.find((m) => m.args?.path === "/api/v1/device/heartbeat"));
    const platform = await page.evaluate(() => navigator.platform);
    assert.equal(heartbeat.args.body.platform_version, platform || "Windows");

    // The global shortcut registered at start-up fires through a host event.
    await page.waitForFunction(() => window.__webViewPosted.some((m) => m.name === "shortcut.register"));
    const shortcut = (await page.evaluate(() => window.__webViewPosted.find((m) => m.name === "shortcut.register"))).args.shortcuts[0];
    await page.evaluate((s) => window.__fakeHostEmit("shortcut", { shortcut: s, state: "Pressed" }), shortcut);
    await page.waitForFunction(() => window.__webViewPosted.some((m) => m.name === "window.show"));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
