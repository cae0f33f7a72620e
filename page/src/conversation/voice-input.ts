// Talking instead of typing: hold the microphone button (or Space with the
// chat field empty), speak, release; the recording is transcribed by the
// server and sent as a spoken chat message.
import { errorMessage, isUnauthenticated } from "../shell/errors";
import type { LevelMeter } from "./voice-meter";
import {
  MIC_LOOKS, MIC_OPEN_TIMEOUT_MS, MicrophoneNoAnswer, RecorderFailed, SHORT_PRESS_HINT, SHORT_PRESS_HINT_MS,
  isSpaceKey, microphoneUnavailable, releasedTooSoon, spaceMayRecord, type MicState,
} from "./voice-rules";

export const NO_AUDIO_API = "Micro indisponible : l’API audio n’est pas accessible dans cette fenêtre.";
export const NOTHING_HEARD = "Je n’ai rien entendu — parle un peu plus près du micro et réessaie.";
export const READ_FAILED = "Lecture audio impossible.";
export const DEFAULT_MIME = "audio/webm";

/** The part of the web view's media recorder the voice input uses. */
export interface Recorder {
  readonly state: "inactive" | "recording" | "paused";
  readonly mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  /** Recording really began (a media recorder says so after `start()` returns). */
  onstart: (() => void) | null;
  /** A failure, the media recorder's carrying the cause in `error`. */
  onerror: ((event: { error?: unknown }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
}

export interface VoiceDeps {
  document: Document;
  /** The web view's media devices, or undefined where capture is not offered. */
  mediaDevices(): Pick<MediaDevices, "getUserMedia"> | undefined;
  createRecorder(stream: MediaStream): Recorder;
  meter: Pick<LevelMeter, "start" | "stop">;
  api(method: "POST", path: string, body: unknown): Promise<unknown>;
  sendMessage(text: string, options: { spoken: boolean }): Promise<void>;
  say(text: string, ms: number): void;
  addSystemMessage(text: string): void;
  showPairing(): void;
  preferences(): { pushToTalk?: boolean };
  session: { pairedMode: boolean };
  /** The blob as a data address (data:…;base64,…). */
  readAsDataUrl(blob: Blob): Promise<string>;
  now(): number;
  /** Runs `callback` after `ms`; the answer cancels it. */
  later(callback: () => void, ms: number): () => void;
}

function byId<T extends HTMLElement>(doc: Document, id: string): T {
  const element = doc.getElementById(id);
  if (!element) throw new Error(`Élément introuvable : ${id}`);
  return element as T;
}

export class VoiceInput {
  state: MicState = "idle";
  private recorder: Recorder | null = null;
  private chunks: Blob[] = [];
  private sendAfterStop = false;
  private buttonHeld = false;
  private pressedAt = 0;
  private tooShort = false;
  private spaceHeld = false;
  // One recording at a time, from the moment the microphone is asked for.
  private opening = false;
  // Counts recordings: the end of one may only reset the button while no later one has begun.
  private serial = 0;

  constructor(private readonly deps: VoiceDeps) {}

  private get button(): HTMLButtonElement {
    return byId<HTMLButtonElement>(this.deps.document, "mic-button");
  }

  get recording(): boolean {
    return this.recorder?.state === "recording";
  }

  /** A recording is being opened or runs: the other way in (button or Space) waits for its end. */
  private get busy(): boolean {
    return this.opening || this.recorder !== null;
  }

  setMicState(state: MicState): void {
    this.state = state;
    const look = MIC_LOOKS[state];
    const button = this.button;
    button.textContent = look.text;
    button.title = look.title;
    button.disabled = look.disabled;
    button.classList.toggle("is-recording", state === "recording");
    byId(this.deps.document, "app").classList.toggle("is-listening", look.listening);
  }

  async startRecording(): Promise<boolean> {
    const devices = this.deps.mediaDevices();
    if (!devices || typeof devices.getUserMedia !== "function") {
      this.deps.addSystemMessage(NO_AUDIO_API);
      return false;
    }
    let stream: MediaStream | null = null;
    let recorder: Recorder | null = null;
    this.opening = true;
    this.serial++;
    // One deadline for the whole opening: a request that never settles would otherwise
    // leave the button silent and the other way in (Space) blocked for good.
    let gaveUp = false;
    let cancelDeadline = (): void => undefined;
    const deadline = new Promise<never>((_, reject) => {
      cancelDeadline = this.deps.later(() => {
        gaveUp = true;
        reject(new MicrophoneNoAnswer());
      }, MIC_OPEN_TIMEOUT_MS);
    });
    try {
      const asked = devices.getUserMedia({ audio: true, video: false });
      // A microphone that opens after we gave up is closed again at once.
      asked.then((late) => {
        if (gaveUp) stopTracks(late);
      }, () => undefined);
      stream = await Promise.race([asked, deadline]);
      const opened = stream;
      this.chunks = [];
      const starting = this.deps.createRecorder(stream);
      recorder = starting;
      const started = new Promise<void>((resolve, reject) => {
        starting.onstart = () => resolve();
        starting.onerror = (event) => reject(event?.error ?? new RecorderFailed());
      });
      starting.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) this.chunks.push(event.data);
      };
      starting.start();
      await Promise.race([started, deadline]);
      starting.onstop = () => {
        this.deps.meter.stop();
        stopTracks(opened);
        const blob = new Blob(this.chunks, { type: starting.mimeType });
        this.chunks = [];
        void this.transcribeAndSend(blob);
      };
      this.recorder = starting;
      this.setMicState("recording");
      this.deps.meter.start(opened);
      return true;
    } catch (error) {
      // A recorder that could not start must not keep the microphone open.
      if (recorder) abandon(recorder);
      if (stream) stopTracks(stream);
      this.setMicState("idle");
      this.deps.addSystemMessage(microphoneUnavailable(error));
      return false;
    } finally {
      cancelDeadline();
      this.opening = false;
    }
  }

