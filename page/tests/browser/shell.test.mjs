// The page's start-up, pairing screen, heartbeat, companion menu, one-panel
// rule and first-run hint in Chromium, with a fake host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const callsOf = (page, name) => page.evaluate((n) => window.__fakeHostCalls.filter((c) => c.name === n), name);
const shown = (page, id) => page.evaluate((i) => !document.getElementById(i).hidden, id);

// Replaces the fake host's answer to one command for the pages the context opens from now on.
async function answerFrom(context, name, value) {
  await context.addInitScript(([n, v]) => {
    const inner = window.__REVERI__;
    window.__REVERI__ = {
      listen: inner.listen,
      invoke(command, args) {
        if (command !== n) return inner.invoke(command, args);
        window.__fakeHostCalls.push({ name: command, args });
        return Promise.resolve(v);
      },
    };
  }, [name, value]);
}

// Fake timers from the page's first script on.
async function withClock(page, { clearStorage = false } = {}) {
  // The first start must be over, or it could write the hint key after the clearing.
  await page.waitForFunction(() => document.documentElement.dataset.started === "true");
  if (clearStorage) await page.evaluate(() => localStorage.clear());
  await page.clock.install();
  await page.reload();
}

// Changes the answer to `api_request` in the running page.
async function answerApi(page, value) {
  await page.evaluate((v) => {
    const inner = window.__REVERI__.invoke;
    window.__REVERI__.invoke = (name, args) => {
      if (name !== "api_request") return inner(name, args);
      window.__fakeHostCalls.push({ name, args });
      return Promise.resolve(v);
    };
  }, value);
}

