// Click-through on the real window: outside the reported regions a click lands
// on the window below, inside them it reaches the page, however fast the
// pointer got there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";

const inputTool = join(buildDir, "tests", "e2e", "x11_input");

// A full-screen window under everything, recording the presses it receives.
async function startTarget() {
  const child = spawn(inputTool, ["target", "0", "0", "1920", "1080"], { stdio: ["ignore", "pipe", "inherit"] });
  const target = { child, lines: [] };
  let buffer = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (data) => {
    buffer += data;
    const lines = buffer.split("\n");
    buffer = lines.pop();
    target.lines.push(...lines);
  });
  await waitFor("the target window", () => target.lines.some((l) => l.startsWith("ready")));
  target.presses = () => target.lines.filter((l) => l.startsWith("press")).map((l) => l.split(" ").slice(1).map(Number));
  return target;
}

const inputRects = (id) => Number(x(inputTool, "input-rects", id).trim());

function clientOrigin(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
}

// A jump of the pointer and a click at once, as a quick hand does.
const jumpAndClick = (px, py) => x("xdotool", "mousemove", String(px), String(py), "click", "1");

test("a click lands on the page over its regions and below elsewhere, even right after the pointer jumps there", async () => {
  const target = await startTarget();
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    // The page's own reporter goes quiet once nothing interactive shows: it
    // sends its empty list at the next frame, before the test's list below.
    await app.page(`window.__downs = []; window.__elsewhere = 0;
      window.addEventListener("pointerdown", (e) => window.__downs.push([e.clientX, e.clientY]), true);
      window.__REVERI__.listen("press-elsewhere", () => { window.__elsewhere += 1; });
      (document.getElementById("app") ?? document.body).style.display = "none";
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;`);
    // The page places its window once at start; the test puts it where it wants it.
    await waitFor("the window placed", async () => {
      await app.invoke("window.set_position", { x: 300, y: 200 });
      const [l, t] = clientOrigin(id);
      return l === 300 && t === 200;
    });
    const [left, top] = clientOrigin(id);

    assert.deepEqual(await app.invoke("set_hit_regions", { regions: [{ x: 100, y: 200, w: 50, h: 60 }] }), { ok: true, value: null });
    await waitFor("the window's input limited to the region", () => inputRects(id) === 1);

    // Back and forth between a point beside the region (margin included) and one
    // inside its margin, from far away each time: no click waits for the pointer to settle.
    const beside = [left + 154, top + 200];
    const inside = [left + 97, top + 230];
    for (let round = 1; round <= 6; round += 1) {
      x("xdotool", "mousemove", "1900", "1060");
      jumpAndClick(...beside);
      await waitFor(`round ${round}: the press below`, () => target.presses().length === round);
      assert.deepEqual(target.presses()[round - 1], beside);
      await waitFor(`round ${round}: the page told of a press elsewhere`, async () =>
        (await app.page("return window.__elsewhere")) === round);
      x("xdotool", "mousemove", "0", "0");
      jumpAndClick(...inside);
      await waitFor(`round ${round}: the press in the page`, async () => (await app.page("return window.__downs.length")) === round);
      assert.deepEqual(await app.page(`return window.__downs[${round - 1}]`), [97, 230]);
    }
    assert.equal(target.presses().length, 6, "nothing more below");
    assert.equal(await app.page("return window.__elsewhere"), 6, "a press on the page is not one elsewhere");

    // Hidden and shown again with no region at all: nothing lets input through, so the window takes the click.
    await app.invoke("window.hide");
    await waitFor("the window hidden", () => app.mapState(id) === "IsUnMapped");
    await app.invoke("set_hit_regions", { regions: [] });
    await app.invoke("window.show");
    await waitFor("the window shown", () => app.mapState(id) === "IsViewable");
    await waitFor("the whole window taking input", () => inputRects(id) === 1 && clientOrigin(id)[0] === left);
    jumpAndClick(...beside);
    await waitFor("the press in the shown page", async () => (await app.page("return window.__downs.length")) === 7);
    assert.equal(target.presses().length, 6);
  } finally {
    target.child.kill();
    await app.stop();
  }
});

test("on the pairing screen only the card and the character take the pointer", async () => {
  const target = await startTarget();
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    await waitFor("the pairing screen", () => app.page(`return !document.getElementById("pairing").hidden`));
    await waitFor("the window placed", async () => {
      await app.invoke("window.set_position", { x: 300, y: 200 });
      const [l, t] = clientOrigin(id);
      return l === 300 && t === 200;
    });
    const [left, top] = clientOrigin(id);
    const boxes = await app.page(`const box = (s) => { const r = document.querySelector(s).getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom]; };
      return { card: box(".pairing-card"), character: box("#pet-hitbox") };`);
    const [cl, ct, cr, cb] = boxes.character;
    const [kl, kt, kr, kb] = boxes.card;
    // Beside the character and below the card: transparent, so the click goes below.
    const beside = [Math.round(cl / 2), Math.round((kb + cb) / 2)];
    assert.ok(beside[1] > kb + 8 && beside[0] < cl - 8, JSON.stringify(boxes));
    await app.page(`window.__downs = 0; window.addEventListener("pointerdown", () => { window.__downs += 1; }, true); return null;`);
    await waitFor("the window's input limited to the card and the character", () => inputRects(id) >= 2);
    jumpAndClick(left + beside[0], top + beside[1]);
    await waitFor("the press below", () => target.presses().length === 1);

    // On the card and on the character the page takes the pointer.
    for (const [px, py] of [[(kl + kr) / 2, (kt + kb) / 2], [(cl + cr) / 2, (ct + cb) / 2]]) {
      const before = await app.page("return window.__downs");
      jumpAndClick(left + Math.round(px), top + Math.round(py));
      await waitFor(`the press in the page at (${px}, ${py})`, async () => (await app.page("return window.__downs")) === before + 1);
    }
    assert.equal(target.presses().length, 1);
  } finally {
    target.child.kill();
    await app.stop();
  }
});
