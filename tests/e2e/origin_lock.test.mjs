// The window never leaves our page and the bridge answers only it: script
// navigations, forms, new windows, frames of another origin and a link dropped
// on the window all leave the page at reveri://app/, no foreign document gets
// an answer, and the page itself still does.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";

const dragTool = join(buildDir, "tests", "e2e", "drag_source");
const inputTool = join(buildDir, "tests", "e2e", "x11_input");
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

// Another origin on the loopback: every page it serves tries the bridge at
// once and reports what it got.
async function startOtherOrigin() {
  const served = [];
  const reports = [];
  const page = `<!doctype html><meta charset="utf-8"><title>ailleurs</title><script>
    (async () => {
      const report = { href: location.href, top: window === window.top, bridge: typeof window.__REVERI__,
        handlers: Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reveri) };
      try { report.answer = await window.__REVERI__.invoke("get_api_url", {}); } catch (e) { report.error = String(e); }
      try {
        const raw = window.webkit.messageHandlers.reveri.postMessage(JSON.stringify({ name: "get_api_url", args: {} }));
        report.rawAnswer = await raw;
      } catch (e) { report.rawError = String(e); }
      await fetch("/report", { method: "POST", body: JSON.stringify(report) });
    })();
  </script><form id="f"></form>`;
  const server = http.createServer((request, response) => {
    if (request.url === "/report") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        reports.push(JSON.parse(body));
        response.end();
      });
      return;
    }
    served.push(request.url);
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return { url: `http://127.0.0.1:${server.address().port}`, served, reports };
}

// The page's address, and whether the bridge still answers it.
const pageState = async (app) => ({
  href: await app.page("return location.href"),
  bridge: await app.invoke("is_paired"),
});

// Waits until a later load of our own (an iframe of one of our pictures) is
// through: navigations asked for before it have been decided by then.
const settle = (app) =>
  app.page(`await new Promise((resolve) => setTimeout(resolve, 0));
    const probe = document.createElement("iframe");
    probe.style.display = "none";
    const loaded = new Promise((resolve) => probe.addEventListener("load", resolve, { once: true }));
    probe.src = "reveri://app/assets/didi-basics.png";
    document.body.append(probe);
    await loaded;
    probe.remove();
    return true;`);

test("no navigation trick leaves the page, and nothing but the page gets an answer", async () => {
  const other = await startOtherOrigin();
  const app = await startApp();
  try {
    const start = await pageState(app);
    assert.match(start.href, /^reveri:\/\/app\//);
    assert.equal(start.bridge.ok, true, "the page's own call is answered");

    const tricks = [
      ["a script's location change", `location.href = ${JSON.stringify(other.url + "/location")};`],
      ["a replaced location", `location.replace(${JSON.stringify(other.url + "/replace")});`],
      ["a form", `const form = document.createElement("form");
        form.action = ${JSON.stringify(other.url + "/form")}; form.method = "get";
        document.body.append(form); form.submit();`],
      ["window.open", `window.open(${JSON.stringify(other.url + "/open")});`],
      ["a link to a new window", `const link = document.createElement("a");
        link.href = ${JSON.stringify(other.url + "/blank")}; link.target = "_blank";
        document.body.append(link); link.click(); link.remove();`],
      ["a frame of another origin", `const frame = document.createElement("iframe");
        frame.src = ${JSON.stringify(other.url + "/frame")}; document.body.append(frame);`],
    ];
    for (const [what, script] of tricks) {
      await app.page(`${script} return true;`);
      await settle(app);
      const state = await pageState(app);
      assert.match(state.href, /^reveri:\/\/app\//, `${what}: the page is still ours`);
      assert.equal(state.bridge.ok, true, `${what}: the page still gets answers`);
    }
    assert.deepEqual(other.served, [], "no document of the other origin was ever loaded");
    assert.deepEqual(other.reports.filter((r) => "answer" in r || "rawAnswer" in r), [], "no foreign answer");

    // A frame of our own origin is not the main frame: it has no way to the host.
    const frame = await app.page(`const frame = document.createElement("iframe");
      document.body.append(frame);
      const w = frame.contentWindow;
      const seen = { bridge: typeof w.__REVERI__, handlers: Boolean(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.reveri) };
      frame.remove();
      return seen;`);
    assert.deepEqual(frame, { bridge: "undefined", handlers: false });
  } finally {
    await app.stop();
  }
});

function clientOrigin(id) {
  const info = x("xwininfo", "-id", id);
  return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
}

async function startDragSource(left, top, uri) {
  const child = spawn(dragTool, [String(left), String(top), uri], { stdio: ["ignore", "pipe", "inherit"] });
  const stop = () => {
    child.kill();
    return new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
  };
  cleanups.push(stop);
  const lines = [];
  let buffer = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (data) => {
    buffer += data;
    const parts = buffer.split("\n");
    buffer = parts.pop();
    lines.push(...parts);
  });
  await waitFor("the drag source", () => lines.includes("ready"));
  return { said: (word) => lines.includes(word), stop };
}

test("a link or a file dropped on the window while it takes input leaves the page where it is", async () => {
  const other = await startOtherOrigin();
  const app = await startApp();
  try {
    const id = app.mainWindowId();
    await waitFor("the window placed", async () => {
      await app.invoke("window.set_position", { x: 600, y: 200 });
      const [l, t] = clientOrigin(id);
      return l === 600 && t === 200;
    });
    const [left, top] = clientOrigin(id);
    // No region reported (as before the page's first report): the whole window takes input.
    await app.page(`window.__dragEvents = [];
      for (const type of ["dragenter", "dragover", "drop"])
        document.addEventListener(type, (e) => window.__dragEvents.push(type), true);
      (document.getElementById("app") ?? document.body).style.display = "none";
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;`);
    await app.invoke("set_hit_regions", { regions: [] });
    await waitFor("the window to take input", () => Number(x(inputTool, "input-rects", id).trim()) > 0);

    const droppedFile = join(process.env.HOME, "déposé.html");
    writeFileSync(droppedFile, "<!doctype html><title>déposé</title>");
    const drops = [
      ["a link", `${other.url}/dropped`],
      ["a file", pathToFileURL(droppedFile).href],
    ];
    for (const [what, uri] of drops) {
      await app.page("window.__dragEvents = []; return true;");
      const source = await startDragSource(100, 300, uri);
      x("xdotool", "mousemove", "140", "340");
      x("xdotool", "mousedown", "1");
      await waitFor(`${what}: the drag to start`, () => {
        x("xdotool", "mousemove_relative", "--", "6", "0");
        return source.said("begin");
      });
      await waitFor(`${what}: the page to see the drag`, async () => {
        x("xdotool", "mousemove", String(left + 230), String(top + 300));
        x("xdotool", "mousemove_relative", "--", "1", "1");
        return (await app.page("return window.__dragEvents.includes('dragover')"));
      });
      x("xdotool", "mouseup", "1");
      await waitFor(`${what}: the drop to be over`, () => source.said("end"));
      await source.stop();
      await settle(app);

      assert.match(await app.page("return location.href"), /^reveri:\/\/app\//, `${what}: the page is still ours`);
      assert.equal((await app.invoke("is_paired")).ok, true, `${what}: the page still gets answers`);
    }
    assert.deepEqual(other.served, [], "the dropped link was not opened in the window");
  } finally {
    await app.stop();
  }
});
