// Talking to the companion in the real application with WebKit's mock
// microphone (a tone): holding the 🎤 button with the real pointer records,
// the reference server receives the audio and its stand-in recogniser's text
// becomes the user's message; a short tap only shows the hint; a camera is
// refused; without a recogniser, Space records and the server's « not
// available » text is shown; without any microphone (the headless session has
// no sound device), holding 🎤 says so and leaves the button as it was, and
// so does a microphone permission that never comes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { startApp, tempDir, waitFor, x } from "./harness.mjs";
import { pairApp, startReferenceServer } from "./reference_server.mjs";

const shotsDir = process.env.REVERI_E2E_SHOTS ?? "";
const HINT = "Garde le bouton 🎤 appuyé pendant que tu parles, puis lâche-le !";
const HEARD = "bonjour depuis le micro";

// The recogniser keeps every upload with its media type, then "hears" a fixed sentence.
const RECOGNISER = `n=$(ls "$3" | wc -l); cp "$1" "$3/upload-$n"; printf %s "$2" > "$3/upload-$n.mime"; echo "${HEARD}"`;

async function startServer({ transcriber = true } = {}) {
  const uploads = tempDir("reveri-e2e-uploads-");
  const server = await startReferenceServer({
    config: transcriber ? {
      transcription: { command: ["/bin/sh", "-c", RECOGNISER, "sh", "{file}", "{mime}", uploads], timeout_seconds: 30 },
    } : {},
    keepOutput: true,
  });
  const transcriptions = () => server.output().split("\n").filter((line) => line.includes("/api/v1/transcriptions")).length;
  const received = () => readdirSync(uploads).filter((name) => !name.endsWith(".mime")).sort();
  return { ...server, uploads, transcriptions, received };
}

async function screenshot(app, name) {
  if (!shotsDir) return;
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
  x("import", "-window", "root", join(shotsDir, `${name}.png`));
}

// The 🎤 button's centre on the screen.
async function micButtonOnScreen(app) {
  const info = x("xwininfo", "-id", app.mainWindowId());
  const left = Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]);
  const top = Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
  const rect = await app.page(`const r = document.getElementById("mic-button").getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: window.devicePixelRatio }`);
  return { x: Math.round(left + rect.x * rect.scale), y: Math.round(top + rect.y * rect.scale) };
}

// Puts the real pointer on 🎤: the window takes the pointer once the page has reported the
// chat as one of its regions.
async function pointAtMicButton(app) {
  const button = await micButtonOnScreen(app);
  await waitFor("the pointer over the button", async () => {
    x("xdotool", "mousemove", String(button.x), String(button.y + 1), "mousemove", String(button.x), String(button.y));
    return app.page(`return document.getElementById("mic-button").matches(":hover")`);
  }, 20000, 200);
}

const micState = (app) => app.page(`const b = document.getElementById("mic-button");
  return { text: b.textContent, disabled: b.disabled, listening: document.getElementById("app").classList.contains("is-listening"),
    level: Number(getComputedStyle(document.documentElement).getPropertyValue("--mic-level") || 0) }`);

const systemBubbles = (app) => app.page(`return [...document.querySelectorAll("#messages .message--system")]
  .map((m) => m.textContent)`);

const userBubbles = (app) => app.page(`return [...document.querySelectorAll("#messages .message--user .message__text")]
  .map((p) => p.textContent)`);

const probe = (file) => JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries",
  "stream=codec_type,codec_name,sample_rate,channels:format=format_name,duration", "-of", "json", file], { encoding: "utf8" }));

