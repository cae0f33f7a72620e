// The companion idle in the real application: host calls the page makes,
// display frames the hit-region reporter computes, and CPU used by the app's
// processes over a quiet period. Prints figures, never fails on them.
//   scripts/headless node bench/page_idle/page_idle.mjs [SECONDS]
import { clockTicks, cpuTicks, descendants } from "../processes.mjs";
import { startApp, waitFor } from "../../tests/e2e/harness.mjs";

const seconds = Number(process.argv[2] ?? 60);

const app = await startApp();
try {
  await waitFor("the companion", () => app.page(`return window.__reveriPresenceStats !== undefined`));
  // Let start-up settle (placement, first regions, size restore).
  await new Promise((resolve) => setTimeout(resolve, 3000));

  // Count every host command the page makes from now on.
  await app.page(`
    const bridge = window.__REVERI__;
    const counts = {};
    window.__benchCounts = counts;
    const invoke = bridge.invoke.bind(bridge);
    window.__REVERI__ = { ...bridge, listen: bridge.listen.bind(bridge), invoke(name, args) { counts[name] = (counts[name] ?? 0) + 1; return invoke(name, args); } };
    window.__benchStart = window.__reveriPresenceStats;
    return true;`);
  const wrapped = await app.page(`return window.__REVERI__ !== undefined && "invoke" in window.__REVERI__`);

  const pids = descendants(app.child.pid);
  const cpuBefore = cpuTicks(pids);
  const wallBefore = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const cpuAfter = cpuTicks(descendants(app.child.pid));
  const wall = (Date.now() - wallBefore) / 1000;

  const figures = JSON.parse(await app.page(`return JSON.stringify({
    counts: window.__benchCounts, start: window.__benchStart, end: window.__reveriPresenceStats })`));
  const hostCalls = figures.counts ?? {};
  const windowCalls = Object.entries(hostCalls).filter(([name]) => name.startsWith("window.")).reduce((s, [, n]) => s + n, 0);
  const cpuSeconds = (cpuAfter - cpuBefore) / clockTicks;

  console.log(`page idle for ${wall.toFixed(1)} s (${pids.length} processes)${wrapped ? "" : " — bridge not wrapped"}`);
  console.log(`set_hit_regions calls:               ${hostCalls.set_hit_regions ?? 0}`);
  console.log(`hit-region lists sent (reporter):    ${figures.end.hitRegionSends - figures.start.hitRegionSends}`);
  console.log(`display frames computed (reporter):  ${figures.end.hitRegionFrames - figures.start.hitRegionFrames}`);
  console.log(`host window calls by the controller: ${figures.end.windowCalls - figures.start.windowCalls}`);
  console.log(`host window calls by the page:       ${windowCalls}`);
  console.log(`all host commands:                   ${JSON.stringify(hostCalls)}`);
  console.log(`CPU used by the app's processes:     ${cpuSeconds.toFixed(2)} s (${((cpuSeconds / wall) * 100).toFixed(1)} % of one core)`);
} finally {
  await app.stop();
}
