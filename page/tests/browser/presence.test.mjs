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
  await opened.page.waitForFunction(() => document.getElementById("pet").style.backgroundImage !== "");
  return opened;
}

test("a click under 180 ms toggles the chat; holding 200 ms drags the window and swallows the click", async () => {
  const { page, context, errors } = await openPaired();
  try {
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => document.getElementById("pet").style.backgroundImage !== "");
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
        const pet = document.getElementById("pet");
        const url = getComputedStyle(pet).backgroundImage.match(/url\("?(.*?)"?\)/)[1];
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
          glow: pet.classList.contains("feuille-bloomed"),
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