test("voice input through the mock microphone, against the reference server", async (t) => {
  const server = await startServer();
  const app = await startApp({ env: { REVERI_TEST_MOCK_CAPTURE: "1" } });
  t.after(() => app.stop());
  await pairApp(app, server);

  await pointAtMicButton(app);

  // Held for 1.5 s: the meter and the halo follow the tone, then the words arrive as the user's message.
  x("xdotool", "mousedown", "1");
  const pressedAt = Date.now();
  await waitFor("the recording", async () => (await micState(app)).listening);
  // Opening the microphone takes a moment, longer on a busy machine: the 1.5 s are counted
  // from when the recording shows, so that the check on the recorded length holds.
  const recordingAt = Date.now();
  // The mock microphone beeps: the meter rises with each beep.
  const listening = await waitFor("the meter to follow the tone", async () => {
    const state = await micState(app);
    return state.level > 0.3 ? state : null;
  });
  assert.equal(listening.text, "🔴");
  const halo = await app.page(`const h = getComputedStyle(document.getElementById("pet-listen"));
    const m = getComputedStyle(document.getElementById("mic-meter"));
    return { halo: h.visibility, transform: h.transform, meter: m.display }`);
  assert.equal(halo.halo, "visible");
  assert.equal(halo.meter, "flex");
  assert.notEqual(halo.transform, "none");
  await screenshot(app, "voice-1-recording");
  await waitFor("1.5 s of holding", () => Date.now() - pressedAt >= 1500 && Date.now() - recordingAt >= 1500, 5000, 20);
  x("xdotool", "mouseup", "1");

  await waitFor("the transcript as the user's message", async () => (await userBubbles(app)).includes(HEARD), 60000);
  await waitFor("the button idle again", async () => {
    const state = await micState(app);
    return state.text === "🎤" && !state.disabled && !state.listening;
  });
  const [upload] = server.received();
  assert.ok(upload, "the server received a recording");
  const file = join(server.uploads, upload);
  const mime = readFileSync(`${file}.mime`, "utf8");
  const format = probe(file);
  const audio = format.streams.find((s) => s.codec_type === "audio");
  assert.ok(audio, `an audio stream in the ${mime} upload`);
  // The web view's own format: a media recorder's when it has one, else the page's WAV.
  if (mime === "audio/wav") {
    assert.equal(format.format.format_name, "wav");
    assert.deepEqual([audio.codec_name, audio.sample_rate, audio.channels], ["pcm_s16le", "16000", 1]);
  } else {
    assert.match(mime, /^audio\//);
  }
  assert.ok(Number(format.format.duration) >= 1.2, `about 1.5 s recorded, got ${format.format.duration} s`);
  await screenshot(app, "voice-2-sent");

  // A tap: the hint for the user, nothing for the server.
  const before = server.transcriptions();
  const bubbles = (await userBubbles(app)).length;
  // Every text the teaser shows from now on: another teaser (a daily announcement) may follow
  // the hint before the next look.
  await app.page(`const t = document.getElementById("pet-teaser");
    window.__teaserTexts = [];
    new MutationObserver(() => { if (!t.hidden) window.__teaserTexts.push(t.textContent); })
      .observe(t, { attributes: true, childList: true, characterData: true, subtree: true });
    return true;`);
  x("xdotool", "click", "1");
  await waitFor("the hint", () => app.page(`return window.__teaserTexts.includes(${JSON.stringify(HINT)})`));
  await waitFor("the button idle again", async () => (await micState(app)).text === "🎤");
  await screenshot(app, "voice-3-hint");
  assert.equal(server.transcriptions(), before);
  assert.equal(server.received().length, 1);
  assert.equal((await userBubbles(app)).length, bubbles);

  // The microphone only: the mock camera is refused, even to our page. (Documents of other origins
  // never get this far: the window does not show them.)
  const refused = await app.page(`
    const ask = (media) => navigator.mediaDevices.getUserMedia(media)
      .then((stream) => { stream.getTracks().forEach((t) => t.stop()); return "granted"; }, (e) => e.name);
    return { camera: await ask({ video: true }), both: await ask({ audio: true, video: true }) };`);
  assert.deepEqual(refused, { camera: "NotAllowedError", both: "NotAllowedError" });
});

test("push to talk against a server without a recogniser shows its « not available » text", async (t) => {
  const server = await startServer({ transcriber: false });
  const app = await startApp({ env: { REVERI_TEST_MOCK_CAPTURE: "1" } });
  t.after(() => app.stop());
  await pairApp(app, server);
  const id = app.mainWindowId();
  await waitFor("the window focused", () => {
    x("xdotool", "windowfocus", "--sync", String(Number(id)));
    return x("xdotool", "getwindowfocus").trim() === String(Number(id));
  });
  await app.page(`document.getElementById("chat-input").focus(); return true;`);

  x("xdotool", "keydown", "space");
  await waitFor("the recording", async () => (await micState(app)).listening);
  await waitFor("the meter to follow the tone", async () => (await micState(app)).level > 0.05);
  x("xdotool", "keyup", "space");
  const shown = await waitFor("the server's answer", () => app.page(`
    const system = [...document.querySelectorAll("#messages .message--system")].map((m) => m.textContent);
    return system.find((t) => t.startsWith("Transcription impossible")) ?? null;`), 30000);
  assert.equal(shown,
    "Transcription impossible : La transcription vocale n’est pas disponible sur ce serveur : écris ton message à la place.");
  assert.equal(await app.page(`return document.getElementById("chat-input").value`), "", "no space was typed");
  assert.equal(server.transcriptions(), 1);
  await waitFor("the button idle again", async () => (await micState(app)).text === "🎤");
  await screenshot(app, "voice-4-unavailable");
});

const FAILURES = [
  // No mock devices: WebKit sees the session as it is, without any capture device.
  { name: "without a microphone", env: {}, text: "Micro indisponible (aucun micro détecté).", shot: "voice-5-no-microphone" },
  // A microphone whose permission request is never answered: the request never settles.
  { name: "with a permission that never comes", env: { REVERI_TEST_MOCK_CAPTURE: "1", REVERI_TEST_HOLD_CAPTURE: "1" },
    text: "Micro indisponible (le micro ne répond pas).", shot: "voice-6-no-answer" },
];

for (const failure of FAILURES) test(`${failure.name}, holding 🎤 says so and the button stays usable`, async (t) => {
  const server = await startServer();
  const app = await startApp({ env: failure.env });
  t.after(() => app.stop());
  await pairApp(app, server);
  const before = await systemBubbles(app);
  await pointAtMicButton(app);

  for (const round of [1, 2]) {
    x("xdotool", "mousedown", "1");
    // Said while the button is still held, whatever the web view did with the request.
    const said = await waitFor("the microphone's failure", async () => {
      const added = (await systemBubbles(app)).slice(before.length);
      return added.length >= round ? added : null;
    }, 15000);
    assert.deepEqual(said, new Array(round).fill(failure.text));
    assert.deepEqual(await micState(app), { text: "🎤", disabled: false, listening: false, level: 0 });
    x("xdotool", "mouseup", "1");
    if (round === 1) await screenshot(app, failure.shot);
  }
  assert.equal(server.transcriptions(), 0);
});
