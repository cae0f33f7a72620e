// Companion life in Chromium with the fake host: the pantry's drag-or-click
// gesture, caresses, the ball's flight region, the tiredness gate and the
// progress chip.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const needs = (over = {}) => ({
  computed_at: new Date().toISOString(),
  fullness: 60, hunger_per_hour: 0, fun: 50, boredom_per_hour: 0, sleepy: false,
  pantry: { remaining: 3, capacity: 5, bonus: 1 },
  foods: [{ key: "cupcake", name: "Cupcake", emoji: "🧁" }, { key: "cookie", name: "Cookie", emoji: "🍪" }],
  favorites: { didi: "cookie" },
  ...over,
});

const progress = {
  date: "2026-03-07", level: 2, xp: 130, level_xp: 100, next_level_xp: 250, streak: 1, streak_today: false, best_streak: 1,
  all_done: false, xp_per_challenge: 20, xp_bonus_all: 50,
  challenges: [
    { key: "feed", label: "Nourrir ton compagnon", emoji: "🧁", done: false, progress: 0, target: 1 },
    { key: "play", label: "Jouer avec lui", emoji: "🎾", done: true, progress: 3, target: 3 },
  ],
};

// The server's answers by path; any other path is unknown to it.
function server(over = {}) {
  return {
    "/api/v1/me": { companion: { name: "Didi" } },
    "/api/v1/companion/needs": needs(),
    "/api/v1/companion/progress": progress,
    "/api/v1/companion/feed": { needs: needs({ fullness: 80 }), outcome: "eaten", favorite: false },
    "/api/v1/companion/play": { needs: needs({ fun: 60 }), gained: 1 },
    "/api/v1/device/heartbeat": {},
    ...over,
  };
}

/** A paired page whose local clock reads `hour` o'clock (timers run normally). */
async function openLife({ hour = 14, api = server() } = {}) {
  const opened = await openPage(browser, {
    answers: { is_paired: true, __api: api, api_request: { error: "Ressource introuvable." }, "window.start_dragging": null },
  });
  const { page } = opened;
  const day = new Date();
  day.setHours(hour, 0, 0, 0);
  await page.clock.setFixedTime(day);
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.started === "true");
  await page.waitForFunction(() => !document.getElementById("progress-chip").hidden);
  return opened;
}

const apiCalls = (page, method, path) =>
  page.evaluate(([m, p]) => window.__fakeHostCalls.filter((c) => c.name === "api_request" && c.args.method === m && c.args.path === p), [method, path]);

async function openPantry(page) {
  await page.click("#pet-hitbox");
  await page.click("#open-pantry");
  await page.waitForFunction(() => document.querySelectorAll("#pantry-foods .food").length === 2);
}

