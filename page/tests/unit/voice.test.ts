import { describe, expect, it, vi } from "vitest";
import { VoiceInput, type Recorder, type VoiceDeps } from "../../src/conversation/voice-input";
import { LevelMeter, type MeterAudio } from "../../src/conversation/voice-meter";
import {
  WavRecorder, downsample, encodeWav, mediaRecorderCanEncode, type SampleContext,
} from "../../src/conversation/voice-wav";
import {
  BAR_FACTORS, barHeight, haloScale, instantLevel, levelText, smoothedLevel, spaceMayRecord,
} from "../../src/conversation/voice-rules";
import { loadPage } from "./chat-fixture";

const HINT = "Garde le bouton 🎤 appuyé pendant que tu parles, puis lâche-le !";
const IDLE_TITLE = "Maintenez pour parler, relâchez pour envoyer (ou maintenez Espace, champ vide)";

describe("level meter arithmetic", () => {
  it.each([
    ["silence", new Array(128).fill(128), 0],
    // A square wave of amplitude 0.05: RMS 0.05, × 3.4.
    ["quiet voice", Array.from({ length: 128 }, (_, i) => (i % 2 ? 128 + 6.4 : 128 - 6.4)), 0.17],
    // Full-scale: RMS ≈ 1, clamped.
    ["shouting", Array.from({ length: 128 }, (_, i) => (i % 2 ? 255 : 0)), 1],
    ["no samples", [], 0],
  ])("%s gives the level %s", (_name, samples, level) => {
    expect(instantLevel(samples)).toBeCloseTo(level, 5);
  });

  it("keeps three quarters of the previous level and writes three decimals", () => {
    let level = 0;
    const written: string[] = [];
    for (let i = 0; i < 3; i++) {
      level = smoothedLevel(level, 1);
      written.push(levelText(level));
    }
    expect(written).toEqual(["0.250", "0.438", "0.578"]);
    expect(levelText(smoothedLevel(0.5, 0))).toBe("0.375");
  });

  it("sizes the bars and the halo from the level", () => {
    expect(BAR_FACTORS).toEqual([0.45, 0.68, 0.88, 1, 0.88, 0.68, 0.45]);
    expect(barHeight(0, 1)).toBeCloseTo(0.12);
    expect(barHeight(1, 1)).toBeCloseTo(0.96);
    expect(barHeight(0.5, 0.45)).toBeCloseTo(0.12 + 0.5 * 0.45 * 0.84);
    expect(haloScale(0)).toBeCloseTo(0.6);
    expect(haloScale(1)).toBeCloseTo(1.3);
  });
});

function fakeAudio(samples: number[], overrides: Partial<MeterAudio> = {}) {
  const analyser = {
    fftSize: 2048,
    smoothingTimeConstant: 0.8,
    getByteTimeDomainData: (array: Uint8Array) => array.set(samples.slice(0, array.length)),
  };
  const seen = { connected: null as unknown, closed: 0 };
  const audio = {
    analyser,
    seen,
    createAnalyser: () => analyser,
    createMediaStreamSource: () => ({
      connect: (node: unknown): void => {
        seen.connected = node;
      },
    }),
    close: async () => {
      seen.closed++;
    },
    ...overrides,
  };
  return audio;
}

function meterFixture(audio: MeterAudio | null | (() => MeterAudio | null)) {
  const frames = new Map<number, () => void>();
  let next = 0;
  const written: string[] = [];
  const meter = new LevelMeter({
    createAudioContext: typeof audio === "function" ? audio : () => audio,
    requestFrame: (callback) => {
      frames.set(++next, callback);
      return next;
    },
    cancelFrame: (handle) => frames.delete(handle),
    writeLevel: (text) => written.push(text),
  });
  const runFrame = () => {
    const [[handle, callback]] = frames;
    frames.delete(handle);
    callback();
  };
  return { meter, frames, written, runFrame };
}

