// A long run of the real application, paired with the reference server: each
// minute it idles, then is used as a person would (a chat message, a meal, a
// thrown ball, a friend's visit, every panel opened and closed, a window size
// change), and the PSS of every process is sampled. After the warm-up, the
// least-squares slope of each process's PSS is printed in MiB per hour.
// Prints figures, never fails on them.
//   scripts/headless node bench/soak/soak.mjs [MINUTES]
// Each sample also says where the web process's anonymous memory is (webMemory), and the
// end gives each part's slope.
// SOAK_ACTIONS (chat,meal,ball,visit,panels,size) limits what each round does. Waits run inside
// the page (one control script each), so the harness's own scripts stay a few per round.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { descendants, pictureSizes, processKind, pssParts, slopeLine, webMemory } from "../processes.mjs";
import { buildDir, chatReplyShown, chatReplyShownTo, startApp, waitFor, x } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";

const minutes = Number(process.argv[2] ?? 30);
const warmupMinutes = Number(process.env.SOAK_WARMUP_MINUTES ?? 10);
// Shorter rounds (SOAK_ROUND_SECONDS) repeat one action often enough to see its own trend quickly.
const roundMs = Number(process.env.SOAK_ROUND_SECONDS ?? 60) * 1000;
const inputTool = join(buildDir, "tests", "e2e", "x11_input");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pictureBySize = pictureSizes(join(buildDir, "generated", "art", "assets"));
// SOAK_SMAPS_DIR keeps the web process's whole /proc/PID/smaps at each sample, to compare mappings.
const smapsDir = process.env.SOAK_SMAPS_DIR;
// SOAK_FIRST_MESSAGES=N sends N exchanges before the first round (one script): a companion used
// for weeks has a full log, which a soak otherwise spends its first hour filling (50 rounds fill it).
const firstMessages = Number(process.env.SOAK_FIRST_MESSAGES ?? 0);

// PSS and its anonymous part (the process's own; file pages are shared with
// every other WebKit program running) by process kind, in MiB.
function memoryByKind(root) {
  const out = {};
  for (const pid of descendants(root)) {
    const kind = processKind(pid, root);
    const parts = pssParts(pid);
    out[kind] ??= { pss: 0, anon: 0 };
    out[kind].pss += parts.pss / 1024;
    out[kind].anon += parts.anon / 1024;
  }
  return out;
}

// The page's local time mid-afternoon, so the companion never sleeps and always plays.
function afternoonZone() {
  const offset = ((new Date().getUTCHours() - 15 + 36) % 24) - 12;
  return offset === 0 ? "UTC" : `Etc/GMT${offset > 0 ? "+" : "-"}${Math.abs(offset)}`;
}

