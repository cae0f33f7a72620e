// Start-up and idle cost of the real application beside the bare floor (a
// WebKitGTK window of the same kind, bench_floor), in one headless session.
// Prints figures, never fails on them.
//   scripts/headless node bench/startup/startup.mjs [BUILD_DIR] [RUNS] [IDLE_SECONDS]
// REVERI_BENCH_SETTLE_SECONDS: pause after each start or state change before measuring (5).
//
// First painted frame: from just before the process is spawned to the page's
// first paint as its paint timing records it (performance.timeOrigin + the
// first-contentful-paint entry); the floor's page prints that entry itself, the
// app's is read through the test build's automation channel. Both are on the
// epoch clock Date.now() uses.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { clockTicks, cpuTicks, descendants, processKind, pssParts } from "../processes.mjs";
import { RunningApp, atEnd, tempDir, testableExe, waitFor, waitForFreeInstanceName, x } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";
import { KINDS, against, signed, spread, summary, table, times } from "./figures.mjs";

const buildDir = process.argv[2] ?? new URL("../../build", import.meta.url).pathname;
const runs = Number(process.argv[3] ?? 3);
const idleSeconds = Number(process.argv[4] ?? 20);
const settleSeconds = Number(process.env.REVERI_BENCH_SETTLE_SECONDS ?? 5);
const floorExe = join(buildDir, "bench", "floor", "bench_floor");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = () => sleep(settleSeconds * 1000);
const load = () => loadavg().map((v) => v.toFixed(2)).join(", ");

const PAINT_ENTRY = `const paints = performance.getEntriesByType("paint");
  const paint = paints.find((e) => e.name === "first-contentful-paint") ?? paints[0];
  return paint ? [performance.timeOrigin + paint.startTime, performance.timeOrigin] : null;`;

async function stopApp(app) {
  const pids = descendants(app.child.pid);
  await app.stop();
  await untilGone(pids);
}

// Spawn → first paint, split where the page's load begins (its time origin): before
// it the program and WebKit start, after it the page loads and paints.
const startTimes = (spawnedAt, loadStart, paintedAt) =>
  ({ total: paintedAt - spawnedAt, toLoad: loadStart - spawnedAt, loadToPaint: paintedAt - loadStart });

// A killed program's WebKit processes end a moment after it; a start meanwhile would
// share their data folder and the machine with them, which no user's start does.
async function untilGone(pids) {
  const gone = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
    } catch {
      return true;
    }
  };
  await waitFor("the web view's processes to end", () => pids.every(gone), 30000);
}

// Nothing started here outlives the benchmark, even when it stops half-way.
const endProcess = (child) => {
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
};

// CPU (% of one core, over the window) and PSS (MiB, at its end) of every process under `root`, by kind.
async function idleFigures(root) {
  const before = new Map(descendants(root).map((pid) => [pid, cpuTicks([pid])]));
  const started = performance.now();
  await sleep(idleSeconds * 1000);
  const seconds = (performance.now() - started) / 1000;
  const figures = {};
  const add = (kind, pid) => {
    const f = (figures[kind] ??= { cpu: 0, pss: 0, anon: 0, file: 0, shmem: 0 });
    f.cpu += ((cpuTicks([pid]) - (before.get(pid) ?? 0)) / clockTicks / seconds) * 100;
    const memory = pssParts(pid);
    for (const part of ["pss", "anon", "file", "shmem"]) f[part] += memory[part] / 1024;
  };
  for (const pid of descendants(root)) {
    add(processKind(pid, root), pid);
    add("all", pid);
  }
  return figures;
}

// The pointer crossing the screen back and forth, 20 px every 16 ms, for `seconds`,
// along the row at `y` (through the window): one xdotool process runs the whole path.
function movePointer(seconds, y) {
  const steps = Math.round((seconds * 1000) / 16);
  const path = [];
  for (let i = 0; i < steps; i++) {
    const lap = (i * 20) % 3800;
    path.push("mousemove", String(lap < 1900 ? lap : 3800 - lap), String(y), "sleep", "0.016");
  }
  const child = spawn("xdotool", path, { stdio: "ignore" });
  atEnd(() => endProcess(child));
  return new Promise((resolve) => child.on("exit", resolve));
}