test("pantry: a 5 px press feeds with the flight to the mouth, 7 px released aside flies back, a drop on the character feeds", async () => {
  const { page, context, errors } = await openLife();
  try {
    await openPantry(page);
    assert.equal(await page.textContent("#pantry-left"),
      "Il reste 3 petits gâteaux (dont 1 gagné en jouant). Chaque jour, 5 gâteaux arrivent à minuit. Gagne des gâteaux en jouant : ⭐ 15 points aux étoiles, ⚽ 5 balles rattrapées, 🤲 des câlins, 🏆 les 3 défis du jour (4 par jour au plus).");
    assert.deepEqual(await page.$$eval("#pantry-foods .food", (tiles) => tiles.map((t) => t.getAttribute("aria-label"))),
      ["Donner : Cupcake", "Donner : Cookie (son préféré)"]);
    const tile = await page.locator("#pantry-foods .food").first().boundingBox();
    const cx = tile.x + tile.width / 2;
    const cy = tile.y + tile.height / 2;

    // 7 px, released beside the tile: the food flies back and nothing is fed.
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 7, cy);
    assert.equal(await page.locator(".flying-food").count(), 1);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector(".flying-food")?.classList.contains("flying-food--flight"));
    await page.waitForFunction(() => document.querySelectorAll(".flying-food").length === 0);
    assert.deepEqual(await apiCalls(page, "POST", "/api/v1/companion/feed"), []);

    // 5 px is a click: the food flies to the mouth, then it is fed and eaten.
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 5, cy);
    assert.equal(await page.locator(".flying-food").count(), 0);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector(".flying-food.flying-food--flight") !== null);
    const fed = await apiCalls(page, "POST", "/api/v1/companion/feed");
    assert.deepEqual(fed.map((c) => c.args.body), [{ food: "cupcake", appearance: "didi" }]);
    await page.waitForFunction(() => document.getElementById("pet-teaser").textContent === "🧁 Miam ! Merci pour le gâteau !");

    // Dragged onto the character: the glow while over it, fed without the flight.
    await page.waitForFunction(() => !document.querySelector("#pantry-foods .food").disabled);
    const pet = await page.locator("#pet-hitbox").boundingBox();
    const fresh = await page.locator("#pantry-foods .food").nth(1).boundingBox();
    await page.mouse.move(fresh.x + fresh.width / 2, fresh.y + fresh.height / 2);
    await page.mouse.down();
    await page.mouse.move(pet.x + pet.width / 2, pet.y + pet.height / 2, { steps: 4 });
    assert.equal(await page.locator("#pet-hitbox.is-food-target").count(), 1);
    await page.mouse.up();
    assert.equal(await page.locator("#pet-hitbox.is-food-target").count(), 0);
    assert.equal(await page.locator(".flying-food").count(), 0);
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.args?.path === "/api/v1/companion/feed").length === 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("caresses: back-and-forth over the character without a button gives hearts and one report; with a button, nothing", async () => {
  const { page, context, errors } = await openLife();
  try {
    const pet = await page.locator("#pet-hitbox").boundingBox();
    const y = pet.y + pet.height / 2;
    const x = pet.x + pet.width / 2;
    const rub = async () => {
      for (const dx of [0, 20, 0, 20, 0, 20]) await page.mouse.move(x + dx, y);
    };
    await page.mouse.move(x, y);
    await page.mouse.down();
    await rub();
    await page.mouse.up();
    assert.equal(await page.locator(".pet-heart").count(), 0);
    await page.mouse.move(x - 60, y);
    await rub();
    await page.waitForFunction(() => document.querySelectorAll(".pet-heart").length === 3);
    await page.waitForFunction(() => window.__fakeHostCalls.some((c) => c.args?.path === "/api/v1/companion/play"));
    assert.deepEqual((await apiCalls(page, "POST", "/api/v1/companion/play")).map((c) => c.args.body), [{ activity: "pet" }]);
    await page.waitForFunction(() => document.querySelectorAll(".pet-heart").length === 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the ball: offered beside the character, the whole window is a hit region while it flies, Escape puts it away", async () => {
  const { page, context, errors } = await openLife();
  try {
    const lastRegions = () => page.evaluate(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions ?? []);
    await page.click("#pet-hitbox");
    await page.click("#open-toys");
    await page.click("#start-ball");
    assert.equal(await page.isVisible("#toys-panel"), false);
    await page.waitForFunction(() => !document.querySelector(".play-ball:not(.play-ball-flight)").hidden);
    assert.equal(await page.textContent("#start-ball-title"), "Ranger la balle");
    assert.equal(await page.textContent("#pet-teaser"), "Lance-moi la balle ! ⚽");
    const ball = await page.locator(".play-ball:not(.play-ball-flight)").boundingBox();
    const pet = await page.locator("#pet").boundingBox();
    assert.ok(Math.abs(ball.x + 17 - (pet.x + pet.width + 23)) <= 1, "the ball lies right of the character");

    // A quick flick up and away from the character: a long flight off the ceiling and the wall.
    await page.mouse.move(ball.x + 17, ball.y + 17);
    await page.mouse.down();
    for (let i = 1; i <= 4; i++) await page.mouse.move(ball.x + 17 + i * 5, ball.y + 17 - i * 40);
    await page.mouse.up();
    await page.waitForFunction(() => window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions
      .some((r) => r.x === 0 && r.y === 0 && r.w === 460 && r.h === 620));
    // The flight ends (a catch or a miss) and the window lets clicks through again.
    await page.waitForFunction(() => !window.__fakeHostCalls.filter((c) => c.name === "set_hit_regions").at(-1)?.args.regions
      .some((r) => r.w === 460 && r.h === 620), null, { timeout: 8000 });
    assert.ok((await lastRegions()).length >= 2);

    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.querySelector(".play-ball:not(.play-ball-flight)").hidden);
    assert.equal(await page.textContent("#start-ball-title"), "Lancer la balle");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("at night neither game starts: the character sleeps and says it is tired", async () => {
  const { page, context, errors } = await openLife({ hour: 23 });
  try {
    await page.click("#pet-hitbox");
    await page.click("#open-toys");
    await page.click("#start-stars");
    assert.equal(await page.isVisible("#stars-panel"), false);
    assert.equal(await page.textContent("#pet-teaser"), "Je suis fatigué… On jouera demain ? 😴");
    assert.equal(await page.isVisible("#zzz"), true);
    await page.click("#start-ball");
    assert.equal(await page.isHidden(".play-ball:not(.play-ball-flight)"), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("stars by day: the intro, a game, and on reopening after closing midway the intro again", async () => {
  const { page, context, errors } = await openLife();
  try {
    await page.click("#pet-hitbox");
    await page.click("#open-toys");
    await page.click("#start-stars");
    assert.equal(await page.isVisible("#stars-panel"), true);
    assert.equal(await page.isVisible("#toys-panel"), false);
    assert.equal(await page.textContent(".star-game__hud"), "Score : 0 · Record : 0");
    await page.click(".star-game__play");
    const item = page.locator(".star-game__item").first();
    await item.waitFor();
    await item.dispatchEvent("pointerdown");
    await page.waitForFunction(() => /^Score : [123] /.test(document.querySelector(".star-game__hud").textContent));
    await page.click("#close-stars");
    await page.click("#open-toys");
    await page.click("#start-stars");
    assert.equal(await page.textContent(".star-game__play"), "C’est parti !");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("progress: the chip from the first record, the panel opens and closes from it", async () => {
  const { page, context, errors } = await openLife();
  try {
    assert.equal(await page.textContent("#progress-chip"), "🏆 Niv. 2 · 🔥 1");
    assert.equal(await page.getAttribute("#progress-chip", "class"), "progress-chip progress-chip--todo");
    await page.click("#pet-hitbox");
    await page.click("#progress-chip");
    assert.equal(await page.getAttribute("#progress-chip", "aria-expanded"), "true");
    await page.waitForSelector("#progress-body .challenge");
    assert.equal(await page.textContent(".progress-streak"), "🔥 1 jour d’affilée — un défi aujourd’hui pour continuer !");
    assert.deepEqual(await page.$$eval(".challenge__count", (c) => c.map((e) => e.textContent)), ["0/1", "+20 XP"]);
    await page.click("#progress-chip");
    assert.equal(await page.isVisible("#progress-panel"), false);
    assert.equal(await page.getAttribute("#progress-chip", "aria-expanded"), "false");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