  /** Ends a button recording; one released too soon is discarded. */
  stopRecording(): void {
    if (!this.recording) return;
    if (releasedTooSoon(this.pressedAt, this.deps.now())) {
      this.tooShort = true;
      this.deps.say(SHORT_PRESS_HINT, SHORT_PRESS_HINT_MS);
    }
    this.recorder?.stop();
  }

  async transcribeAndSend(blob: Blob): Promise<void> {
    this.recorder = null;
    const serial = this.serial;
    const send = this.sendAfterStop;
    this.sendAfterStop = false;
    if (!send || blob.size === 0 || this.tooShort) {
      this.tooShort = false;
      this.setMicState("idle");
      return;
    }
    this.setMicState("transcribing");
    try {
      const audio = base64Of(await this.readAudio(blob));
      const answer = (await this.deps.api("POST", "/api/v1/transcriptions", {
        audio,
        mime: blob.type || DEFAULT_MIME,
      })) as { text?: unknown } | null;
      const text = typeof answer?.text === "string" ? answer.text.trim() : "";
      if (text === "") {
        this.deps.addSystemMessage(NOTHING_HEARD);
      } else {
        this.setMicState("idle");
        await this.deps.sendMessage(text, { spoken: true });
      }
    } catch (error) {
      if (isUnauthenticated(error)) this.deps.showPairing();
      else this.deps.addSystemMessage(`Transcription impossible : ${errorMessage(error)}`);
    } finally {
      // The send may take a minute: a recording begun meanwhile keeps its own look.
      if (this.serial === serial) this.setMicState("idle");
    }
  }

  private async readAudio(blob: Blob): Promise<string> {
    try {
      return await this.deps.readAsDataUrl(blob);
    } catch (error) {
      throw error instanceof Error && error.message ? error : new Error(READ_FAILED);
    }
  }

  // ── The microphone button ──

  async press(): Promise<void> {
    if (this.button.disabled || this.buttonHeld || this.busy) return;
    this.buttonHeld = true;
    this.pressedAt = this.deps.now();
    this.sendAfterStop = true;
    const started = await this.startRecording();
    // Released while the microphone was opening (a permission prompt, a slow device).
    if (started && !this.buttonHeld) this.stopRecording();
  }

  release(): void {
    if (!this.buttonHeld) return;
    this.buttonHeld = false;
    this.stopRecording();
  }

  // ── Space: push to talk ──

  private spaceAllowed(): boolean {
    const doc = this.deps.document;
    const focused = doc.activeElement === doc.body ? null : doc.activeElement;
    return spaceMayRecord({
      pushToTalk: this.deps.preferences().pushToTalk,
      pairedMode: this.deps.session.pairedMode,
      focused,
      chatInput: byId<HTMLInputElement>(doc, "chat-input"),
    });
  }

  async spaceDown(event: KeyboardEvent): Promise<void> {
    if (!isSpaceKey(event)) return;
    // The key's auto-repeat while we hold the press would type spaces into the chat field.
    if (this.spaceHeld) {
      event.preventDefault();
      return;
    }
    if (event.repeat || !this.spaceAllowed()) return;
    event.preventDefault();
    this.spaceHeld = true;
    if (this.busy) return;
    this.sendAfterStop = true;
    const started = await this.startRecording();
    if (started && !this.spaceHeld) this.stopSpaceRecording();
  }

  spaceUp(event: KeyboardEvent): void {
    if (!isSpaceKey(event) || !this.spaceHeld) return;
    event.preventDefault();
    this.spaceHeld = false;
    this.stopSpaceRecording();
  }

  /** Switching to another window ends a Space recording (and sends it). */
  windowBlurred(): void {
    if (!this.spaceHeld) return;
    this.spaceHeld = false;
    this.stopSpaceRecording();
  }

  // Space recordings have no minimum length.
  private stopSpaceRecording(): void {
    if (this.recording) this.recorder?.stop();
  }

  wire(window: Window): void {
    const button = this.button;
    button.addEventListener("pointerdown", (event) => {
      if (event.button !== 0 || button.disabled || this.buttonHeld) return;
      event.preventDefault();
      try {
        button.setPointerCapture(event.pointerId);
      } catch {
        // The release is still seen on the button itself.
      }
      void this.press();
    });
    for (const type of ["pointerup", "pointercancel"] as const) button.addEventListener(type, () => this.release());
    button.addEventListener("contextmenu", (event) => event.preventDefault());
    window.addEventListener("keydown", (event) => void this.spaceDown(event));
    window.addEventListener("keyup", (event) => this.spaceUp(event));
    window.addEventListener("blur", () => this.windowBlurred());
  }
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

/** A recorder that never got going: nothing it says any more is heard. */
function abandon(recorder: Recorder): void {
  recorder.onstart = null;
  recorder.onerror = null;
  recorder.onstop = null;
  recorder.ondataavailable = null;
  try {
    if (recorder.state !== "inactive") recorder.stop();
  } catch {
    // Already ended on its own.
  }
}

/** The Base64 text after a data address's first comma (empty when there is none). */
export function base64Of(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}

export function readBlobAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error(READ_FAILED));
    reader.readAsDataURL(blob);
  });
}
