// The ball game in the real application: CPU of every app process while the
// ball is thrown again and again (real pointer events), then while the toys
// panel sits idle; display frames and hit-region calls in each phase.
// Prints figures, never fails on them.
//   scripts/headless node bench/ball/ball.mjs [SECONDS]
import { readFileSync } from "node:fs";
import { clockTicks, descendants } from "../processes.mjs";
import { join } from "node:path";
import { buildDir, startApp, waitFor, x } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";

const inputTool = join(buildDir, "tests", "e2e", "x11_input");

const seconds = Number(process.argv[2] ?? 20);

function ticksByProcess(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(pid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {}
  }
  return out;
}

// The page's local time mid-afternoon, so the companion is never too tired to play.
function afternoonZone() {
  const offset = ((new Date().getUTCHours() - 15 + 36) % 24) - 12;
  return offset === 0 ? "UTC" : `Etc/GMT${offset > 0 ? "+" : "-"}${Math.abs(offset)}`;
}

// The ball is a paired companion's game: the server holds its needs, and a sleepy companion
// (night in the server's zone) refuses it, so the server's clock is set to a mid-afternoon.
const server = await startReferenceServer({ extraArgs: ["--test-clock"], env: { TZ: "UTC" } });
const app = await startApp({ env: { TZ: afternoonZone() } });
try {
  await pairApp(app, server);
  const afternoon = new Date();
  afternoon.setUTCHours(14, 0, 0, 0);
  await fetch(`${server.url}/test/clock`, { method: "POST", headers: { "content-type": "application/json" },
    body: JSON.stringify({ set: afternoon.toISOString().replace(/\.\d{3}Z$/, "Z") }) });
  const id = app.mainWindowId();
  const info = x("xwininfo", "-id", id);
  const left = Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]);
  const top = Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
  // Display frames, counted apart while the ball flies; hit-region lists from the reporter's own counter.
  await app.page(`
    window.__bench = { frames: 0, flightFrames: 0 };
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => raf((t) => {
      window.__bench.frames += 1;
      if (document.querySelector(".play-ball-flight")?.hidden === false) window.__bench.flightFrames += 1;
      cb(t);
    });
    return true;`);
  const sends = async () => (await app.page(`return window.__reveriPresenceStats.hitRegionSends`)) ?? 0;
  const appTicks = () => ticksByProcess(descendants(app.child.pid));

  /** Runs `act` for the phase's length; `act` returns the CPU ticks per process it spent flying, if any. */
  async function phase(label, act) {
    await app.page(`window.__bench.frames = 0; window.__bench.flightFrames = 0; return true;`);
    const sendsBefore = await sends();
    const before = appTicks();
    const started = Date.now();
    const flight = { ms: 0, ticks: new Map(), sends: 0 };
    while (Date.now() - started < seconds * 1000) await act(flight);
    const wall = (Date.now() - started) / 1000;
    const after = appTicks();
    const bench = JSON.parse(await app.page(`return JSON.stringify(window.__bench)`));
    const sent = (await sends()) - sendsBefore;
    console.log(`${label}: ${wall.toFixed(1)} s${flight.ms ? `, of which the ball flew ${(flight.ms / 1000).toFixed(1)} s` : ""}`);
    for (const [pid, { name, ticks }] of after) {
      const used = (ticks - (before.get(pid)?.ticks ?? 0)) / clockTicks;
      let line = `  ${name.padEnd(16)} pid ${String(pid).padEnd(7)} ${((used / wall) * 100).toFixed(1).padStart(5)} % of a core over the phase`;
      if (flight.ms) line += `, ${(((flight.ticks.get(pid) ?? 0) / clockTicks / (flight.ms / 1000)) * 100).toFixed(1).padStart(5)} % while flying`;
      console.log(line);
    }
    console.log(`  display frames:    ${bench.frames} (${(bench.frames / wall).toFixed(1)}/s)` +
      (flight.ms ? `, ${(bench.flightFrames / (flight.ms / 1000)).toFixed(1)}/s while flying` : ""));
    console.log(`  hit-region lists sent to the host: ${sent}` + (flight.ms ? ` (${(sent / (flight.ms / 1000)).toFixed(2)} per flying second)` : ""));
  }

  // The toys panel open, nothing moving.
  await app.page(`document.getElementById("open-toys").click(); return true;`);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await phase("toys panel idle", () => new Promise((resolve) => setTimeout(resolve, 500)));

  // Throws: grab the ball, flick it up and left, release.
  await app.waitInPage("the ball offered", `
    if (document.getElementById("start-ball-title").textContent === "Lancer la balle") document.getElementById("start-ball").click();
    return document.querySelector(".play-ball--ready:not([hidden])") !== null;`, 10000, 200);
  await phase("ball thrown again and again", async (flight) => {
    const ball = await waitFor("the ball ready", () => app.page(`const b = document.querySelector(".play-ball--ready");
      if (!b || b.hidden) return null; const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2 + 3];`), 10000);
    const [bx, by] = [left + Math.round(ball[0]), top + Math.round(ball[1])];
    x("xdotool", "mousemove", String(bx), String(by));
    await waitFor("the window taking the pointer", () => Number(x(inputTool, "input-rects", id).trim()) > 0);
    x("xdotool", "mousedown", "1");
    for (let i = 1; i <= 3; i++) x("xdotool", "mousemove", String(bx - i * 20), String(by - i * 45));
    const ticks = appTicks();
    x("xdotool", "mouseup", "1");
    const start = Date.now();
    await waitFor("the flight's end", () => app.page(`return document.querySelector(".play-ball-flight").hidden`), 10000, 20);
    flight.ms += Date.now() - start;
    for (const [pid, { ticks: now }] of appTicks()) {
      flight.ticks.set(pid, (flight.ticks.get(pid) ?? 0) + now - (ticks.get(pid)?.ticks ?? now));
    }
  });

  await app.page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;`);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await phase("everything at rest", () => new Promise((resolve) => setTimeout(resolve, 500)));
} finally {
  await app.stop();
  server.stop();
}