describe("level meter", () => {
  const stream = {} as MediaStream;

  it("reads 128 samples per frame through a 256-point analyser and smooths them", () => {
    const audio = fakeAudio(Array.from({ length: 256 }, (_, i) => (i % 2 ? 255 : 0)));
    const f = meterFixture(audio);
    f.meter.start(stream);
    expect(audio.analyser.fftSize).toBe(256);
    expect(audio.analyser.smoothingTimeConstant).toBe(0.6);
    expect(audio.seen.connected).toBe(audio.analyser);
    f.runFrame();
    f.runFrame();
    expect(f.written).toEqual(["0", "0.250", "0.438"]);
    expect(f.frames.size).toBe(1);
  });

  it("stopping cancels the frames, closes the audio context and writes 0", () => {
    const audio = fakeAudio(new Array(128).fill(200));
    const f = meterFixture(audio);
    f.meter.start(stream);
    f.runFrame();
    f.meter.stop();
    expect(f.frames.size).toBe(0);
    expect(audio.seen.closed).toBe(1);
    expect(f.meter.level).toBe(0);
    expect(f.written.at(-1)).toBe("0");
  });

  it.each([
    ["no audio context", () => null],
    ["a context that cannot be created", () => {
      throw new Error("NotSupportedError");
    }],
    ["an analyser that fails", () => fakeAudio([], { createAnalyser: () => { throw new Error("boom"); } })],
  ])("with %s there is no meter and nothing throws", (_name, create) => {
    const f = meterFixture(create as () => MeterAudio | null);
    expect(() => f.meter.start(stream)).not.toThrow();
    expect(f.frames.size).toBe(0);
    expect(() => f.meter.stop()).not.toThrow();
  });
});

/** How a fake recorder's start goes: at once, never, or with an error event (carrying a cause or not). */
type RecorderStart = "starts" | "never starts" | { error?: unknown };

