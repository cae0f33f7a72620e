// A recorder for web views without a working media recorder (WebKitGTK built
// without GStreamer's transcoder accepts `new MediaRecorder` but refuses to
// start it, "unsupported on this platform"): the microphone's samples
// are collected through the audio graph and handed over as one 16 kHz mono
// 16-bit WAV file, the format speech recognisers read directly.
import type { Recorder } from "./voice-input";

export const WAV_MIME = "audio/wav";
const RECORDER_AUDIO_TYPES = ["audio/webm", "audio/ogg", "audio/mp4"];

/**
 * Whether the web view's media recorder can record audio. Some only fail at
 * `start()` ("unsupported on this platform"), so its formats are asked first.
 */
export function mediaRecorderCanEncode(recorder: { isTypeSupported?(type: string): boolean } | undefined): boolean {
  if (!recorder) return false;
  if (typeof recorder.isTypeSupported !== "function") return true;
  return RECORDER_AUDIO_TYPES.some((type) => recorder.isTypeSupported?.(type) === true);
}
export const WAV_RATE = 16_000;
const BLOCK = 4096;

/** Averages the input down to `toRate` (never up): speech needs nothing above 8 kHz. */
export function downsample(input: Float32Array, fromRate: number, toRate: number): Float32Array {
  if (fromRate <= toRate) return input;
  const ratio = fromRate / toRate;
  const output = new Float32Array(Math.floor(input.length / ratio));
  for (let i = 0; i < output.length; i++) {
    const start = Math.floor(i * ratio);
    const end = Math.min(input.length, Math.floor((i + 1) * ratio));
    let sum = 0;
    for (let j = start; j < end; j++) sum += input[j];
    output[i] = end > start ? sum / (end - start) : 0;
  }
  return output;
}

/** A RIFF/WAVE file of 16-bit little-endian mono PCM. */
export function encodeWav(samples: Float32Array, sampleRate: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(44 + samples.length * 2);
  const view = new DataView(bytes.buffer);
  const text = (offset: number, value: string) => {
    for (let i = 0; i < value.length; i++) view.setUint8(offset + i, value.charCodeAt(i));
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i++) {
    const clamped = Math.max(-1, Math.min(1, samples[i]));
    view.setInt16(44 + i * 2, clamped < 0 ? clamped * 0x8000 : clamped * 0x7fff, true);
  }
  return bytes;
}

export interface SampleContext {
  readonly sampleRate: number;
  readonly destination: unknown;
  createMediaStreamSource(stream: MediaStream): { connect(node: unknown): unknown; disconnect(): void };
  createScriptProcessor(
    size: number, inputs: number, outputs: number,
  ): {
    onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null;
    connect(node: unknown): unknown;
    disconnect(): void;
  };
  close(): Promise<unknown>;
}

export class WavRecorder implements Recorder {
  state: Recorder["state"] = "inactive";
  readonly mimeType = WAV_MIME;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstart: (() => void) | null = null;
  onerror: ((event: { error?: unknown }) => void) | null = null;
  onstop: (() => void) | null = null;
  private blocks: Float32Array[] = [];
  private finish: (() => void) | null = null;

  constructor(
    private readonly stream: MediaStream,
    private readonly createContext: () => SampleContext,
  ) {}

  start(): void {
    if (this.state !== "inactive") return;
    const context = this.createContext();
    const source = context.createMediaStreamSource(this.stream);
    const processor = context.createScriptProcessor(BLOCK, 1, 1);
    // Started once samples flow: an audio graph that never runs records nothing.
    let flowing = false;
    processor.onaudioprocess = (event) => {
      if (this.state !== "recording") return;
      this.blocks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
      if (!flowing) {
        flowing = true;
        this.onstart?.();
      }
    };
    source.connect(processor);
    // A processor only runs while connected to an output; it writes silence.
    processor.connect(context.destination);
    this.blocks = [];
    this.state = "recording";
    this.finish = () => {
      processor.onaudioprocess = null;
      source.disconnect();
      processor.disconnect();
      void context.close().catch(() => undefined);
      const length = this.blocks.reduce((sum, block) => sum + block.length, 0);
      const all = new Float32Array(length);
      let offset = 0;
      for (const block of this.blocks) {
        all.set(block, offset);
        offset += block.length;
      }
      this.blocks = [];
      const data = all.length === 0 ? new Blob([], { type: WAV_MIME })
        : new Blob([encodeWav(downsample(all, context.sampleRate, WAV_RATE), Math.min(WAV_RATE, context.sampleRate))], { type: WAV_MIME });
      this.ondataavailable?.({ data });
      this.onstop?.();
    };
  }

  stop(): void {
    if (this.state !== "recording") return;
    this.state = "inactive";
    const finish = this.finish;
    this.finish = null;
    finish?.();
  }
}
