// Start-up and idle cost of the real application. Prints figures, never fails on time.
//   scripts/headless node bench/startup/startup.mjs [BUILD_DIR] [RUNS]
import { clockTicks, cpuTicks, descendants, pssKiB } from "../processes.mjs";
import { startApp, waitFor } from "../../tests/e2e/harness.mjs";

const runs = Number(process.argv[3] ?? 5);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const firstFrame = [];
let memory = [];
let idleCpu = null;
for (let run = 0; run < runs; run++) {
  const started = Date.now();
  const app = await startApp();
  const paintedAt = await waitFor("a painted frame", () => app.page(`
    const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
      ?? performance.getEntriesByType("paint")[0];
    return paint ? performance.timeOrigin + paint.startTime : null;`));
  firstFrame.push(paintedAt - started);
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const pids = descendants(app.child.pid);
  memory.push({ processes: pids.length, pssMiB: pssKiB(pids) / 1024 });
  if (run === 0) {
    const before = cpuTicks(pids);
    const t0 = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 30000));
    const seconds = (Date.now() - t0) / 1000;
    idleCpu = ((cpuTicks(descendants(app.child.pid)) - before) / clockTicks / seconds) * 100;
  }
  await app.stop();
}

console.log(`runs: ${runs}`);
console.log(`exec → first painted frame: median ${median(firstFrame).toFixed(0)} ms (all: ${firstFrame.map((v) => v.toFixed(0)).join(", ")})`);
console.log(`memory after 5 s idle (PSS, every process of the app): median ${median(memory.map((m) => m.pssMiB)).toFixed(1)} MiB over ${memory[0].processes} processes`);
console.log(`CPU over 30 s idle: ${idleCpu.toFixed(2)} % of one core`);
