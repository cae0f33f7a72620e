// The live microphone level: an analyser on the recording's stream, read on
// every display frame and written to `--mic-level`, which the meter's bars and
// the halo behind the character follow.
import { ANALYSER_FFT_SIZE, ANALYSER_SMOOTHING, instantLevel, levelText, smoothedLevel } from "./voice-rules";

export interface MeterAudio {
  createMediaStreamSource(stream: MediaStream): { connect(node: unknown): unknown };
  createAnalyser(): {
    fftSize: number;
    smoothingTimeConstant: number;
    getByteTimeDomainData(array: Uint8Array<ArrayBuffer>): void;
  };
  close(): Promise<unknown>;
}

export interface MeterDeps {
  /** A new audio context, or null where the web view has none. */
  createAudioContext(): MeterAudio | null;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  /** Writes the level text to the page. */
  writeLevel(text: string): void;
}

export class LevelMeter {
  level = 0;
  private audio: MeterAudio | null = null;
  private frame: number | null = null;

  constructor(private readonly deps: MeterDeps) {}

  /** Starts following `stream`; without an audio context the recording simply has no meter. */
  start(stream: MediaStream): void {
    this.stop();
    let audio: MeterAudio | null = null;
    try {
      audio = this.deps.createAudioContext();
      if (!audio) return;
      const analyser = audio.createAnalyser();
      analyser.fftSize = ANALYSER_FFT_SIZE;
      analyser.smoothingTimeConstant = ANALYSER_SMOOTHING;
      audio.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(analyser.fftSize / 2);
      this.audio = audio;
      const tick = () => {
        analyser.getByteTimeDomainData(samples);
        this.level = smoothedLevel(this.level, instantLevel(samples));
        this.deps.writeLevel(levelText(this.level));
        this.frame = this.deps.requestFrame(tick);
      };
      this.frame = this.deps.requestFrame(tick);
    } catch {
      void audio?.close().catch(() => undefined);
      this.audio = null;
    }
  }

  stop(): void {
    if (this.frame !== null) this.deps.cancelFrame(this.frame);
    this.frame = null;
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      try {
        void audio.close().catch(() => undefined);
      } catch {
        // Already closed.
      }
    }
    this.level = 0;
    this.deps.writeLevel("0");
  }
}