class FakeRecorder implements Recorder {
  state: Recorder["state"] = "inactive";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstart: (() => void) | null = null;
  onerror: ((event: { error?: unknown }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(readonly mimeType: string, private readonly data: Blob[], private readonly starting: RecorderStart = "starts") {}
  start() {
    this.state = "recording";
    const starting = this.starting;
    if (starting === "starts") queueMicrotask(() => this.onstart?.());
    else if (starting !== "never starts") {
      // A media recorder that fails reports it, then stops.
      queueMicrotask(() => {
        this.onerror?.(starting);
        this.stop();
      });
    }
  }
  stop() {
    if (this.state !== "recording") return;
    this.state = "inactive";
    for (const data of this.data) this.ondataavailable?.({ data });
    this.onstop?.();
  }
}

function voiceFixture(options: {
  mime?: string; data?: Blob[]; devices?: VoiceDeps["mediaDevices"]; recorderStart?: RecorderStart;
} = {}) {
  loadPage();
  let now = 10_000;
  const timers: Array<{ due: number; callback: () => void }> = [];
  const tracks = [{ stop: vi.fn() }];
  const stream = { getTracks: () => tracks } as unknown as MediaStream;
  let grant: (value: MediaStream) => void = () => undefined;
  let refuse: (error: unknown) => void = () => undefined;
  const gate = { held: false };
  const getUserMedia = vi.fn(() =>
    gate.held
      ? new Promise<MediaStream>((resolve, reject) => {
          grant = resolve;
          refuse = reject;
        })
      : Promise.resolve(stream),
  );
  const recorders: FakeRecorder[] = [];
  const api = vi.fn(async (_method: "POST", _path: string, _body: unknown): Promise<unknown> => ({ text: "bonjour" }));
  const sendMessage = vi.fn(async (_text: string, _options: { spoken: boolean }) => undefined);
  const system: string[] = [];
  const deps: VoiceDeps = {
    document,
    mediaDevices: options.devices ?? (() => ({ getUserMedia }) as unknown as MediaDevices),
    createRecorder: () => {
      const recorder = new FakeRecorder(
        options.mime ?? "audio/webm;codecs=opus", options.data ?? [new Blob(["voix"])], options.recorderStart,
      );
      recorders.push(recorder);
      return recorder;
    },
    meter: { start: vi.fn(), stop: vi.fn() },
    api,
    sendMessage,
    say: vi.fn(),
    addSystemMessage: (text) => system.push(text),
    showPairing: vi.fn(),
    preferences: () => prefs,
    session: { pairedMode: true },
    readAsDataUrl: async (blob) => `data:${blob.type};base64,${btoa(await blob.text())}`,
    now: () => now,
    later: (callback, ms) => {
      const timer = { due: now + ms, callback };
      timers.push(timer);
      return () => {
        const at = timers.indexOf(timer);
        if (at >= 0) timers.splice(at, 1);
      };
    },
  };
  const prefs: { pushToTalk?: boolean } = { pushToTalk: true };
  const voice = new VoiceInput(deps);
  const button = document.getElementById("mic-button") as HTMLButtonElement;
  const app = document.getElementById("app") as HTMLElement;
  const look = () => ({
    text: button.textContent,
    title: button.title,
    disabled: button.disabled,
    recording: button.classList.contains("is-recording"),
    listening: app.classList.contains("is-listening"),
  });
  return {
    voice, deps, api, sendMessage, system, tracks, recorders, prefs, gate, getUserMedia, look,
    grant: () => grant(stream),
    refuse: (error: unknown) => refuse(error),
    /** Moves the clock on, running the timers that fall due. */
    advance: (ms: number) => {
      now += ms;
      for (const timer of timers.filter((t) => t.due <= now)) {
        timers.splice(timers.indexOf(timer), 1);
        timer.callback();
      }
    },
    input: () => document.getElementById("chat-input") as HTMLInputElement,
  };
}

/** Waits until the recording's end has run its course (the button is idle again). */
const settle = (f: { voice: VoiceInput }) => vi.waitFor(() => expect(f.voice.state).toBe("idle"));

function key(type: "keydown" | "keyup", init: KeyboardEventInit = {}) {
  return new KeyboardEvent(type, { code: "Space", key: " ", cancelable: true, ...init });
}

describe("microphone button states", () => {
  it("goes idle → recording → transcribing → idle and sends the transcript as spoken", async () => {
    const f = voiceFixture();
    let during: ReturnType<typeof f.look> | null = null;
    f.api.mockImplementation(async () => {
      during = f.look();
      return { text: "  bonjour Didi  " };
    });
    expect(f.look()).toEqual({ text: "🎤", title: IDLE_TITLE, disabled: false, recording: false, listening: false });
    await f.voice.press();
    expect(f.look()).toEqual({
      text: "🔴", title: "Je t’écoute… relâche pour envoyer", disabled: false, recording: true, listening: true,
    });
    expect(f.deps.meter.start).toHaveBeenCalledTimes(1);
    f.advance(1500);
    f.voice.release();
    await settle(f);
    expect(during).toEqual({ text: "…", title: "Transcription…", disabled: true, recording: false, listening: false });
    expect(f.api).toHaveBeenCalledWith("POST", "/api/v1/transcriptions", {
      audio: btoa("voix"),
      mime: "audio/webm;codecs=opus",
    });
    expect(f.sendMessage).toHaveBeenCalledWith("bonjour Didi", { spoken: true });
    expect(f.deps.meter.stop).toHaveBeenCalled();
    expect(f.tracks[0].stop).toHaveBeenCalled();
    expect(f.look().text).toBe("🎤");
    expect(f.look().disabled).toBe(false);
  });

  it("names the media type audio/webm when the recorder gives none", async () => {
    const f = voiceFixture({ mime: "" });
    await f.voice.press();
    f.advance(800);
    f.voice.release();
    await settle(f);
    expect(f.api.mock.calls[0][2]).toMatchObject({ mime: "audio/webm" });
  });

  it("an empty recording goes straight back to idle and sends nothing", async () => {
    const f = voiceFixture({ data: [new Blob([])] });
    await f.voice.press();
    f.advance(900);
    f.voice.release();
    await settle(f);
    expect(f.api).not.toHaveBeenCalled();
    expect(f.look().text).toBe("🎤");
    expect(f.system).toEqual([]);
  });

  it.each([
    ["a transcript of spaces", async () => ({ text: "   " }), "Je n’ai rien entendu — parle un peu plus près du micro et réessaie."],
    ["an answer without text", async () => ({}), "Je n’ai rien entendu — parle un peu plus près du micro et réessaie."],
    ["the server's refusal", async () => {
      throw "La transcription vocale n’est pas disponible sur ce serveur : écris ton message à la place.";
    }, "Transcription impossible : La transcription vocale n’est pas disponible sur ce serveur : écris ton message à la place."],
    ["no connection", async () => {
      throw "OFFLINE";
    }, "Transcription impossible : Impossible de joindre Reveri. Vérifiez votre connexion internet (et l’adresse du serveur dans les paramètres), puis réessayez."],
  ])("%s gives a system bubble and no message", async (_name, answer, text) => {
    const f = voiceFixture();
    f.api.mockImplementation(answer);
    await f.voice.press();
    f.advance(1000);
    f.voice.release();
    await settle(f);
    expect(f.system).toEqual([text]);
    expect(f.sendMessage).not.toHaveBeenCalled();
    expect(f.look().text).toBe("🎤");
    expect(f.look().disabled).toBe(false);
  });

  it("a lost device token returns to the pairing screen without a bubble", async () => {
    const f = voiceFixture();
    f.api.mockRejectedValue("UNAUTHENTICATED");
    await f.voice.press();
    f.advance(1000);
    f.voice.release();
    await settle(f);
    expect(f.deps.showPairing).toHaveBeenCalledTimes(1);
    expect(f.system).toEqual([]);
  });

  it("a recording that cannot be read names the cause", async () => {
    const f = voiceFixture();
    f.deps.readAsDataUrl = async () => {
      throw new Error("");
    };
    await f.voice.press();
    f.advance(1000);
    f.voice.release();
    await settle(f);
    expect(f.system).toEqual(["Transcription impossible : Lecture audio impossible."]);
    expect(f.api).not.toHaveBeenCalled();
  });

  it.each([
    ["NotAllowedError", "Micro indisponible (accès refusé"],
    ["NotFoundError", "Micro indisponible (aucun micro détecté)."],
    ["NotReadableError", "Micro indisponible (micro déjà utilisé par une autre application)."],
    // WebKit's answer to a plain audio request on a computer without any capture device.
    ["OverconstrainedError", "Micro indisponible (aucun micro détecté)."],
  ])("a refused microphone (%s) stays idle with the cause", async (name, text) => {
    const f = voiceFixture();
    f.getUserMedia.mockRejectedValueOnce(new DOMException("no", name));
    await f.voice.press();
    expect(f.system).toHaveLength(1);
    expect(f.system[0].startsWith(text)).toBe(true);
    expect(f.look().text).toBe("🎤");
    expect(f.look().listening).toBe(false);
    expect(f.recorders).toHaveLength(0);
  });

  it("without media devices it says the audio API is missing", async () => {
    const f = voiceFixture({ devices: () => undefined });
    expect(await f.voice.startRecording()).toBe(false);
    expect(f.system).toEqual(["Micro indisponible : l’API audio n’est pas accessible dans cette fenêtre."]);
  });

  it("a recorder that cannot start releases the microphone", async () => {
    const f = voiceFixture();
    f.deps.createRecorder = () => {
      throw new DOMException("no format", "NotSupportedError");
    };
    expect(await f.voice.startRecording()).toBe(false);
    expect(f.tracks[0].stop).toHaveBeenCalled();
    expect(f.system).toEqual(["Micro indisponible (NotSupportedError : no format)."]);
  });
});

describe("a microphone that does not open", () => {
  const DEADLINE_MS = 5000;
  type Fixture = ReturnType<typeof voiceFixture>;
  const cases: Array<{
    name: string;
    recorderStart?: RecorderStart;
    /** Set for what never answers: the moment the opening hangs there. */
    hangsOnce?: (f: Fixture) => boolean;
    text: string;
  }> = [
    {
      name: "a request nobody answers (no device, no permission)",
      hangsOnce: (f) => f.getUserMedia.mock.calls.length === 1,
      text: "Micro indisponible (le micro ne répond pas).",
    },
    {
      name: "a recorder that never starts",
      recorderStart: "never starts",
      hangsOnce: (f) => f.recorders.length === 1,
      text: "Micro indisponible (le micro ne répond pas).",
    },
    {
      name: "a recorder that fails with a cause",
      recorderStart: { error: new DOMException("busy", "NotReadableError") },
      text: "Micro indisponible (micro déjà utilisé par une autre application).",
    },
    {
      name: "a recorder that fails without one",
      recorderStart: {},
      text: "Micro indisponible (l’enregistrement ne démarre pas).",
    },
  ];

  it.each(cases)("$name ends with « Micro indisponible », the button usable again", async (c) => {
    const f = voiceFixture({ recorderStart: c.recorderStart });
    f.gate.held = c.recorderStart === undefined;
    const pressing = f.voice.press();
    if (c.hangsOnce) {
      await vi.waitFor(() => expect(c.hangsOnce?.(f)).toBe(true));
      f.advance(DEADLINE_MS - 1);
      await Promise.resolve();
      expect(f.system).toEqual([]);
      f.advance(1);
    }
    await pressing;
    expect(f.system).toEqual([c.text]);
    expect(f.look()).toEqual({ text: "🎤", title: IDLE_TITLE, disabled: false, recording: false, listening: false });
    expect(f.deps.meter.start).not.toHaveBeenCalled();
    for (const recorder of f.recorders) expect(recorder.state).toBe("inactive");
    if (f.recorders.length > 0) expect(f.tracks[0].stop).toHaveBeenCalled();
    f.advance(1000);
    f.voice.release();
    await Promise.resolve();
    expect(f.api).not.toHaveBeenCalled();
    // Nothing is left holding the way in: the next press asks again.
    f.gate.held = false;
    void f.voice.press();
    expect(f.getUserMedia).toHaveBeenCalledTimes(2);
  });

  it("a microphone that opens after the deadline is closed again at once", async () => {
    const f = voiceFixture();
    f.gate.held = true;
    const pressing = f.voice.press();
    f.advance(DEADLINE_MS);
    await pressing;
    expect(f.system).toEqual(["Micro indisponible (le micro ne répond pas)."]);
    f.grant();
    await vi.waitFor(() => expect(f.tracks[0].stop).toHaveBeenCalled());
    expect(f.recorders).toHaveLength(0);
    expect(f.voice.state).toBe("idle");
  });

  it("the deadline is for opening only: a long recording is sent whole", async () => {
    const f = voiceFixture();
    await f.voice.press();
    f.advance(3 * DEADLINE_MS);
    expect(f.look().text).toBe("🔴");
    f.voice.release();
    await settle(f);
    expect(f.system).toEqual([]);
    expect(f.sendMessage).toHaveBeenCalledWith("bonjour", { spoken: true });
  });
});

describe("the 400 ms rule", () => {
  it.each([
    [399, false],
    [400, true],
  ])("a button held %i ms is sent: %s", async (held, sent) => {
    const f = voiceFixture();
    await f.voice.press();
    f.advance(held);
    f.voice.release();
    await settle(f);
    expect(f.api).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(f.deps.say).toHaveBeenCalledTimes(sent ? 0 : 1);
    if (!sent) expect(f.deps.say).toHaveBeenCalledWith(HINT, 4000);
    expect(f.look().text).toBe("🎤");
  });

  it("a release before the microphone opened ends the recording as soon as it starts", async () => {
    const f = voiceFixture();
    f.gate.held = true;
    const pressing = f.voice.press();
    f.advance(200);
    f.voice.release();
    f.grant();
    await pressing;
    await settle(f);
    expect(f.recorders[0].state).toBe("inactive");
    expect(f.deps.say).toHaveBeenCalledWith(HINT, 4000);
    expect(f.api).not.toHaveBeenCalled();
  });

  it("a permission answered slowly still sends a long press", async () => {
    const f = voiceFixture();
    f.gate.held = true;
    const pressing = f.voice.press();
    f.advance(2000);
    f.voice.release();
    f.grant();
    await pressing;
    await settle(f);
    expect(f.api).toHaveBeenCalledTimes(1);
  });

  it("a second press while held, or on the disabled button, does nothing", async () => {
    const f = voiceFixture();
    await f.voice.press();
    await f.voice.press();
    expect(f.getUserMedia).toHaveBeenCalledTimes(1);
    f.advance(1000);
    f.voice.release();
    f.voice.setMicState("transcribing");
    await f.voice.press();
    expect(f.getUserMedia).toHaveBeenCalledTimes(1);
  });
});

describe("push to talk on Space", () => {
  const focusCases: Array<[string, (input: HTMLInputElement) => Element | null, string, boolean]> = [
    ["nothing focused", () => null, "", true],
    ["the empty chat field", (input) => input, "", true],
    ["the chat field holding spaces only", (input) => input, "   ", true],
    ["the chat field with text", (input) => input, "salut", false],
    ["a button", () => document.getElementById("open-settings"), "", true],
    ["a select", () => document.getElementById("behavior-profile"), "", true],
    ["the memory text area", () => document.getElementById("memory-input"), "", false],
    ["the server address field", () => document.getElementById("settings-api-url"), "", false],
    ["a checkbox", () => document.getElementById("push-to-talk"), "", false],
  ];

  it.each(focusCases)("focus on %s → records: %s", (_name, focus, value, records) => {
    loadPage();
    const chatInput = document.getElementById("chat-input") as HTMLInputElement;
    chatInput.value = value;
    expect(spaceMayRecord({ pushToTalk: true, pairedMode: true, focused: focus(chatInput), chatInput })).toBe(records);
  });

  it.each([
    [false, true, false],
    [undefined, true, true],
    [true, false, false],
  ])("pushToTalk %s, paired %s → records: %s", (pushToTalk, pairedMode, records) => {
    loadPage();
    const chatInput = document.getElementById("chat-input") as HTMLInputElement;
    expect(spaceMayRecord({ pushToTalk, pairedMode, focused: null, chatInput })).toBe(records);
  });

  it("records while held (no space typed, not even by the key's auto-repeat) and sends even a short press", async () => {
    const f = voiceFixture();
    const down = key("keydown");
    await f.voice.spaceDown(down);
    expect(down.defaultPrevented).toBe(true);
    expect(f.look().listening).toBe(true);
    const repeat = key("keydown", { repeat: true });
    await f.voice.spaceDown(repeat);
    expect(repeat.defaultPrevented).toBe(true);
    expect(f.getUserMedia).toHaveBeenCalledTimes(1);
    f.advance(100);
    const up = key("keyup");
    f.voice.spaceUp(up);
    expect(up.defaultPrevented).toBe(true);
    await settle(f);
    expect(f.deps.say).not.toHaveBeenCalled();
    expect(f.sendMessage).toHaveBeenCalledWith("bonjour", { spoken: true });
  });

  it("leaves Space alone when the chat field holds text, and other keys always", async () => {
    const f = voiceFixture();
    f.input().value = "on se voit";
    f.input().focus();
    const down = key("keydown");
    await f.voice.spaceDown(down);
    expect(down.defaultPrevented).toBe(false);
    f.input().value = "";
    const enter = new KeyboardEvent("keydown", { code: "Enter", key: "Enter", cancelable: true });
    await f.voice.spaceDown(enter);
    expect(f.getUserMedia).not.toHaveBeenCalled();
  });

  it("switching to another window ends the recording and sends it", async () => {
    const f = voiceFixture();
    await f.voice.spaceDown(key("keydown"));
    f.voice.windowBlurred();
    await settle(f);
    expect(f.api).toHaveBeenCalledTimes(1);
    // The key-up that arrives later changes nothing.
    const up = key("keyup");
    f.voice.spaceUp(up);
    expect(up.defaultPrevented).toBe(false);
  });

  it("Space released while the microphone opens stops the recording once it starts", async () => {
    const f = voiceFixture();
    f.gate.held = true;
    const down = f.voice.spaceDown(key("keydown"));
    f.voice.spaceUp(key("keyup"));
    f.grant();
    await down;
    await settle(f);
    expect(f.recorders[0].state).toBe("inactive");
    expect(f.api).toHaveBeenCalledTimes(1);
  });

  it("is wired to the window: keys, blur, and the button's pointer", async () => {
    const f = voiceFixture();
    f.voice.wire(window);
    window.dispatchEvent(key("keydown"));
    await vi.waitFor(() => expect(f.look().listening).toBe(true));
    window.dispatchEvent(new Event("blur"));
    await vi.waitFor(() => expect(f.api).toHaveBeenCalledTimes(1));
    const button = document.getElementById("mic-button") as HTMLButtonElement;
    const menu = new Event("contextmenu", { cancelable: true });
    button.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
  });
});

describe("one recording at a time", () => {
  it.each([
    ["Space held, then 🎤 pressed", false],
    ["Space held while the microphone opens, then 🎤 pressed", true],
  ])("%s: one recorder, the microphone closed and the recording sent once", async (_, slow) => {
    const f = voiceFixture();
    f.gate.held = slow;
    const down = f.voice.spaceDown(key("keydown"));
    const press = f.voice.press();
    if (slow) f.grant();
    await Promise.all([down, press]);
    expect(f.getUserMedia).toHaveBeenCalledTimes(1);
    f.voice.release();
    f.voice.spaceUp(key("keyup"));
    await settle(f);
    expect(f.recorders.map((r) => r.state)).toEqual(["inactive"]);
    expect(f.sendMessage).toHaveBeenCalledTimes(1);
  });

  it("a voice message still being sent does not reset the button in the middle of the next recording", async () => {
    const f = voiceFixture();
    let delivered: () => void = () => undefined;
    f.sendMessage.mockImplementationOnce(() => new Promise<undefined>((resolve) => (delivered = () => resolve(undefined))));
    await f.voice.press();
    f.advance(1000);
    f.voice.release();
    await vi.waitFor(() => expect(f.sendMessage).toHaveBeenCalledTimes(1));
    await f.voice.press();
    delivered();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(f.look()).toMatchObject({ text: "🔴", recording: true, listening: true });
    f.advance(1000);
    f.voice.release();
    await vi.waitFor(() => expect(f.sendMessage).toHaveBeenCalledTimes(2));
    await settle(f);
  });
});

describe("the recording's end", () => {
  it("skips empty chunks and types the blob with the recorder's media type", async () => {
    const f = voiceFixture({ mime: "audio/ogg;codecs=opus", data: [new Blob(["ab"]), new Blob([]), new Blob(["cd"])] });
    await f.voice.press();
    f.advance(700);
    f.voice.release();
    await settle(f);
    expect(f.api.mock.calls[0][2]).toEqual({ audio: btoa("abcd"), mime: "audio/ogg;codecs=opus" });
  });
});

describe("WAV recorder (web views without a media recorder)", () => {
  it.each([
    ["no media recorder", undefined, false],
    ["one that encodes no audio format (WebKitGTK without a transcoder)", { isTypeSupported: () => false }, false],
    ["one that encodes WebM", { isTypeSupported: (t: string) => t === "audio/webm" }, true],
    ["one that encodes MP4 only", { isTypeSupported: (t: string) => t === "audio/mp4" }, true],
    ["one that cannot be asked", {}, true],
  ])("with %s the media recorder is used: %s", (_name, recorder, used) => {
    expect(mediaRecorderCanEncode(recorder)).toBe(used);
  });

  it("writes a 16-bit mono PCM RIFF file with clamped samples", () => {
    const bytes = encodeWav(new Float32Array([0, 1, -1, 2, -0.5]), 16000);
    const view = new DataView(bytes.buffer);
    const text = (at: number) => String.fromCharCode(...bytes.slice(at, at + 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(view.getUint32(4, true)).toBe(bytes.length - 8);
    expect(view.getUint16(20, true)).toBe(1);
    expect(view.getUint16(22, true)).toBe(1);
    expect(view.getUint32(24, true)).toBe(16000);
    expect(view.getUint32(28, true)).toBe(32000);
    expect(view.getUint16(34, true)).toBe(16);
    expect(view.getUint32(40, true)).toBe(10);
    expect([0, 1, 2, 3, 4].map((i) => view.getInt16(44 + i * 2, true))).toEqual([0, 32767, -32768, 32767, -16384]);
  });

  it("averages 48 kHz down to 16 kHz and leaves lower rates alone", () => {
    expect([...downsample(new Float32Array([0.3, 0.6, 0.9, -0.3, -0.6, -0.9, 1]), 48000, 16000)].map((v) => +v.toFixed(3)))
      .toEqual([0.6, -0.6]);
    const low = new Float32Array([0.1, 0.2]);
    expect(downsample(low, 8000, 16000)).toBe(low);
  });

  function fakeContext(sampleRate: number) {
    const seen = { closed: 0, connectedToOutput: false };
    const processor = {
      onaudioprocess: null as ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null,
      connect: (node: unknown) => (seen.connectedToOutput = node === "speakers"),
      disconnect: vi.fn(),
    };
    const context: SampleContext = {
      sampleRate,
      destination: "speakers",
      createMediaStreamSource: () => ({ connect: () => undefined, disconnect: vi.fn() }),
      createScriptProcessor: () => processor,
      close: async () => {
        seen.closed++;
      },
    };
    const feed = (samples: number[]) =>
      processor.onaudioprocess?.({ inputBuffer: { getChannelData: () => new Float32Array(samples) } });
    return { context, seen, feed };
  }

  it("hands over one WAV blob, then stops, and closes its audio graph", async () => {
    const f = fakeContext(32000);
    const recorder = new WavRecorder({} as MediaStream, () => f.context);
    const delivered: Blob[] = [];
    const order: string[] = [];
    recorder.ondataavailable = ({ data }) => {
      delivered.push(data);
      order.push("data");
    };
    recorder.onstop = () => order.push("stop");
    recorder.start();
    expect(recorder.state).toBe("recording");
    expect(f.seen.connectedToOutput).toBe(true);
    f.feed([0.5, 0.5, 0.5, 0.5]);
    f.feed([-0.5, -0.5]);
    recorder.stop();
    f.feed([1, 1]);
    expect(order).toEqual(["data", "stop"]);
    expect(recorder.state).toBe("inactive");
    expect(f.seen.closed).toBe(1);
    const [blob] = delivered;
    expect(blob.type).toBe("audio/wav");
    const view = new DataView(await blob.arrayBuffer());
    expect(view.getUint32(24, true)).toBe(16000);
    expect(view.getUint32(40, true)).toBe(3 * 2);
  });

  it("says it started once samples flow, not before", () => {
    const f = fakeContext(16000);
    const recorder = new WavRecorder({} as MediaStream, () => f.context);
    const started = vi.fn();
    recorder.onstart = started;
    recorder.start();
    expect(started).not.toHaveBeenCalled();
    f.feed([0.1]);
    f.feed([0.2]);
    expect(started).toHaveBeenCalledTimes(1);
  });

  it("a recording that caught no sample gives an empty blob", () => {
    const f = fakeContext(48000);
    const recorder = new WavRecorder({} as MediaStream, () => f.context);
    let size = -1;
    recorder.ondataavailable = ({ data }) => (size = data.size);
    recorder.start();
    recorder.stop();
    expect(size).toBe(0);
  });
});