async function idleFiguresWithPointerMoving(root, y) {
  const moving = movePointer(idleSeconds + 1, y);
  const figures = await idleFigures(root);
  await moving;
  return figures;
}

async function startFloor(animated) {
  const spawnedAt = Date.now();
  const child = spawn(floorExe, animated ? ["--animated"] : [], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  child.stderr.on("data", (chunk) => (out += chunk));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  atEnd(() => endProcess(child));
  const [paintedAt, loadStart] = await waitFor("the floor's first paint", () => {
    if (child.exitCode !== null) throw new Error(`bench_floor ended: ${out}`);
    return out.match(/^first-paint ([\d.]+) ([\d.]+)$/m)?.slice(1).map(Number);
  });
  return {
    pid: child.pid,
    firstPaint: startTimes(spawnedAt, loadStart, paintedAt),
    stop: async () => {
      const pids = descendants(child.pid);
      child.kill("SIGKILL");
      await exited;
      await untilGone(pids);
    },
  };
}

// The harness's start, timed from the spawn; the page is asked at most every 200 ms
// so that asking does not weigh on the start it measures.
async function startAppTimed() {
  await waitForFreeInstanceName();
  const socketPath = join(tempDir("reveri-bench-"), "control.sock");
  const spawnedAt = Date.now();
  const child = spawn(testableExe, [], {
    env: { ...process.env, REVERI_TEST_CONTROL: socketPath },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const app = new RunningApp(child, socketPath);
  atEnd(() => endProcess(child));
  await waitFor("the automation channel", () => existsSync(socketPath) || child.exitCode !== null);
  if (child.exitCode !== null) throw new Error(`the app ended at once: ${app.stderr}`);
  const [paintedAt, loadStart] = await waitFor("the app's first paint", () => app.page(PAINT_ENTRY), 30000, 200);
  await waitFor("the page's start-up", async () =>
    (await app.page("return document.documentElement.dataset.started ?? null")) === "true", 30000, 200);
  await waitFor("the main window", () => app.mainWindowId());
  return { app, firstPaint: startTimes(spawnedAt, loadStart, paintedAt) };
}

const firstPaint = {}; // subject → [ms]
const idle = {}; // subject → [figures]
const notes = [];
const record = (into, subject, value) => (into[subject] ??= []).push(value);

const pageState = (app) => app.page(`return {
  pairing: !document.getElementById("pairing").hidden,
  chat: !document.getElementById("speech").hidden,
  asleep: document.getElementById("pet").classList.contains("pet--sleeping") }`);

async function measureApp(app, subject, expected) {
  const state = await pageState(app);
  for (const [key, value] of Object.entries(expected))
    if (state[key] !== value) notes.push(`${subject}: ${key} was ${state[key]} before the window`);
  record(idle, subject, await idleFigures(app.child.pid));
  const after = await pageState(app);
  if (after.asleep !== state.asleep) notes.push(`${subject}: asleep went ${state.asleep} → ${after.asleep} during the window`);
}

console.log(`bench/startup: ${runs} runs, idle windows of ${idleSeconds} s after ${settleSeconds} s of settling`);
console.log(`load average at start: ${load()}`);

const server = await startReferenceServer();

// Unpaired (the fresh session has no token), with both floors between the app's starts.
for (let run = 0; run < runs; run++) {
  for (const animated of [false, true]) {
    const subject = animated ? "floor, animated" : "floor, static";
    const floor = await startFloor(animated);
    record(firstPaint, subject, floor.firstPaint);
    await settle();
    record(idle, subject, await idleFigures(floor.pid));
    if (animated) record(idle, "floor, animated, pointer moving", await idleFiguresWithPointerMoving(floor.pid, 540));
    await floor.stop();
  }
  const { app, firstPaint: started } = await startAppTimed();
  record(firstPaint, "app, unpaired start", started);
  await settle();
  await measureApp(app, "app, unpaired", { pairing: true });
  await stopApp(app);
}

{
  const { app } = await startAppTimed();
  await pairApp(app, server);
  await stopApp(app);
}

// Paired: started as after a login (chat closed), then the chat opened, then put to rest from the menu.
for (let run = 0; run < runs; run++) {
  const { app, firstPaint: started } = await startAppTimed();
  record(firstPaint, "app, paired start", started);
  await settle();
  await measureApp(app, "app, paired, chat closed", { pairing: false, chat: false });
  {
    // Across the character's row, so that the pointer passes over it and off it again.
    const top = (await app.invoke("window.outer_position")).value.y;
    const box = await app.page(`const r = document.getElementById("pet-hitbox").getBoundingClientRect(); return r.top + r.height / 2;`);
    record(idle, "app, paired, pointer moving", await idleFiguresWithPointerMoving(app.child.pid, Math.round(top + box)));
    x("xdotool", "mousemove", "1900", "20");
  }

  await app.page(`document.getElementById("pet-hitbox").click(); return true;`);
  await waitFor("the chat", () => app.page(`return !document.getElementById("speech").hidden`));
  await settle();
  await measureApp(app, "app, paired, chat open", { chat: true });

  await app.page(`document.getElementById("close-speech").click();
    document.querySelector('#context-menu [data-menu="rest"]').click(); return true;`);
  await waitFor("sleep", () => app.page(`return document.getElementById("pet").classList.contains("pet--sleeping")`));
  await settle();
  await measureApp(app, "app, asleep", { chat: false, asleep: true });
  await stopApp(app);
}
await server.stop();

// ---- the report --------------------------------------------------------------------------------

const startPart = (subject, part) => firstPaint[subject].map((t) => t[part]);
const floorStart = summary(startPart("floor, static", "total")).median;
console.log(`\nexec → first painted frame (ms), median (min–max) of ${runs}; split where the page's load begins`);
console.log(table([
  ["subject", "first frame", "×still floor", "exec → page load", "page load → paint"],
  ...Object.keys(firstPaint).map((subject) => [
    subject, spread(startPart(subject, "total"), 0),
    subject.startsWith("floor") ? "" : times(against(summary(startPart(subject, "total")).median, floorStart).ratio),
    spread(startPart(subject, "toLoad"), 0), spread(startPart(subject, "loadToPaint"), 0),
  ]),
]));

const mib = (subject, kind, part) => idle[subject].map((f) => f[kind]?.[part] ?? 0);
console.log(`\nidle over ${idleSeconds} s: CPU in % of one core, PSS in MiB at the window's end; median (min–max) of ${runs}`);
console.log("(file-backed PSS is shared with every process mapping the same libraries, other WebKit programs included: anon is the steadier figure)");
const rows = [["subject", "process", "CPU %", "PSS", "anon", "file", "shmem"]];
for (const subject of Object.keys(idle)) {
  const present = KINDS.filter((kind) => idle[subject].some((f) => f[kind]));
  present.forEach((kind, i) => rows.push([
    i === 0 ? subject : "", kind, spread(mib(subject, kind, "cpu"), 2), spread(mib(subject, kind, "pss"), 1),
    spread(mib(subject, kind, "anon"), 1), spread(mib(subject, kind, "file"), 1), spread(mib(subject, kind, "shmem"), 1),
  ]));
}
console.log(table(rows));

// Awake states against the animated floor (both animate a sprite), asleep against the static one.
// A CPU ratio only where the floor used more than two clock ticks in the window.
const cpuResolution = (2 / clockTicks / idleSeconds) * 100;
console.log(`\nthe app against the floor (medians): difference and ratio`);
const compared = [["state", "floor", "process", "CPU % pts", "CPU ×", "PSS MiB", "PSS ×"]];
for (const subject of Object.keys(idle).filter((s) => s.startsWith("app"))) {
  const floor = subject.endsWith("asleep") ? "floor, static"
    : subject.endsWith("pointer moving") ? "floor, animated, pointer moving" : "floor, animated";
  KINDS.filter((kind) => kind !== "other").forEach((kind, i) => {
    const cpu = against(summary(mib(subject, kind, "cpu")).median, summary(mib(floor, kind, "cpu")).median, { negligible: cpuResolution });
    const pss = against(summary(mib(subject, kind, "pss")).median, summary(mib(floor, kind, "pss")).median);
    compared.push([i === 0 ? subject.replace(/^app, /, "") : "", i === 0 ? floor.replace(/^floor, /, "") : "", kind,
      signed(cpu.difference, 2), times(cpu.ratio), signed(pss.difference, 1), times(pss.ratio)]);
  });
}
console.log(table(compared));

for (const note of notes) console.log(`note: ${note}`);
console.log(`\nload average at end: ${load()}`);