async function api(server, token, method, path, body) {
  const answer = await fetch(`${server.url}/api/v1${path}`, {
    method,
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

// A friend (another account) whose companion can be sent to ours on demand.
async function makeFriend(server) {
  const device = async (account) =>
    (await api(server, null, "POST", "/pairing/exchange", { code: await server.pairCode(account), device: { name: "soak" } })).token;
  const ours = await device();
  const theirs = await device("tom");
  const { code } = await api(server, ours, "POST", "/friends/code", {});
  const { friend } = await api(server, theirs, "POST", "/friends", { code });
  return () => api(server, theirs, "POST", `/friends/${friend.uuid}/visit`, {});
}

const server = await startReferenceServer({
  // A visit every round: more than a friend's hourly allowance of visits.
  config: { life: { hunger_per_hour: 100, boredom_per_hour: 100 }, limits: { visits_per_friend_per_hour: 100000 } },
  extraArgs: ["--test-clock"],
  // Its night is read in its own zone: UTC, as the clock set below.
  env: { TZ: "UTC" },
});
const clock = (body) => fetch(`${server.url}/test/clock`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
const app = await startApp({ env: { TZ: afternoonZone() } });
const failures = {};
// SOAK_ACTIONS=chat,visit… limits the exercise to those actions (to find which one memory follows).
const chosen = process.env.SOAK_ACTIONS ? new Set(process.env.SOAK_ACTIONS.split(",")) : null;
const attempt = async (what, action) => {
  if (chosen && !chosen.has(what)) return;
  try {
    await action();
  } catch (error) {
    failures[what] = (failures[what] ?? 0) + 1;
    if (failures[what] === 1) {
      console.log(`  (${what} failed once: ${String(error.message).slice(0, 160)})`);
      if (process.env.SOAK_SHOTS_DIR) x("import", "-window", "root", join(process.env.SOAK_SHOTS_DIR, `soak-${what}.png`));
    }
  }
};

try {
  await pairApp(app, server);
  const sendVisit = await makeFriend(server);
  // The server's day starts at the next 14:00 UTC and each round moves it a whole day on: the
  // companion gets hungry (the meal is eaten) and it is never night there (a sleepy companion
  // refuses the ball; a clock moved an hour a round spent ten rounds in twenty-four at night).
  const afternoon = new Date();
  if (afternoon.getUTCHours() >= 14) afternoon.setUTCDate(afternoon.getUTCDate() + 1);
  afternoon.setUTCHours(14, 0, 0, 0);
  await clock({ set: afternoon.toISOString().replace(/\.\d{3}Z$/, "Z") });
  const id = app.mainWindowId();
  const origin = () => {
    const info = x("xwininfo", "-id", id);
    return [Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1])];
  };
  // Where an element's centre is on the screen, from inside the page (null while it is hidden).
  const centreOf = (selector) => `const e = document.querySelector(${JSON.stringify(selector)});
    if (!e || e.hidden || e.disabled) return null; const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2 + 3];`;
  const clickAt = async ([x0, y0]) => {
    const [left, top] = origin();
    x("xdotool", "mousemove", String(left + Math.round(x0)), String(top + Math.round(y0)));
    await waitFor("the pointer over a region", () => Number(x(inputTool, "input-rects", id).trim()) > 0, 5000);
    x("xdotool", "click", "1");
  };
  const keepSmaps = (file) => {
    for (const pid of descendants(app.child.pid))
      if (processKind(pid, app.child.pid) === "web") writeFileSync(file, readFileSync(`/proc/${pid}/smaps`));
  };
  const closePanels = `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));`;

  // Each script the harness runs costs the web process about 0.7 KiB (RunningApp.page): every
  // action is driven in as few as it can, and the round says how many it ran.
  const exercise = async (round) => {
    await attempt("chat", () => app.step("the reply", {
      before: `document.getElementById("pet-hitbox").click(); const input = document.getElementById("chat-input");
        input.value = "Bonjour, tour ${round}"; document.getElementById("chat-form").requestSubmit();`,
      until: chatReplyShown(`Bonjour, tour ${round}`), after: closePanels, timeoutMs: 30000,
    }));
    await attempt("meal", async () => {
      await clock({ advance_seconds: 86400 });
      const food = "#pantry-foods .food:not(:disabled)";
      // The first tile the companion can eat, if any (a full companion eats nothing).
      const at = await app.step("the food tiles", {
        before: `document.getElementById("open-pantry").click();`,
        until: `return document.querySelectorAll("#pantry-foods .food").length > 0`,
        after: `const at = (() => { ${centreOf(food)} })(); return at ?? "none";`,
      });
      if (at !== "none") await clickAt(at);
      await app.page(`${closePanels} return true;`);
    });
    await attempt("ball", async () => {
      // Offered again whenever it is put away (a full companion puts it away by itself).
      let at = await app.step("the ball offered", {
        before: `document.getElementById("open-toys").click();`,
        until: `if (document.getElementById("start-ball-title").textContent === "Lancer la balle") document.getElementById("start-ball").click();
          ${centreOf(".play-ball--ready:not([hidden])")}`,
        timeoutMs: 10000, everyMs: 200,
      });
      // A press can land as the ball bobs off the pointer: try again, as a person would.
      for (let tries = 1; ; tries++) {
        await clickAt(at);
        // Thrown (the ready ball gone), or where it lies now.
        const seen = await app.step("the ball thrown", {
          until: `return document.querySelector(".play-ball--ready") === null ? "thrown" : null`, timeoutMs: 3000,
        }).catch(() => null);
        if (seen === "thrown") break;
        if (tries === 3) throw new Error("the ball was never thrown");
        at = await app.step("the ball", { until: centreOf(".play-ball--ready:not([hidden])") });
      }
      await app.step("the ball back at rest", {
        until: `const f = document.querySelector(".play-ball-flight"); return !f || f.hidden`, after: closePanels, timeoutMs: 15000,
      });
    });
    await attempt("visit", async () => {
      await sendVisit();
      await app.step("the visitor come and gone", {
        before: `let seen = false;`,
        until: `seen ||= document.querySelector(".pet-visitor") !== null; return seen && document.querySelector(".pet-visitor") === null;`,
        timeoutMs: 70000, everyMs: 200,
      });
    });
    await attempt("panels", () => app.page(`for (const panel of ["settings", "conversations", "memories", "friends", "pantry", "toys"]) {
        document.getElementById("open-" + panel).click();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        ${closePanels}
      }
      return true;`));
    await attempt("size", () => {
      const mode = ["large", "standard"][round % 2];
      return app.step(`the ${mode} size`, {
        before: `const s = document.getElementById("window-size"); s.value = "${mode}"; s.dispatchEvent(new Event("change", { bubbles: true }));`,
        until: `return localStorage.getItem("reveri.window.size.v1")?.includes("${mode}") ?? false`, after: closePanels, timeoutMs: 10000,
      });
    });
  };

  if (firstMessages > 0) {
    await app.page(`document.getElementById("pet-hitbox").click();
      const replied = (sent) => { ${chatReplyShownTo("sent")} };
      for (let i = 1; i <= ${firstMessages}; i++) {
        const sent = "Bonjour, message " + i; const input = document.getElementById("chat-input");
        input.value = sent; document.getElementById("chat-form").requestSubmit();
        const deadline = Date.now() + 30000;
        while (!replied(sent)) {
          if (Date.now() > deadline) throw new Error("no reply to " + sent);
          await new Promise((r) => setTimeout(r, 100));
        }
      }
      ${closePanels} return true;`);
    console.log(`${firstMessages} exchanges sent before the first round`);
  }

  const started = Date.now();
  const samples = [];
  const rounds = Math.round((minutes * 60000) / roundMs);
  console.log(`soak: ${minutes} min, warm-up ${warmupMinutes} min, a sample each ${roundMs / 1000} s round (PSS/anonymous MiB)`);
  for (let round = 1; round <= rounds; round++) {
    const roundStart = Date.now();
    const scriptsBefore = app.scriptsRun;
    await exercise(round);
    const scripts = app.scriptsRun - scriptsBefore;
    // The rest of the round idle.
    const left = started + round * roundMs - Date.now();
    if (left > 0) await sleep(left);
    const memory = memoryByKind(app.child.pid);
    const sum = (part) => Object.values(memory).reduce((s, m) => s + m[part], 0);
    // Where the web process's memory is: what a trend follows.
    const { pictures, parts: webParts } = webMemory(app.child.pid, pictureBySize);
    samples.push({ hours: (Date.now() - started) / 3600000, memory, pss: sum("pss"), anon: sum("anon"), webParts });
    const parts = Object.entries(memory).map(([kind, m]) => `${kind} ${m.pss.toFixed(1)}/${m.anon.toFixed(1)}`).join(", ");
    if (smapsDir) keepSmaps(join(smapsDir, `${String(round).padStart(3, "0")}.txt`));
    // How much of the web process is decoded sheets at the sample (WebKit drops unused ones every 30 s).
    const picturesMiB = pictures.reduce((total, p) => total + p.kib, 0) / 1024;
    console.log(`${roundMs === 60000 ? "min" : "round"} ${String(round).padStart(3)}: all ${sum("pss").toFixed(1)}/${sum("anon").toFixed(1)} (${parts}); round ${((Date.now() - roundStart) / 1000).toFixed(0)} s, ${scripts} scripts; web pictures decoded ${picturesMiB.toFixed(1)} MiB (${pictures.map((p) => p.name).join(", ")}); web anon ${Object.entries(webParts).map(([part, kib]) => `${part} ${(kib / 1024).toFixed(1)}`).join(" ")}`);
  }

  const settled = samples.filter((s) => s.hours * 60 >= warmupMinutes);
  console.log(`\nafter the warm-up (${settled.length} samples), PSS and its anonymous part:`);
  for (const kind of new Set(settled.flatMap((s) => Object.keys(s.memory)))) {
    for (const part of ["pss", "anon"]) {
      const points = settled.filter((s) => kind in s.memory).map((s) => [s.hours, s.memory[kind][part]]);
      console.log(slopeLine(`${kind} ${part}`, points));
    }
  }
  console.log("the web process's anonymous memory by part:");
  for (const part of Object.keys(settled[0]?.webParts ?? {}))
    console.log(slopeLine(`  ${part}`, settled.map((s) => [s.hours, s.webParts[part] / 1024])));
  console.log(slopeLine("all pss", settled.map((s) => [s.hours, s.pss])));
  console.log(slopeLine("all anon", settled.map((s) => [s.hours, s.anon])));
  console.log(`actions that failed at least once: ${JSON.stringify(failures)}`);
} finally {
  await app.stop();
  server.stop();
  // SOAK_APP_LOG keeps what the application and its web process wrote to stderr (JSC_logGC=1 and such).
  if (process.env.SOAK_APP_LOG) writeFileSync(process.env.SOAK_APP_LOG, app.stderr);
}
