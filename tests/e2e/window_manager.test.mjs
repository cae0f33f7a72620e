// The window under a real window manager (the session runs openbox): its move
// and resize loops take the pointer, and the button's release with it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";
import { pairApp, startReferenceServer } from "./reference_server.mjs";

function clientOrigin(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
}

function clientSize(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Width:\s+(\d+)/)[1]), Number(info.match(/Height:\s+(\d+)/)[1])];
}

const pointer = () => {
  const out = x("xdotool", "getmouselocation");
  return [Number(out.match(/x:(-?\d+)/)[1]), Number(out.match(/y:(-?\d+)/)[1])];
};

async function box(app, selector) {
  return app.page(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];`);
}

// Presses at (px, py) of the screen, nudges the pointer until the window
// follows it (`moved` says when), goes to (px + dx, py + dy) and lets go.
async function gesture(what, [px, py], [dx, dy], moved) {
  x("xdotool", "mousemove", String(px), String(py));
  await waitFor(`${what}: the pointer in place`, () => pointer()[0] === px && pointer()[1] === py);
  x("xdotool", "mousedown", "1");
  let step = 0;
  await waitFor(`${what}: the window to follow the pointer`, () => {
    step += 2;
    x("xdotool", "mousemove", String(px + step), String(py + step));
    return moved();
  }, 20000, 60);
  x("xdotool", "mousemove", String(px + dx), String(py + dy));
  await waitFor(`${what}: the pointer at the end`, () => pointer()[0] === px + dx);
  x("xdotool", "mouseup", "1");
}

test("under a window manager every hold-to-drag and every resize works, and clicks after them toggle the chat", async () => {
  const server = await startReferenceServer();
  const app = await startApp();
  try {
    await pairApp(app, server);
    const id = app.mainWindowId();
    await waitFor("the window placed", async () => {
      await app.invoke("window.set_position", { x: 200, y: 150 });
      const [l, t] = clientOrigin(id);
      return l === 200 && t === 150;
    });
    await app.page(`document.getElementById("speech").hidden = true; return null;`);

    for (let drag = 1; drag <= 4; drag += 1) {
      const [left, top] = clientOrigin(id);
      const [hx, hy, hw, hh] = await box(app, "#pet-hitbox");
      const start = [Math.round(left + hx + hw / 2), Math.round(top + hy + hh / 2)];
      await gesture(`drag ${drag}`, start, [80, 60], () => clientOrigin(id)[0] !== left);
      await waitFor(`drag ${drag}: the window moved with the pointer`, () => {
        const [l, t] = clientOrigin(id);
        return l > left + 30 && t > top + 20;
      });
      const [movedLeft, movedTop] = clientOrigin(id);
      // Saved where it went, once the page hears the gesture ended.
      await waitFor(`drag ${drag}: the position saved`, async () => {
        const saved = await app.page(`return JSON.parse(localStorage.getItem("reveri.desktop.position.v1") ?? "null")`);
        return saved && saved.x === movedLeft && saved.y === movedTop;
      });

      // A click after the drag opens the chat, the next one closes it.
      for (const open of [true, false]) {
        x("xdotool", "click", "1");
        await waitFor(`drag ${drag}: the chat ${open ? "opened" : "closed"} by a click`, async () =>
          (await app.page(`return !document.getElementById("speech").hidden`)) === open);
      }
    }

    // The resize handle in the bottom-right corner, which takes the pointer while the chat shows.
    x("xdotool", "click", "1");
    await waitFor("the chat open", async () => (await app.page(`return !document.getElementById("speech").hidden`)));
    await waitFor("the window back at the top left", async () => {
      await app.invoke("window.set_position", { x: 100, y: 60 });
      const [l, t] = clientOrigin(id);
      return l === 100 && t === 60;
    });
    for (let resize = 1; resize <= 3; resize += 1) {
      const [left, top] = clientOrigin(id);
      const [width, height] = clientSize(id);
      const [rx, ry, rw, rh] = await box(app, "#resize-handle");
      const start = [Math.round(left + rx + rw / 2), Math.round(top + ry + rh / 2)];
      await gesture(`resize ${resize}`, start, [50, 50], () => clientSize(id)[0] !== width);
      await waitFor(`resize ${resize}: the window grown with the pointer`, () => {
        const [w, h] = clientSize(id);
        return w > width + 20 && h > height + 20;
      });
    }
  } finally {
    await app.stop();
    await server.stop();
  }
});

test("a drag keeps the character on screen, and the position saved is where it stayed", async () => {
  const server = await startReferenceServer();
  const app = await startApp();
  try {
    await pairApp(app, server);
    const id = app.mainWindowId();
    // Down past the bottom edge, then up and left past the corner, held by the character's middle.
    for (const [what, to] of [["down past the bottom", [900, 1079]], ["up past the top-left corner", [0, 0]]]) {
      const [left, top] = clientOrigin(id);
      const [hx, hy, hw, hh] = await box(app, "#pet");
      const start = [Math.round(left + hx + hw / 2), Math.round(top + hy + hh / 2)];
      await gesture(what, start, [to[0] - start[0], to[1] - start[1]], () => clientOrigin(id)[0] !== left);
      await waitFor(`${what}: the position saved`, async () => {
        const saved = await app.page(`return JSON.parse(localStorage.getItem("reveri.desktop.position.v1") ?? "null")`);
        const [l, t] = clientOrigin(id);
        return saved && saved.x === l && saved.y === t;
      });
      const [l, t] = clientOrigin(id);
      const [cx, cy, cw, ch] = (await box(app, "#pet")).map(Math.round);
      assert.ok(l + cx >= 0 && t + cy >= 0 && l + cx + cw <= 1920 && t + cy + ch <= 1080,
        `${what}: the character inside the screen (window at ${l},${t}, character ${cx},${cy} ${cw}x${ch})`);
      assert.ok(to[1] === 0 ? t + cy === 0 : t + cy + ch === 1080, `${what}: against the edge it was dragged to`);
    }
  } finally {
    await app.stop();
    await server.stop();
  }
});

test("the companion menu closes when the user clicks elsewhere on the screen", async () => {
  const server = await startReferenceServer();
  const app = await startApp();
  try {
    await pairApp(app, server);
    const id = app.mainWindowId();
    const menuShown = () => app.page(`return !document.getElementById("context-menu").hidden`);
    const [left, top] = clientOrigin(id);
    const [bx, by, bw, bh] = await box(app, "#pet-menu-button");
    x("xdotool", "mousemove", String(Math.round(left + bx + bw / 2)), String(Math.round(top + by + bh / 2)), "click", "1");
    await waitFor("the menu open", menuShown);
    // Far from the window: the press goes to the desktop, and the menu goes away.
    const [width] = clientSize(id);
    x("xdotool", "mousemove", String(left + width + 200 < 1900 ? left + width + 200 : 20), "20", "click", "1");
    await waitFor("the menu closed", async () => !(await menuShown()));
  } finally {
    await app.stop();
    await server.stop();
  }
});
