// The real application on a headless X display: the window as described, the
// single instance, the bridge through the real page, and the ways it ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { buildDir, releaseExe, runToEnd, startApp, waitFor, x } from "./harness.mjs";

const closeTool = join(buildDir, "tests", "e2e", "x11_close");

// Colours as composited on screen, so transparency shows.
function screenPixels(points) {
  execFileSync("import", ["-window", "root", "/tmp/reveri-e2e-screen.png"]);
  return points.map(([px, py]) => {
    const out = execFileSync("convert", ["/tmp/reveri-e2e-screen.png", "-crop", `1x1+${px}+${py}`, "-depth", "8", "txt:-"],
      { encoding: "utf8" });
    return out.match(/#([0-9A-F]{6})/i)[1].toLowerCase();
  });
}

test("the main window is borderless, transparent, above others and off the taskbar", async () => {
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    const info = x("xwininfo", "-id", id);
    assert.match(info, /Width: 460\b/);
    assert.match(info, /Height: 620\b/);
    assert.match(info, /Depth: 32\b/, "an RGBA visual");
    assert.match(info, /Map State: IsViewable/);

    const props = x("xprop", "-id", id, "_NET_WM_STATE", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS", "_NET_WM_WINDOW_TYPE");
    for (const state of ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"])
      assert.match(props, new RegExp(state));
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/, "no decorations");
    assert.match(props, /program specified minimum size: 400 by 500/);

    // The desktop shows through the unpainted part of the page.
    const geometry = x("xwininfo", "-id", id);
    const left = Number(geometry.match(/Absolute upper-left X:\s+(-?\d+)/)[1]);
    const top = Number(geometry.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
    // Far from the window, then in a part of the page nothing covers (below the pairing card,
    // left of the character): the same desktop colour.
    await waitFor("the desktop seen through the page", () => {
      const [desktop, inside, status] = screenPixels([[1800, 1000], [left + 20, top + 380], [left + 230, top + 611]]);
      return desktop === inside && status !== desktop;
    }, 10000, 200);

    const title = await app.page("return document.title");
    assert.equal(title, "Reveri");
  } finally {
    await app.stop();
  }
});

test("the bridge answers values, refuses unknown names and passes error texts unchanged", async () => {
  const app = await startApp();
  try {
    assert.deepEqual(await app.invoke("set_hit_regions", { regions: [{ x: 1, y: 2, w: 3, h: 4 }] }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("app.version"), { ok: true, value: "1.0.16" });
    const size = await app.invoke("window.inner_size");
    assert.deepEqual(size.value, { width: 460, height: 620 });

    const cases = [
      ["Quit", {}, "Commande inconnue : « Quit »."],
      ["set_hit_regions ", {}, "Commande inconnue : « set_hit_regions  »."],
      ["pair", { code: "REVERI-AAAA-BBBB" }, "Argument « deviceName » manquant pour la commande « pair »."],
      ["set_api_url", { url: 7 }, "Argument « url » invalide pour la commande « set_api_url » : un texte est attendu."],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, error: text, type: "string" }, name);
    }

    // Arguments nested past the host's limit are refused, as deep as the page's engine lets it go.
    const nested = await app.page(`const answers = [];
      for (const depth of [511, 512, 40000]) {
        let value = 1;
        for (let i = 0; i < depth; i++) value = [value];
        try { answers.push(await window.__REVERI__.invoke("app.version", { nested: value })); }
        catch (e) { answers.push(e); }
      }
      return answers;`);
    assert.deepEqual(nested, ["1.0.16", "Appel refusé : arguments imbriqués sur plus de 512 niveaux.",
      "Appel refusé : arguments imbriqués sur plus de 512 niveaux."]);

    // Overlapping calls each get their own answer.
    const many = await app.page(`const names = ["app.version", "window.scale_factor", "window.is_maximized", "app.version"];
      return await Promise.all(names.map((n) => window.__REVERI__.invoke(n, {})));`);
    assert.deepEqual(many, ["1.0.16", 1, false, "1.0.16"]);
  } finally {
    await app.stop();
  }
});

test("the page is served from the table under its security policy", async () => {
  const app = await startApp();
  try {
    const served = await app.page(`const kinds = {};
      for (const path of ["/index.html", "/missing/page", document.querySelector("script[src]").getAttribute("src"),
                          document.querySelector("link[rel=stylesheet]").getAttribute("href")]) {
        const response = await fetch(path);
        kinds[path.startsWith("/assets/") ? path.replace(/-[^.]+/, "") : path] = response.headers.get("content-type");
      }
      return kinds;`);
    assert.deepEqual(served, {
      "/index.html": "text/html",
      "/missing/page": "text/html",
      "/assets/index.js": "text/javascript",
      "/assets/style.css": "text/css",
    });
    // An inline script is refused by the policy; the bridge still works.
    const inlineRan = await app.page(`const s = document.createElement("script");
      s.textContent = "window.__inline = 1"; document.body.appendChild(s);
      await new Promise((r) => setTimeout(r, 50)); return window.__inline === 1;`);
    assert.equal(inlineRan, false);
    const outbound = await app.page(`try { await fetch("http://127.0.0.1:9/"); return "reached"; } catch { return "blocked"; }`);
    assert.equal(outbound, "blocked");
  } finally {
    await app.stop();
  }
});

test("a second launch shows the first instance's hidden window and ends with 0", async () => {
  const app = await startApp();
  try {
    await app.invoke("window.hide");
    await waitFor("the window hidden", () => app.mapState() === "IsUnMapped");
    const second = await runToEnd(releaseExe);
    assert.equal(second.code, 0, second.out);
    await waitFor("the window shown again", () => app.mapState() === "IsViewable");
    assert.equal(app.child.exitCode, null, "the first instance keeps running");
  } finally {
    await app.stop();
  }
});

test("quit from the page ends the process with status 0", async () => {
  const app = await startApp();
  app.invoke("quit").catch(() => undefined);
  const { code } = await app.exit;
  assert.equal(code, 0);
});

test("closing the window ends the process with 0; hiding it does not", async () => {
  const app = await startApp();
  await app.invoke("window.hide");
  await waitFor("the window hidden", () => app.mapState() === "IsUnMapped");
  assert.equal(app.child.exitCode, null);
  await app.invoke("window.show");
  await waitFor("the window shown", () => app.mapState() === "IsViewable");
  execFileSync(closeTool, [app.mainWindowId()]);
  const { code } = await app.exit;
  assert.equal(code, 0);
});

test("without a display, start-up says so in its own words and ends with 1", async () => {
  const cases = [
    ["no display at all", { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }],
    ["an X display that does not answer", { DISPLAY: ":4242", WAYLAND_DISPLAY: undefined }],
    ["a Wayland display only", { DISPLAY: undefined, WAYLAND_DISPLAY: "wayland-0" }],
  ];
  for (const [what, env] of cases) {
    const { code, out } = await runToEnd(releaseExe, [], env);
    assert.deepEqual([code, out], [1, "erreur au lancement de Reveri Desktop: aucun affichage X11 disponible\n"], what);
  }
});

test("a drag started from the page answers once the button is up", async () => {
  const app = await startApp();
  try {
    assert.deepEqual(await app.invoke("window.start_dragging"), { ok: true, value: null }, "no button held: at once");
    x("xdotool", "mousemove", "1500", "900", "mousedown", "1");
    await app.page(`window.__dragDone = false;
      window.__REVERI__.invoke("window.start_dragging", {}).then(() => { window.__dragDone = true; }); return true;`);
    // Still held: the answer waits while other calls come and go through the main loop.
    for (let i = 0; i < 5; i++) assert.deepEqual(await app.invoke("app.version"), { ok: true, value: "1.0.16" });
    assert.equal(await app.page("return window.__dragDone"), false);
    x("xdotool", "mouseup", "1");
    await waitFor("the drag's answer", () => app.page("return window.__dragDone"));
  } finally {
    x("xdotool", "mouseup", "1");
    await app.stop();
  }
});

test("a panel shows nothing of the chat it covers: no text under the header, no scroll bar, no field at its corners", async () => {
  const app = await startApp();
  try {
    // The teaser (a first-run hint may come meanwhile) and its shadow are kept out of the shots.
    const speech = await app.page(`document.getElementById("pairing").hidden = true;
      document.getElementById("pet-teaser").style.setProperty("display", "none", "important");
      document.getElementById("speech").hidden = false;
      const log = document.getElementById("messages");
      for (let i = 0; i < 30; i++) {
        const bubble = document.createElement("div");
        bubble.className = "message message--user";
        bubble.textContent = "Une ligne de la conversation, et encore une autre pour la remplir.";
        log.append(bubble);
      }
      log.scrollTop = 150;
      const r = document.getElementById("speech").getBoundingClientRect();
      return { x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width), h: Math.ceil(r.height),
        panels: [...document.querySelectorAll("#speech > .panel")].map((p) => p.id) };`);
    const geometry = x("xwininfo", "-id", app.mainWindowId());
    const left = Number(geometry.match(/Absolute upper-left X:\s+(-?\d+)/)[1]);
    const top = Number(geometry.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
    // ImageMagick's compare prints the count of pixels apart by more than the fuzz.
    const apart = async (a, b) => (await runToEnd("compare", ["-metric", "AE", "-fuzz", "3%", a, b, "null:"])).out.trim();
    // The speech section as the screen shows it, once the compositor has caught up (two shots alike).
    const settled = "/tmp/reveri-e2e-panel-settled.png";
    const shot = async (file) => {
      const grab = (to) => execFileSync("import", ["-window", "root", "-crop",
        `${speech.w}x${speech.h}+${left + speech.x}+${top + speech.y}`, "+repage", to]);
      await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
      grab(file);
      await waitFor("the screen to settle", async () => {
        grab(settled);
        const same = (await apart(file, settled)) === "0";
        if (!same) grab(file);
        return same;
      }, 10000, 100);
    };
    const covering = "/tmp/reveri-e2e-panel-covering.png";
    const alone = "/tmp/reveri-e2e-panel-alone.png";
    const showing = [];
    // The panel's own inside may change between two shots (its scroll bar fades): only its edges,
    // its rounded corners and what lies around it are compared.
    const maskInside = (file, [left, top, right, bottom]) =>
      execFileSync("convert", [file, "-fill", "black", "-draw", `rectangle ${left + 16},${top + 16} ${right - 16},${bottom - 16}`, file]);
    for (const id of speech.panels) {
      const box = await app.page(`for (const p of document.querySelectorAll("#speech > .panel")) p.hidden = p.id !== ${JSON.stringify(id)};
        const panel = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
        const around = document.getElementById("speech").getBoundingClientRect();
        return [panel.left - around.left, panel.top - around.top, panel.right - around.left, panel.bottom - around.top].map(Math.round);`);
      await shot(covering);
      await app.page(`document.querySelectorAll("#messages, #chat-form").forEach((e) => (e.style.display = "none")); return true;`);
      await shot(alone);
      maskInside(covering, box);
      maskInside(alone, box);
      await app.page(`document.querySelectorAll("#messages, #chat-form").forEach((e) => (e.style.display = "")); return true;`);
      const differing = await apart(covering, alone);
      if (differing !== "0") showing.push(`${id}: ${differing} pixels`);
    }
    assert.deepEqual(showing, []);
  } finally {
    await app.stop();
  }
});
