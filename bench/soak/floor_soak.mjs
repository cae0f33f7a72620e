// The bare animated floor (bench_floor --animated) left running: its web process's anonymous
// memory by part each minute, and the slopes after the warm-up. What a long soak of the app
// is compared with: growth the floor shows too is WebKit's own, not the page's.
//   scripts/headless node bench/soak/floor_soak.mjs [MINUTES]
// Runs with the allocator and engine settings the app gives its web process (FLOOR_BARE=1: without).
import { spawn } from "node:child_process";
import { join } from "node:path";
import { pictureSizes, slopeLine, webMemory } from "../processes.mjs";
import { buildDir } from "../../tests/e2e/harness.mjs";

const minutes = Number(process.argv[2] ?? 20);
const warmupMinutes = Number(process.env.SOAK_WARMUP_MINUTES ?? 3);
// The settings prepareWebProcessEnvironment (web_view.cpp) gives the app's web process: keep them the same.
const appSettings = process.env.FLOOR_BARE
  ? {}
  : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", MALLOC_MMAP_THRESHOLD_: "131072", JSC_largeHeapSize: "1048576", JSC_useJIT: "0" };
const child = spawn(join(buildDir, "bench", "floor", "bench_floor"), ["--animated"], {
  env: { ...appSettings, ...process.env },
  stdio: ["ignore", "ignore", "inherit"],
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const samples = [];
try {
  const started = Date.now();
  for (let minute = 1; minute <= minutes; minute++) {
    await sleep(started + minute * 60000 - Date.now());
    const { parts } = webMemory(child.pid, pictureSizes(join(buildDir, "generated", "art", "assets")));
    const total = Object.values(parts).reduce((s, kib) => s + kib, 0);
    samples.push({ hours: (Date.now() - started) / 3600000, parts, total });
    console.log(`min ${String(minute).padStart(3)}: web anon ${(total / 1024).toFixed(1)} MiB (${Object.entries(parts).map(([p, kib]) => `${p} ${(kib / 1024).toFixed(1)}`).join(" ")})`);
  }
  const settled = samples.filter((s) => s.hours * 60 >= warmupMinutes);
  console.log(`after the warm-up (${settled.length} samples):`);
  console.log(slopeLine("web anon", settled.map((s) => [s.hours, s.total / 1024])));
  for (const part of Object.keys(settled[0]?.parts ?? {})) console.log(slopeLine(`  ${part}`, settled.map((s) => [s.hours, s.parts[part] / 1024])));
} finally {
  child.kill();
}
