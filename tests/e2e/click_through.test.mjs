// Click-through on the real window: outside the reported regions a click lands
// on the window below, inside it reaches the page; a hidden window gets its
// input back.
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

test("outside the regions clicks reach the window below, inside them the page; hiding gives input back", async () => {
  const target = await startTarget();
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    // The page's own reporter goes quiet once nothing interactive shows: it
    // sends its empty list at the next frame, before the test's list below.
    await app.page(`window.__downs = [];
      window.addEventListener("pointerdown", (e) => window.__downs.push([e.clientX, e.clientY]), true);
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

    // Outside the region (margin included): the window lets the click through.
    x("xdotool", "mousemove", String(left + 154), String(top + 200));
    await waitFor("click-through outside the region", () => inputRects(id) === 0);
    x("xdotool", "click", "1");
    await waitFor("the press below", () => target.presses().length === 1);
    assert.deepEqual(target.presses()[0], [left + 154, top + 200]);

    // Inside the margin: the page receives it.
    x("xdotool", "mousemove", String(left + 97), String(top + 230));
    await waitFor("input back over the region", () => inputRects(id) > 0);
    x("xdotool", "click", "1");
    await waitFor("the press in the page", async () => (await app.page("return window.__downs.length")) === 1);
    assert.deepEqual(await app.page("return window.__downs[0]"), [97, 230]);
    assert.equal(target.presses().length, 1, "nothing more below");

    // Hidden while letting input through: input comes back before it is shown again.
    x("xdotool", "mousemove", String(left + 300), String(top + 400));
    await waitFor("click-through again", () => inputRects(id) === 0);
    await app.invoke("window.hide");
    await waitFor("the window hidden", () => app.mapState(id) === "IsUnMapped");
    await waitFor("input back while hidden", () => inputRects(id) > 0);
    // No region at all: nothing lets input through, so the shown window takes the click.
    await app.invoke("set_hit_regions", { regions: [] });
    await app.invoke("window.show");
    await waitFor("the window shown", () => app.mapState(id) === "IsViewable");
    x("xdotool", "click", "1");
    await waitFor("the press in the shown page", async () => (await app.page("return window.__downs.length")) === 2);
    assert.equal(target.presses().length, 1);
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
    x("xdotool", "mousemove", String(left + beside[0]), String(top + beside[1]));
    await waitFor("click-through beside the card", () => inputRects(id) === 0);
    x("xdotool", "click", "1");
    await waitFor("the press below", () => target.presses().length === 1);

    // On the card and on the character the page takes the pointer.
    for (const [px, py] of [[(kl + kr) / 2, (kt + kb) / 2], [(cl + cr) / 2, (ct + cb) / 2]]) {
      x("xdotool", "mousemove", String(left + Math.round(px)), String(top + Math.round(py)));
      await waitFor(`input over (${px}, ${py})`, () => inputRects(id) > 0);
    }
    assert.equal(target.presses().length, 1);
  } finally {
    target.child.kill();
    await app.stop();
  }
});
