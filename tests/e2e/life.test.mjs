// Companion life in the real window against the reference server: feeding
// from the pantry with real clicks until it is empty, winning a cake with
// five caught balls thrown through real pointer events, and the challenge
// celebrations. Screenshots land in REVERI_SHOTS_DIR when it is set.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";
import { startReferenceServer, submitPairingForm } from "./reference_server.mjs";

const inputTool = join(buildDir, "tests", "e2e", "x11_input");
const shotsDir = process.env.REVERI_SHOTS_DIR ?? "";

function shot(name) {
  if (shotsDir) execFileSync("import", ["-window", "root", join(shotsDir, `${name}.png`)]);
}

// A server in UTC whose clock the test moves; hunger empties the companion in an hour.
async function startServer() {
  const server = await startReferenceServer({
    // Fun drains too, so the five catches never fill it (a full companion puts the ball away).
    config: { life: { hunger_per_hour: 100, boredom_per_hour: 20 } },
    extraArgs: ["--test-clock"],
    env: { TZ: "UTC" },
  });
  const clock = async (body) => {
    const answer = await fetch(`${server.url}/test/clock`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    assert.ok(answer.ok, `test clock: ${answer.status}`);
  };
  return { ...server, clock };
}

// A zone in which the page's local time is mid-afternoon, whatever the hour of the run.
function afternoonZone() {
  const offset = ((new Date().getUTCHours() - 15 + 36) % 24) - 12;
  return offset === 0 ? "UTC" : `Etc/GMT${offset > 0 ? "+" : "-"}${Math.abs(offset)}`;
}

function windowOrigin(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
}

const inputRects = (id) => Number(x(inputTool, "input-rects", id).trim());

test("feeding until the pantry is empty, a cake won with five caught balls, the challenge celebrations", async () => {
  const server = await startServer();
  // 09:00 UTC on the last day it has already struck: the pairing code is printed on the real
  // clock, so a server clock ahead of it (a run before 09:00) would find the code expired.
  const morning = new Date();
  morning.setUTCHours(9, 0, 0, 0);
  if (morning.getTime() > Date.now()) morning.setUTCDate(morning.getUTCDate() - 1);
  await server.clock({ set: morning.toISOString().replace(/\.\d+Z$/, "Z") });
  const app = await startApp({ env: { TZ: afternoonZone() } });
  try {
    assert.ok((await app.page("return new Date().getHours()")) >= 12);
    // Pairing with a printed code.
    await submitPairingForm(app, server.url, await server.pairCode());
    await waitFor("paired mode with the level chip", () =>
      app.page(`return document.getElementById("pairing").hidden && !document.getElementById("progress-chip").hidden`));
    // Everything the companion says, in order (each remark is one batch of changes to the teaser).
    await app.page(`window.__said = [];
      const teaser = document.getElementById("pet-teaser");
      new MutationObserver(() => { if (!teaser.hidden) window.__said.push(teaser.textContent); })
        .observe(teaser, { childList: true, characterData: true, subtree: true, attributes: true });
      return true;`);
    const said = () => app.page("return window.__said");

    const id = app.mainWindowId();
    const [left, top] = windowOrigin(id);
    const clickAt = async (px, py) => {
      x("xdotool", "mousemove", String(left + Math.round(px)), String(top + Math.round(py)));
      await waitFor("the pointer over a region", () => inputRects(id) > 0);
      x("xdotool", "click", "1");
    };
    const centreOf = (selector) => app.page(`const e = document.querySelector(${JSON.stringify(selector)});
      if (!e || e.hidden) return null; const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);

    // Feeding: an hour passes on the server before each meal, so the companion is always hungry.
    await app.page(`document.getElementById("open-pantry").click(); return true;`);
    let meals = 0;
    for (;;) {
      await waitFor("the food tiles", () => app.page(`return document.querySelectorAll("#pantry-foods .food").length > 0`));
      const left_ = await app.page(`return document.getElementById("pantry-left").textContent`);
      if (left_.startsWith("Plus de gâteaux")) break;
      assert.ok(meals < 10, `the pantry never empties: ${left_}`);
      await server.clock({ advance_seconds: 3600 });
      const tile = await waitFor("an enabled tile", () => app.page(`const t = document.querySelector("#pantry-foods .food:not(:disabled)");
        if (!t) return null; const r = t.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`));
      const before = (await said()).length;
      if (meals === 0) {
        // The flight is short: note that it happened rather than hoping to look at the right moment.
        await app.page(`window.__flew = false;
          const seen = new MutationObserver(() => {
            if (document.querySelector(".flying-food")) { window.__flew = true; seen.disconnect(); }
          });
          seen.observe(document.body, { childList: true, subtree: true, attributes: true });
          return true;`);
      }
      await clickAt(...tile);
      if (meals === 0) {
        await waitFor("the food flying to the mouth", () => app.page(`return window.__flew`), 3000, 10);
        shot("life-feeding");
      }
      await waitFor("the meal's words", async () =>
        (await said()).slice(before).some((t) => t.includes("Mon préféré ! Merci, merci !") || t.includes("Miam ! Merci pour le gâteau !")));
      meals += 1;
      await waitFor("the tiles rebuilt after the meal", () =>
        app.page(`return document.querySelectorAll("#pantry-foods .food:not(:disabled)").length > 0 || document.getElementById("pantry-left").textContent.startsWith("Plus de")`));
    }
    assert.equal(meals, 5);
    assert.equal(await app.page(`return [...document.querySelectorAll("#pantry-foods .food")].every((t) => t.disabled)`), true);
    await waitFor("the feeding challenge celebrated", async () =>
      (await said()).includes("🏆 Défi réussi : nourrir ton compagnon ! +20 XP"));

    // The ball: released without moving, it is lobbed toward the character.
    await app.page(`document.getElementById("open-toys").click(); document.getElementById("start-ball").click(); return true;`);
    let throws = 0;
    let flightShot = false;
    while (!(await said()).includes("🧁 5 balles rattrapées : un gâteau gagné !")) {
      assert.ok(throws < 40, `no cake after ${throws} throws: ${JSON.stringify(await said())}`);
      // Caresses from the passing pointer may fill the fun, which puts the ball away: offer it again.
      const ball = await waitFor("the ball ready", () =>
        app.page(`if (document.getElementById("start-ball-title").textContent === "Lancer la balle") document.getElementById("start-ball").click();
          const b = document.querySelector(".play-ball--ready"); if (!b || b.hidden) return null;
          const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`), 30000);
      // The ball bobs by 6 px: aim a little below its centre.
      x("xdotool", "mousemove", String(left + Math.round(ball[0])), String(top + Math.round(ball[1]) + 3));
      await waitFor("the pointer over the ball's region", () => inputRects(id) > 0);
      x("xdotool", "click", "1");
      await waitFor("the ball thrown", () => app.page(`return document.querySelector(".play-ball--ready") === null`), 3000, 10);
      if (!flightShot && (await app.page(`return !document.querySelector(".play-ball-flight").hidden`))) {
        shot("life-ball-flight");
        flightShot = true;
      }
      throws += 1;
    }
    await waitFor("the cake in the pantry", async () => {
      await app.page(`document.getElementById("open-pantry").click(); return true;`);
      return app.page(`return document.getElementById("pantry-left").textContent.startsWith("Il reste 1 petit gâteau (dont 1 gagné en jouant)")`);
    });
    await waitFor("the play challenge celebrated", async () =>
      (await said()).includes("🏆 Défi réussi : jouer 3 fois avec lui ! +20 XP"), 20000, 20);
    shot("life-celebration");
    await app.page(`document.getElementById("progress-chip").click(); return true;`);
    await waitFor("the progress panel", () => app.page(`return document.querySelectorAll("#progress-body .challenge--done").length === 2`));
    shot("life-progress");
    await app.page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;`);
    await waitFor("the ball put away", () => app.page(`return document.querySelector(".play-ball:not(.play-ball-flight)").hidden`));

    // The stars game, caught with a real click.
    await app.page(`document.getElementById("open-toys").click(); document.getElementById("start-stars").click();
      document.querySelector(".star-game__play").click(); return true;`);
    const scored = () => app.page(`return !/^Score : 0 /.test(document.querySelector(".star-game__hud").textContent)`);
    // Items keep falling while the pointer travels: a miss is tried again on another one.
    for (let attempt = 0; !(await scored()); attempt++) {
      assert.ok(attempt < 15, "no star caught");
      const star = await waitFor("a falling item well inside the field", () => app.page(`const f = document.querySelector(".star-game__field").getBoundingClientRect();
        for (const i of document.querySelectorAll(".star-game__item")) { const r = i.getBoundingClientRect();
          if (r.top > f.top + 20 && r.bottom < f.bottom - 60) return [r.left + r.width / 2, r.top + r.height / 2 + 10]; }
        return null;`), 5000, 10);
      x("xdotool", "mousemove", String(left + Math.round(star[0])), String(top + Math.round(star[1])));
      x("xdotool", "click", "1");
      if (attempt === 0) shot("life-stars");
      await waitFor("the click handled", () => app.page(`return new Promise((r) => requestAnimationFrame(() => r(true)))`));
    }
  } finally {
    await app.stop();
  }
});
