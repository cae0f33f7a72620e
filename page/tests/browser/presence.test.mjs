// The companion in Chromium with the fake host: the click/hold gesture on the
// character, the hit regions the page reports, and the appearances with their
// themes (screenshots land in REVERI_SHOTS_DIR when it is set).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artDir, launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// A paired device whose server is out of reach: the page stays usable offline.
const paired = { is_paired: true, api_request: { error: "OFFLINE" }, "window.start_dragging": null };

const callsOf = (page, name) => page.evaluate((n) => window.__fakeHostCalls.filter((c) => c.name === n), name);
const speechShown = (page) => page.evaluate(() => !document.getElementById("speech").hidden);

async function openPaired(extra = {}) {
  const opened = await openPage(browser, { answers: { ...paired, ...extra } });
  await opened.page.waitForFunction(() => document.getElementById("pet-frame").style.backgroundImage !== "");
  return opened;
}

test("a click under 180 ms toggles the chat; holding 200 ms drags the window and swallows the click", async () => {
  const { page, context, errors } = await openPaired();
  try {
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => document.getElementById("pet-frame").style.backgroundImage !== "");
    await page.clock.pauseAt(Date.now() + 60_000);
    const box = await page.locator("#pet-hitbox").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

    const hold = async (ms) => {
      await page.mouse.down();
      await page.clock.runFor(ms);
      await page.mouse.up();
    };

    await hold(150);
    assert.equal(await speechShown(page), true, "a short click opens the chat");
    assert.deepEqual(await callsOf(page, "window.start_dragging"), []);
    await hold(150);
    assert.equal(await speechShown(page), false, "and closes it");

    await hold(200);
    assert.equal((await callsOf(page, "window.start_dragging")).length, 1);
    assert.equal(await speechShown(page), false, "the click after a drag is swallowed");
    await page.clock.runFor(50);
    await page.waitForFunction(() => document.getElementById("status").textContent === "Curieux");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("hit regions: the character and its button, then the bubble and the resize zones while it is open", async () => {
  const { page, context, errors } = await openPaired();
  try {
    const lastRegions = () => page.evaluate(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions);
    const boxOf = (selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => {
      const r = e.getBoundingClientRect();
      return { x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height) };
    }), selector);

    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions.length === 2);
    assert.deepEqual(await lastRegions(), [...(await boxOf("#pet-hitbox")), ...(await boxOf("#pet-menu-button"))]);

    await page.click("#pet-hitbox");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions.length > 2);
    const open = await lastRegions();
    const zones = await boxOf("[data-resize-direction]");
    assert.equal(zones.length, 8);
    assert.deepEqual(open, [...(await boxOf("#pet-hitbox")), ...(await boxOf("#pet-menu-button")), ...(await boxOf("#speech")), ...zones]);

    const sends = (await callsOf(page, "set_hit_regions")).length;
    await page.click("#close-speech");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions.length === 2);
    // The 1 s sweep finds nothing new: nothing more is sent.
    await page.waitForFunction((n) => window.__reveriPresenceStats.hitRegionFrames > n, await page.evaluate(() => window.__reveriPresenceStats.hitRegionFrames + 1));
    assert.equal((await callsOf(page, "set_hit_regions")).length, sends + 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("pairing screen: only its card and the character take clicks, and a click on the character returns to the code", async () => {
  const { page, context, errors } = await openPage(browser);
  try {
    await page.waitForFunction(() => !document.getElementById("pairing").hidden);
    const boxOf = (selector) => page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height) };
    }, selector);
    const card = await boxOf(".pairing-card");
    const character = await boxOf("#pet-hitbox");
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions.length === 3);
    const regions = (await callsOf(page, "set_hit_regions")).at(-1).args.regions;
    const [, , pairing] = regions;
    assert.deepEqual(regions.slice(0, 2), [character, await boxOf("#pet-menu-button")]);
    assert.equal(pairing.x, card.x);
    assert.equal(pairing.w, card.w);
    assert.ok(pairing.w < 460 && pairing.h < 620, `the pairing region ${JSON.stringify(pairing)} is not the whole window`);
    assert.ok(pairing.y + pairing.h <= character.y, "the card stays above the character");

    // Clicking the character while the code field has lost the keyboard puts it back there.
    await page.evaluate(() => document.activeElement?.blur());
    await page.mouse.click(character.x + character.w / 2, character.y + character.h / 2);
    await page.waitForFunction(() => document.activeElement?.id === "pairing-code");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a window left large comes back where the user dropped it, at its size", async () => {
  const monitor = {
    name: "fake", scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
  };
  const { page, context, errors } = await openPage(browser, {
    answers: { __window: { monitor, size: { width: 460, height: 620 }, position: { x: 0, y: 0 } } },
    storage: { "reveri.desktop.position.v1": `{"x":100,"y":200}`, "reveri.window.size.v1": `{"mode":"large"}` },
  });
  try {
    await page.waitForFunction(() => document.documentElement.dataset.started === "true");
    const win = await page.evaluate(() => window.__fakeWindow);
    assert.deepEqual(win.size, { width: 640, height: 780 });
    assert.deepEqual(win.position, { x: 100, y: 200 });
    assert.equal(await page.evaluate(() => localStorage.getItem("reveri.window.size.v1")), `{"mode":"large"}`);
    assert.equal(await page.inputValue("#window-size"), "large");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the companion's name follows the appearance, and « Compagnon » stands for the account's name", async () => {
  const header = (page) => page.evaluate(() => [
    document.getElementById("companion-name").textContent, document.getElementById("chat-input").placeholder,
    document.getElementById("pet-hitbox").getAttribute("aria-label"), document.getElementById("context-talk").textContent,
  ]);
  const pick = (page, id) => page.evaluate((i) => document.querySelector(`.appearance-tile[data-appearance="${i}"]`).click(), id);

  // Not paired: the appearance alone names it.
  const alone = await openPage(browser);
  try {
    await alone.page.waitForFunction(() => document.documentElement.dataset.started === "true");
    assert.deepEqual(await header(alone.page), ["Didi", "Parler à Didi…", "Ouvrir le dialogue avec Didi", "Parler à Didi"]);
    await pick(alone.page, "ruzo");
    assert.deepEqual(await header(alone.page), ["Ruzo", "Parler à Ruzo…", "Ouvrir le dialogue avec Ruzo", "Parler à Ruzo"]);
    assert.deepEqual(alone.errors, []);
  } finally {
    await alone.context.close();
  }

  // Paired with a granted appearance labelled « Compagnon »: the account's companion name.
  const { page, context, errors } = await openPage(browser, {
    answers: {
      is_paired: true,
      api_request: {},
      __api: {
        "/api/v1/me": { data: { companion: { name: "Nova" } } },
        "/api/v1/companion/exclusive": { appearances: [{ id: "derur", label: "Compagnon", sheets: {}, theme: {} }] },
      },
    },
    storage: { "reveri.desktop.appearance.v1": "derur" },
  });
  try {
    await page.waitForFunction(() => document.querySelector('.appearance-tile[data-appearance="derur"]') !== null);
    await page.waitForFunction(() => document.getElementById("companion-name").textContent === "Nova");
    assert.deepEqual(await header(page), ["Nova", "Parler à Nova…", "Ouvrir le dialogue avec Nova", "Parler à Nova"]);
    await pick(page, "vuzor");
    assert.equal((await header(page))[0], "Vuzor");
    await pick(page, "derur");
    assert.equal((await header(page))[0], "Nova");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

const palette = {
  ruzo: "#62dcf1", vuzor: "#73e7f4", football: "#e9bf55", voru: "#e8505b", feuille: "#6fd68a", didi: "#e6be67",
};

test("the picker offers every built-in appearance and each one redraws the companion in its own theme", { skip: !artDir && "REVERI_ART_DIR is not set" }, async () => {
  const { page, context, errors } = await openPaired();
  try {
    await page.click("#pet-hitbox");
    await page.click("#open-settings");
    await page.waitForFunction(() => !document.getElementById("settings-panel").hidden);
    const tiles = await page.$$eval(".appearance-tile", (all) => all.map((t) => [t.dataset.appearance, t.getAttribute("aria-label")]));
    assert.deepEqual(tiles, [["didi", "Didi"], ["ruzo", "Ruzo"], ["vuzor", "Vuzor"], ["football", "Ruvar"], ["voru", "Voru"], ["feuille", "Feuille"]]);

    for (const [id, accent] of Object.entries(palette)) {
      await page.click(`.appearance-tile[data-appearance="${id}"]`);
      const state = await page.evaluate(async () => {
        const url = getComputedStyle(document.getElementById("pet-frame")).backgroundImage.match(/url\("?(.*?)"?\)/)[1];
        const image = new Image();
        image.src = url;
        await image.decode();
        return {
          companion: document.getElementById("app").dataset.companion,
          accent: getComputedStyle(document.getElementById("app")).getPropertyValue("--theme-accent").trim(),
          stored: localStorage.getItem("reveri.desktop.appearance.v1"),
          selected: [...document.querySelectorAll(".appearance-tile.is-selected")].map((t) => t.dataset.appearance),
          path: new URL(url).pathname,
          size: [image.naturalWidth, image.naturalHeight],
          glow: document.getElementById("pet").classList.contains("feuille-bloomed"),
        };
      });
      const plant = id === "feuille";
      assert.deepEqual(state, {
        companion: id, accent, stored: id, selected: [id],
        path: plant ? "/assets/stage-5.png" : `/assets/${id}-basics.png`,
        size: plant ? [396, 793] : [1840, 920], glow: plant,
      });
      if (process.env.REVERI_SHOTS_DIR) await page.screenshot({ path: join(process.env.REVERI_SHOTS_DIR, `${id}.png`) });
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
