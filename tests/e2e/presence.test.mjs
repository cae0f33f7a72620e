// The companion in the real window on the headless display: placed 80 px from
// the monitor's bottom-left corner and painted at the bottom centre of the
// window, with the desktop showing through everywhere else; one cell of its
// sheet while something fades in under it; a sheet decoded once however many
// elements show it; the web process's painting and allocation settings.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { startApp, waitFor, x } from "./harness.mjs";
import { descendants, processKind, pssParts } from "../../bench/processes.mjs";

// Colours as composited on screen in a WxH+X+Y rectangle.
function regionColours(geometry) {
  const text = execFileSync("sh", ["-c", `import -window root -crop ${geometry} +repage png:- | convert png:- -depth 8 txt:-`],
    { encoding: "utf8", maxBuffer: 1 << 26 });
  return [...text.matchAll(/#([0-9A-F]{6})/gi)].map((m) => m[1].toLowerCase());
}

// Colours as composited on screen, for a list of points. Only the rectangle around them is
// captured and converted: a whole screen as text is two million lines, seconds per look.
function screenPixels(points) {
  const xs = points.map(([px]) => px);
  const ys = points.map(([, py]) => py);
  const left = Math.min(...xs);
  const top = Math.min(...ys);
  const geometry = `${Math.max(...xs) - left + 1}x${Math.max(...ys) - top + 1}+${left}+${top}`;
  const text = execFileSync("sh", ["-c", `import -window root -crop ${geometry} +repage png:- | convert png:- -depth 8 txt:-`],
    { encoding: "utf8", maxBuffer: 1 << 30 });
  const colour = new Map();
  for (const line of text.split("\n")) {
    const match = line.match(/^(\d+),(\d+):.*?#([0-9A-F]{6})/i);
    if (match) colour.set(`${Number(match[1]) + left},${Number(match[2]) + top}`, match[3].toLowerCase());
  }
  return points.map(([px, py]) => colour.get(`${px},${py}`));
}

function windowOrigin(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
}

// Wherever an earlier test left the window: its origin once it stands where the host says it is.
function placedOrigin(app) {
  const id = app.mainWindowId();
  return waitFor("the window placed", async () => {
    const { value } = await app.invoke("window.outer_position");
    const origin = windowOrigin(id);
    return value.x === origin[0] && value.y === origin[1] ? origin : null;
  }, 10000, 100);
}

// A grid of points in a rectangle of the window.
function grid(left, top, width, height, step) {
  const points = [];
  for (let py = top; py < top + height; py += step) for (let px = left; px < left + width; px += step) points.push([px, py]);
  return points;
}

test("the character stands at the bottom centre of the window, placed near the monitor's bottom-left", async () => {
  const app = await startApp();
  try {
    await waitFor("the sprite", () => app.page(`return document.getElementById("pet-frame").style.backgroundImage.includes("didi-basics")`));
    const id = app.mainWindowId();
    // 1920 × 1080 at scale 1, 460 × 620 window, nothing saved: (80, 380).
    await waitFor("the window placed", () => {
      const [left, top] = windowOrigin(id);
      return left === 80 && top === 380;
    }, 10000, 100);
    const position = await app.invoke("window.outer_position");
    assert.deepEqual(position.value, { x: 80, y: 380 });

    const [left, top] = windowOrigin(id);
    // The sprite cell: 230 × 230, centred, 6 px above the bottom edge.
    const cell = [left + 115, top + 620 - 6 - 230];
    const body = grid(cell[0] + 75, cell[1] + 100, 80, 110, 10);
    const besideLeft = grid(left + 10, cell[1] + 100, 80, 110, 10);
    const [desktop] = screenPixels([[1800, 200]]);
    await waitFor("the character painted", () => {
      const colours = screenPixels([...body, ...besideLeft]);
      const painted = colours.slice(0, body.length).filter((c) => c !== desktop).length;
      const beside = colours.slice(body.length).filter((c) => c !== desktop).length;
      return painted >= body.length * 0.6 && beside === 0;
    }, 15000, 250);

    const status = await app.page(`return document.getElementById("status").textContent`);
    assert.equal(status, "Curieux");
  } finally {
    await app.stop();
  }
});

test("a window left large opens again where the user dropped it, at its size", async () => {
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    // As if the user had dragged a large window to (100, 200) and quit; the next start reads it.
    await app.page(`localStorage.setItem("reveri.desktop.position.v1", '{"x":100,"y":200}');
      localStorage.setItem("reveri.window.size.v1", '{"mode":"large"}');
      delete document.documentElement.dataset.started; setTimeout(() => location.reload(), 0); return true;`);
    await waitFor("the page started again", async () =>
      (await app.page("return document.documentElement.dataset.started ?? null")) === "true");
    const info = x("xwininfo", "-id", id);
    const geometry = ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"]
      .map((label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]));
    assert.deepEqual(geometry, [100, 200, 640, 780]);
    assert.equal(await app.page(`return localStorage.getItem("reveri.window.size.v1")`), `{"mode":"large"}`);
  } finally {
    await app.stop();
  }
});

// Something fading in under the character (the listening halo) gives its box a
// compositing layer of its own; the box must still show one cell, not the
// whole sheet shrunk into it (tiny figures up to its top corners).
test("the character shows one cell of its sheet while the halo fades in under it", async () => {
  const app = await startApp();
  try {
    const [left, top] = await placedOrigin(app);
    const box = await app.page(`const r = document.getElementById("pet").getBoundingClientRect(); return [r.left, r.top]`);
    const cell = [left + Math.round(box[0]), top + Math.round(box[1])];
    const body = grid(cell[0] + 75, cell[1] + 100, 80, 110, 10);
    const corners = [...grid(cell[0], cell[1], 28, 28, 3), ...grid(cell[0] + 202, cell[1], 28, 28, 3)];
    const [desktop] = screenPixels([[1800, 200]]);
    // A fade that lasts the whole test keeps the halo animating.
    await app.page(`const style = document.createElement("style");
      style.textContent = ".pet-listen { transition: opacity 600s linear !important; }";
      document.head.append(style);
      document.getElementById("app").classList.add("is-listening");
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;`);
    await waitFor("the character painted over the fading halo", () => {
      const colours = screenPixels([...body, ...corners]);
      const painted = colours.slice(0, body.length).filter((c) => c !== desktop).length;
      return painted >= body.length * 0.3;
    }, 15000, 250);
    const colours = screenPixels(corners);
    assert.deepEqual(colours.filter((c) => c !== desktop), [], "nothing drawn in the cell's top corners");
  } finally {
    await app.stop();
  }
});

// Visitors, friends' avatars and the appearance picker each put a sheet on a
// new element. The web process must decode the sheet once for all of them: a
// copy kept per element grew it by a whole decoded sheet per visit, all day.
test("a sprite sheet shown on element after element is decoded once", async () => {
  const app = await startApp();
  try {
    const [left, top] = await placedOrigin(app);
    // The character walks about: out of the way, so the probe's corner shows only the probe.
    await app.page(`document.getElementById("pet-hitbox").style.visibility = "hidden"; return true;`);
    const [desktop] = screenPixels([[1800, 200]]);
    const webAnonKiB = () => descendants(app.child.pid)
      .filter((pid) => processKind(pid, app.child.pid) === "web")
      .reduce((sum, pid) => sum + pssParts(pid).anon, 0);
    const showSheetOnNewElement = async () => {
      const box = await app.page(`const element = document.createElement("div");
        element.id = "sheet-probe";
        element.style.cssText = "position:absolute;left:0;bottom:0;width:140px;height:140px;z-index:9;" +
          "background:url('/assets/ruzo-basics.png') left top / contain no-repeat";
        document.getElementById("app").append(element);
        const r = element.getBoundingClientRect();
        return [r.left, r.top];`);
      // The sheet's top half, where its rows of small characters are drawn.
      const region = `132x62+${left + Math.round(box[0]) + 4}+${top + Math.round(box[1]) + 4}`;
      const drawn = () => regionColours(region).some((c) => c !== desktop);
      await waitFor("the sheet on screen", drawn, 15000, 100);
      await app.page(`document.getElementById("sheet-probe").remove(); return true;`);
      await waitFor("the sheet gone", () => !drawn(), 15000, 100);
    };

    await showSheetOnNewElement(); // loads and decodes it
    const before = webAnonKiB();
    for (let i = 0; i < 6; i++) await showSheetOnNewElement();
    const grownMiB = (webAnonKiB() - before) / 1024;
    const sheetMiB = (1840 * 920 * 4) / (1 << 20);
    assert.ok(grownMiB < sheetMiB, `six more elements grew the web process by ${grownMiB.toFixed(1)} MiB`);
  } finally {
    await app.stop();
  }
});

// What keeps the web process from growing over weeks is set in its environment, which
// WebKit's own launcher could drop; a value the user set is theirs.
test("the web process starts with the painting and allocation settings, keeping the user's own", async () => {
  const app = await startApp({ env: { MALLOC_MMAP_THRESHOLD_: "262144" } });
  try {
    await app.page(`return document.readyState === "complete";`);
    const web = descendants(app.child.pid).find((pid) => processKind(pid, app.child.pid) === "web");
    const environment = new Map(readFileSync(`/proc/${web}/environ`, "utf8").split("\0").filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf("=")), entry.slice(entry.indexOf("=") + 1)]));
    assert.equal(environment.get("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
    assert.equal(environment.get("JSC_largeHeapSize"), "1048576");
    assert.equal(environment.get("JSC_useJIT"), "0");
    assert.equal(environment.get("MALLOC_MMAP_THRESHOLD_"), "262144");
  } finally {
    await app.stop();
  }
});