test("pairing: short codes and rejected addresses never reach pair", async () => {
  const rejection = "Une adresse https:// est obligatoire (http n'est accepté que pour localhost).";
  const { page, context, errors } = await openPage(browser, { answers: { set_api_url: { error: rejection } } });
  try {
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    await page.waitForFunction(() => document.activeElement?.id === "pairing-code");
    assert.equal(await page.inputValue("#pairing-api-url"), "http://127.0.0.1:8787");

    await page.fill("#pairing-code", "  AB3  ");
    await page.click("#pairing-submit");
    assert.equal(await page.textContent("#pairing-error"), "Saisissez le code affiché sur votre tableau de bord.");
    assert.ok(await shown(page, "pairing-error"));
    assert.deepEqual([...(await callsOf(page, "set_api_url")), ...(await callsOf(page, "pair"))], []);

    await page.fill("#pairing-code", "REVERI-AAAA-BBBB");
    await page.click(".pairing-server summary");
    await page.fill("#pairing-api-url", " http://192.168.1.10 ");
    await page.press("#pairing-code", "Enter");
    await page.waitForFunction((t) => document.getElementById("pairing-error").textContent === t, rejection);
    assert.deepEqual((await callsOf(page, "set_api_url")).map((c) => c.args), [{ url: "http://192.168.1.10" }]);
    assert.deepEqual(await callsOf(page, "pair"), []);
    assert.equal(await page.textContent("#pairing-submit"), "Associer cet appareil");
    assert.equal(await page.isDisabled("#pairing-submit"), false);
    assert.equal(await page.inputValue("#pairing-code"), "REVERI-AAAA-BBBB", "the code stays for another try");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("pairing: the address is saved first, the button waits, then the chat greets the paired device", async () => {
  const { page, context, errors } = await openPage(browser, {
    answers: { set_api_url: "http://127.0.0.1:9999", api_request: {} },
  });
  try {
    // pair answers only when the test says so, to see the button during the call.
    await page.evaluate(() => {
      const inner = window.__REVERI__.invoke;
      window.__REVERI__.invoke = (name, args) => {
        if (name !== "pair") return inner(name, args);
        window.__fakeHostCalls.push({ name, args });
        return new Promise((resolve) => (window.__finishPair = () => resolve({ companion: { name: "Didi" } })));
      };
    });
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    await page.fill("#pairing-code", "REVERI-AAAA-BBBB");
    await page.fill("#pairing-device", "  Bureau  ");
    await page.click(".pairing-server summary");
    await page.fill("#pairing-api-url", "http://127.0.0.1:9999");
    await page.click("#pairing-submit");
    await page.waitForFunction(() => typeof window.__finishPair === "function");
    assert.equal(await page.textContent("#pairing-submit"), "Association…");
    assert.equal(await page.isDisabled("#pairing-submit"), true);
    await page.evaluate(() => window.__finishPair());
    await page.waitForFunction(() => document.getElementById("pairing").hidden && !document.getElementById("speech").hidden);
    const order = (await page.evaluate(() => window.__fakeHostCalls.map((c) => c.name)))
      .filter((n) => n === "set_api_url" || n === "pair");
    assert.deepEqual(order, ["set_api_url", "pair"]);
    assert.deepEqual((await callsOf(page, "pair"))[0].args, { code: "REVERI-AAAA-BBBB", deviceName: "Bureau" });
    await page.waitForFunction(() => [...document.querySelectorAll("#messages .message--system")]
      .some((m) => m.textContent === "Cet appareil est associé. Mae govannen !"));
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.args?.path === "/api/v1/device/heartbeat"));
    assert.equal(await page.textContent("#pairing-submit"), "Associer cet appareil");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("heartbeat: one update message per demanded minimum, lifted by an answer without one", async () => {
  const { page, context, errors } = await openPage(browser, {
    answers: { is_paired: true, "app.version": "1.3.9", api_request: { data: { minimum_desktop_version: "1.4.0" } } },
  });
  const updateText = "Une mise à jour de Reveri est nécessaire (version 1.4.0 minimum, vous avez la 1.3.9). Téléchargez la dernière version depuis le site.";
  const messages = () => page.evaluate(() => [...document.querySelectorAll("#messages .message--system")].map((m) => m.textContent));
  const heartbeats = async () => (await callsOf(page, "api_request")).filter((c) => c.args.path === "/api/v1/device/heartbeat");
  try {
    await withClock(page);
    await page.waitForFunction((t) => document.getElementById("messages").textContent.includes(t), updateText);
    const first = await heartbeats();
    assert.equal(first.length, 1);
    assert.equal(first[0].args.method, "POST");
    assert.equal(first[0].args.body.app_version, "1.3.9");
    const platform = await page.evaluate(() => navigator.platform);
    assert.equal(first[0].args.body.platform_version, platform || "Linux");

    await page.clock.fastForward("05:01");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/device/heartbeat").length === 2);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual(await messages(), [updateText], "no second message for the same minimum");

    await answerApi(page, { data: { server_time: "2026-01-01T00:00:00Z" } });
    await page.clock.fastForward("05:01");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/device/heartbeat").length === 3);
    await answerApi(page, { data: { minimum_desktop_version: "1.4.0" } });
    await page.clock.fastForward("05:01");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/device/heartbeat").length === 4);
    await page.waitForFunction(() => document.querySelectorAll("#messages .message--system").length === 2);
    assert.deepEqual(await messages(), [updateText, updateText], "once lifted, the same minimum is announced again");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("heartbeat: a lost device token returns to the pairing screen", async () => {
  const { page, context } = await openPage(browser, { answers: { is_paired: true, api_request: { error: "UNAUTHENTICATED" } } });
  try {
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    assert.equal(await shown(page, "speech"), false);
  } finally {
    await context.close();
  }
});

test("companion menu: kept 8 px inside near the corner, the ⋯ offset, and its entries", async () => {
  const { page, context, errors } = await openPage(browser, {
    answers: { is_paired: true, api_request: {}, "window.hide": null, quit: null },
  });
  const menuBox = () => page.evaluate(() => {
    const r = document.getElementById("context-menu").getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, hidden: document.getElementById("context-menu").hidden };
  });
  try {
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "is_paired"));
    await page.mouse.click(455, 615, { button: "right" });
    const corner = await menuBox();
    assert.equal(corner.hidden, false);
    assert.equal(corner.right, 460 - 8);
    assert.equal(corner.bottom, 620 - 8);

    await page.mouse.click(20, 20);
    assert.equal((await menuBox()).hidden, true, "any click closes the menu");

    await page.mouse.click(100, 150, { button: "right" });
    assert.deepEqual(await menuBox().then((b) => [b.left, b.top]), [100, 150]);

    const button = await page.evaluate(() => {
      const r = document.getElementById("pet-menu-button").getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
    await page.click("#pet-menu-button");
    const fromButton = await menuBox();
    assert.equal(fromButton.hidden, false, "the button's own click does not close it");
    assert.equal(fromButton.left, Math.max(8, button.x - 150));
    assert.equal(fromButton.top, Math.max(8, button.y - 200));

    await page.click('#context-menu [data-menu="hide"]');
    assert.equal((await menuBox()).hidden, true);
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "window.hide"));

    // The menu's « Paramètres » fills the address but does not ask the server; the ⚙ button does.
    const pulls = async () => (await callsOf(page, "api_request")).filter((c) => c.args.path === "/api/v1/companion/app-settings").length;
    const addressReads = async () => (await callsOf(page, "get_api_url")).length;
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.args?.path === "/api/v1/companion/app-settings"));
    const pairedPulls = await pulls();
    const reads = await addressReads();
    await page.mouse.click(200, 100, { button: "right" });
    await page.click('#context-menu [data-menu="settings"]');
    await page.waitForFunction(() => !document.getElementById("settings-panel").hidden);
    // The address is read in the same step as a pull would be sent, so once it is read a pull would show.
    await page.waitForFunction((n) => window.__fakeHostCalls.filter((c) => c.name === "get_api_url").length > n, reads);
    assert.equal(await pulls(), pairedPulls, "the menu path does not refresh");
    await page.click("#open-settings");
    await page.click("#open-settings");
    await page.waitForFunction((n) => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/companion/app-settings").length > n, pairedPulls);

    await page.keyboard.press("Control+q");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "quit"));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("one panel at a time: the pantry closes the friends panel, the chat closes every panel", async () => {
  const { page, context, errors } = await openPage(browser, { answers: { is_paired: true, api_request: {} } });
  try {
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "is_paired"));
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => !document.getElementById("speech").hidden);
    await page.click("#open-friends");
    assert.ok(await shown(page, "friends-panel"));
    await page.click("#open-pantry");
    assert.ok(await shown(page, "pantry-panel"));
    assert.equal(await shown(page, "friends-panel"), false);
    await page.click("#open-settings");
    await page.click("#open-memories");
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#speech .panel")].filter((p) => !p.hidden).map((p) => p.id)),
      ["memories-panel"]);
    assert.equal(await page.getAttribute("#open-memories", "aria-expanded"), "true");
    await page.click("#close-speech");
    await page.mouse.click(100, 150, { button: "right" });
    await page.click('#context-menu [data-menu="talk"]');
    assert.ok(await shown(page, "speech"));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#speech .panel")].filter((p) => !p.hidden).map((p) => p.id)), []);
    assert.equal(await page.getAttribute("#open-memories", "aria-expanded"), "false");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the chat opens clear: no panel over it, no teaser, the keyboard in its field", async () => {
  const { page, context, errors } = await openPage(browser, { answers: { is_paired: true, api_request: {} } });
  const openPanels = () => page.evaluate(() => [...document.querySelectorAll("#speech .panel")].filter((p) => !p.hidden).map((p) => p.id));
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");
    await page.click("#open-pantry");
    await page.click("#close-speech");
    await page.evaluate(() => {
      const teaser = document.getElementById("pet-teaser");
      teaser.textContent = "Coucou !";
      teaser.hidden = false;
    });
    await page.click("#pet-hitbox");
    assert.ok(await shown(page, "speech"));
    assert.deepEqual(await openPanels(), []);
    assert.equal(await shown(page, "pet-teaser"), false);
    await page.waitForFunction(() => document.activeElement?.id === "chat-input");

    // The same from the keyboard shortcut, with a panel left open.
    await page.click("#open-friends");
    await page.click("#close-speech");
    await page.evaluate(() => window.__fakeHostEmit("shortcut", { shortcut: "CommandOrControl+Shift+Space", state: "Pressed" }));
    await page.waitForFunction(() => !document.getElementById("speech").hidden);
    assert.deepEqual(await openPanels(), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("first-run hint: offered once, even when the first start stayed on the pairing screen", async () => {
  const hint = "Astuce : clic droit sur moi, ou le bouton ⋯, pour le menu. Pour quitter : Paramètres › Quitter Reveri.";
  const teaser = (page) => page.evaluate(() => {
    const t = document.getElementById("pet-teaser");
    return t.hidden ? null : t.textContent;
  });

  // A paired first start shows it after 5 s and hides it after 14 s more.
  const fresh = await openPage(browser, { answers: { is_paired: true, api_request: {} } });
  try {
    await withClock(fresh.page, { clearStorage: true });
    await fresh.page.waitForFunction(() => localStorage.getItem("reveri.hint.menu.v1") === "1");
    await fresh.page.clock.fastForward("00:04");
    assert.equal(await teaser(fresh.page), null);
    await fresh.page.clock.fastForward("00:02");
    assert.equal(await teaser(fresh.page), hint);
    await fresh.page.clock.fastForward("00:14");
    assert.equal(await teaser(fresh.page), null);
  } finally {
    await fresh.context.close();
  }

  // First start on the pairing screen, second start paired: never shown.
  const { page, context } = await openPage(browser);
  try {
    await withClock(page, { clearStorage: true });
    await page.waitForFunction(() => localStorage.getItem("reveri.hint.menu.v1") === "1");
    await page.clock.fastForward("00:06");
    assert.equal(await teaser(page), null);

    await answerFrom(context, "is_paired", true);
    await page.reload();
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "is_paired"));
    await page.waitForFunction(() => document.getElementById("pairing").hidden);
    await page.clock.fastForward("00:06");
    assert.equal(await teaser(page), null);
  } finally {
    await context.close();
  }
});

const menuEntries = (page) => page.evaluate(() =>
  [...document.querySelectorAll("#context-menu [data-menu]")].filter((b) => !b.hidden).map((b) => b.dataset.menu));

test("companion menu: behind the pairing card it offers only what works there", async () => {
  const { page, context, errors } = await openPage(browser, {
    answers: { set_api_url: null, pair: { companion: { name: "Didi" } }, api_request: {} },
  });
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await page.mouse.click(200, 450, { button: "right" });
    assert.deepEqual(await menuEntries(page), ["rest", "hide"]);
    // From the keyboard the first entry shown takes the focus.
    await page.keyboard.press("Escape");
    await page.focus("#pet-menu-button");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.menu), "rest");
    await page.keyboard.press("Escape");
    assert.equal(await shown(page, "speech"), false);

    await page.fill("#pairing-code", "REVERI-AAAA-BBBB");
    await page.click("#pairing-submit");
    await page.waitForFunction(() => document.getElementById("pairing").hidden);
    await page.mouse.click(200, 450, { button: "right" });
    assert.deepEqual(await menuEntries(page), ["talk", "rest", "hide", "settings"]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("companion menu: closed when the user goes elsewhere", async () => {
  const { page, context, errors } = await openPage(browser, { answers: { is_paired: true, api_request: {} } });
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    const ways = [
      ["another window takes the keyboard", () => page.evaluate(() => window.dispatchEvent(new Event("blur")))],
      ["the host saw a press elsewhere on the screen", () => page.evaluate(() => window.__fakeHostEmit("press-elsewhere", {}))],
      // Held on the character, the press becomes a window drag and never a click.
      ["a press outside it, still held", () => page.mouse.move(230, 520).then(() => page.mouse.down())],
      ["Escape", () => page.keyboard.press("Escape")],
      ["a click outside it", () => page.mouse.click(20, 20)],
    ];
    const leftOpen = [];
    for (const [way, act] of ways) {
      await page.mouse.click(100, 150, { button: "right" });
      assert.equal(await shown(page, "context-menu"), true, way);
      await act();
      if (await shown(page, "context-menu")) leftOpen.push(way);
      await page.mouse.up();
    }
    assert.deepEqual(leftOpen, []);
    // A press inside it keeps it open for the entry's click.
    await page.mouse.click(100, 150, { button: "right" });
    await page.mouse.move(120, 160);
    await page.mouse.down();
    assert.equal(await shown(page, "context-menu"), true);
    await page.mouse.up();
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a revoked device: the pairing screen says why, with the old code gone", async () => {
  const revoked = "Cet ordinateur a été retiré du compte. Pour qu’on se retrouve, demande un nouveau code sur le tableau de bord des parents.";
  const { page, context, errors } = await openPage(browser, {
    answers: { set_api_url: null, pair: { companion: { name: "Didi" } }, api_request: {}, unpair: true },
  });
  const screen = () => page.evaluate(() => ({
    pairing: !document.getElementById("pairing").hidden,
    code: document.getElementById("pairing-code").value,
    error: document.getElementById("pairing-error").hidden ? null : document.getElementById("pairing-error").textContent,
  }));
  const pair = async (code) => {
    await page.fill("#pairing-code", code);
    await page.click("#pairing-submit");
    await page.waitForFunction(() => document.getElementById("pairing").hidden && !document.getElementById("speech").hidden);
  };
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await pair("REVERI-AAAA-BBBB");
    // From now on the server refuses the device token.
    await page.evaluate(() => {
      const inner = window.__REVERI__.invoke;
      window.__REVERI__.invoke = (name, args) => (name === "api_request" ? Promise.reject("UNAUTHENTICATED") : inner(name, args));
      window.__readmit = () => (window.__REVERI__.invoke = inner);
    });
    await page.click("#open-conversations");
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    assert.deepEqual(await screen(), { pairing: true, code: "", error: revoked });

    // A click on the character only gives the field back its focus: a code being typed stays.
    await page.fill("#pairing-code", "REVERI-CCCC");
    await page.click("#pet-hitbox");
    await page.waitForFunction(() => document.activeElement?.id === "pairing-code");
    assert.deepEqual(await screen(), { pairing: true, code: "REVERI-CCCC", error: revoked });

    // Unpaired here by the user: nothing to explain.
    await page.evaluate(() => window.__readmit());
    await pair("REVERI-CCCC-DDDD");
    await page.click("#open-settings");
    await page.click("#unpair");
    await page.click("#unpair-yes");
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    assert.deepEqual(await screen(), { pairing: true, code: "REVERI-CCCC-DDDD", error: null });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("pairing card: every control in view at every window size, with the longest message", async () => {
  // The four sizes of the size menu; the compact one is also the smallest a window may be.
  const sizes = [[400, 500], [460, 620], [640, 780], [860, 900]];
  const messages = [
    null,
    "Appareil retiré ici, mais le serveur est injoignable : retirez-le aussi depuis « Mes appareils » sur le site pour libérer son emplacement.",
    "Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez.",
  ];
  for (const [width, height] of sizes) {
    const { page, context, errors } = await openPage(browser, { width, height });
    try {
      await page.waitForFunction(() => document.documentElement.dataset.started === "true");
      for (const message of messages) {
        const clipped = await page.evaluate((text) => {
          const error = document.getElementById("pairing-error");
          error.hidden = text === null;
          error.textContent = text ?? "";
          document.querySelector(".pairing-server").open = text !== null;
          const card = document.getElementById("pairing").getBoundingClientRect();
          const inside = (r, box) => r.top >= box.top && r.bottom <= box.bottom && r.left >= box.left && r.right <= box.right;
          const view = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
          return [...document.querySelectorAll("#pairing input, #pairing button, #pairing summary, #pairing-error")]
            .filter((e) => e.getClientRects().length > 0)
            .filter((e) => !inside(e.getBoundingClientRect(), card) || !inside(e.getBoundingClientRect(), view))
            .map((e) => e.id || e.tagName.toLowerCase());
        }, message);
        assert.deepEqual(clipped, [], `${width} × ${height}, ${message ? "with a message" : "no message"}`);
      }
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test("« Masquer » the first time: the companion says how to come back, then hides", async () => {
  const hint = "Je me cache ! Pour me faire revenir : Ctrl+Maj+Espace, ou relance Reveri.";
  const teaser = (page) => page.evaluate(() => {
    const t = document.getElementById("pet-teaser");
    return t.hidden ? null : t.textContent;
  });
  const hides = async (page) => (await callsOf(page, "window.hide")).length;
  const hideFromMenu = async (page) => {
    await page.mouse.click(200, 450, { button: "right" });
    await page.click('#context-menu [data-menu="hide"]');
  };
  // On the pairing screen of the compact window, where the card covers the bubble's place.
  const { page, context, errors } = await openPage(browser, {
    width: 400, height: 500, answers: { "window.hide": null },
  });
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await page.evaluate(() => localStorage.removeItem("reveri.hint.hide.v1"));
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "shortcut.register"));
    await hideFromMenu(page);
    assert.equal(await teaser(page), hint);
    assert.equal(await page.evaluate(() => localStorage.getItem("reveri.hint.hide.v1")), "1");
    const onTop = await page.evaluate(() => {
      const r = document.getElementById("pet-teaser").getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest("#pet-teaser") !== null;
    });
    assert.ok(onTop, "the bubble shows above the pairing card");
    await page.clock.fastForward(5000);
    assert.equal(await hides(page), 0, "time to read it first");
    await page.clock.fastForward(1500);
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.name === "window.hide"));
    assert.equal(await teaser(page), null);

    // Said once: the next time it hides at once, and so after a restart.
    for (const restart of [false, true]) {
      if (restart) await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.started === "true");
      const before = await hides(page);
      await hideFromMenu(page);
      await page.waitForFunction((n) => window.__fakeHostCalls.filter((c) => c.name === "window.hide").length > n, before);
      assert.equal(await teaser(page), null);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
