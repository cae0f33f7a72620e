// The host process's own CPU while the companion idles, paired, the chat
// closed (as after a start). Prints figures, never fails on time.
//   scripts/headless node bench/host_idle/host_idle.mjs [BUILD_DIR] [SECONDS] [POINTER]
// POINTER: "far" (a screen corner away from the window), "near" (20 px beside the
// character), each reached as a mouse would (the last step a device's relative
// move, which the X server reports), "near-warped" (put there by a warp, which it
// does not report), or "moving" (warped around the far corner every 16 ms).
import { readdirSync, readFileSync } from "node:fs";
import { clockTicks, cpuTicks } from "../processes.mjs";
import { startApp, waitFor, x } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";

const seconds = Number(process.argv[3] ?? 60);
const pointer = process.argv[4] ?? "far";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const server = await startReferenceServer();
let app = await startApp();
await pairApp(app, server);
await app.stop();
app = await startApp();
await waitFor("paired mode, chat closed", () => app.page(`return document.getElementById("pairing").hidden`));

const box = await app.page(`const r = document.getElementById("pet-hitbox").getBoundingClientRect();
  return [window.screenX, window.screenY, r.left, r.top, r.right, r.bottom];`);
const [wx, wy, left, top, right, bottom] = box;
if (pointer.startsWith("near")) x("xdotool", "mousemove", String(Math.round(wx + left - 21)), String(Math.round(wy + (top + bottom) / 2)));
else x("xdotool", "mousemove", wx > 960 ? "39" : "1879", "40");
if (pointer === "near" || pointer === "far") x("xdotool", "mousemove_relative", "--", "1", "0");
await sleep(5000);

let mover = null;
if (pointer === "moving") {
  let i = 0;
  mover = setInterval(() => { i += 1; x("xdotool", "mousemove", String(40 + (i % 50) * 4), String(40 + (i % 30) * 3)); }, 16);
}
const pid = app.child.pid;
// Per thread as well (the main loop, WebKit's and GLib's
// threads), from the scheduler's own run time in nanoseconds: the tick counts of
// /proc/PID/stat over-charge a thread that wakes in step with the timer tick.
const threadRunTime = () => {
  const ns = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
      ns.set(`${tid} ${name}`, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]));
    } catch {}
  }
  return ns;
};
const threadsBefore = threadRunTime();
const before = cpuTicks([pid]);
const t0 = Date.now();
await sleep(seconds * 1000);
const elapsed = (Date.now() - t0) / 1000;
const used = cpuTicks([pid]) - before;
if (mover) clearInterval(mover);
const threadsAfter = threadRunTime();
const busy = [...threadsAfter].map(([name, t]) => [name, t - (threadsBefore.get(name) ?? 0)])
  .filter(([, t]) => t > 1e6).sort((a, b) => b[1] - a[1]);
const share = (ns) => ((ns / 1e9 / elapsed) * 100).toFixed(3);
console.log(`threads (% of one core, run time): ${busy.map(([name, t]) => `${name} ${share(t)}`).join(", ")}; ` +
  `all threads ${share(busy.reduce((sum, [, t]) => sum + t, 0))}`);
console.log(`host CPU over ${elapsed.toFixed(0)} s idle, paired, chat closed, pointer ${pointer}: ` +
  `${((used / clockTicks / elapsed) * 100).toFixed(3)} % of one core (${used} ticks)`);
await app.stop();
await server.stop();
