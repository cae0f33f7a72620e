// Voice input rules without any device: the microphone button's states, the
// level meter's arithmetic, the hold-time rule, when Space may record and
// what a microphone that does not open is told as.
import { describeMicrophoneError } from "../shell/errors";

export type MicState = "idle" | "recording" | "transcribing";

export interface MicLook {
  text: string;
  title: string;
  disabled: boolean;
  /** The button pulses and the page shows the meter and the halo. */
  listening: boolean;
}

export const MIC_LOOKS: Readonly<Record<MicState, MicLook>> = {
  idle: {
    text: "🎤",
    title: "Maintenez pour parler, relâchez pour envoyer (ou maintenez Espace, champ vide)",
    disabled: false,
    listening: false,
  },
  recording: { text: "🔴", title: "Je t’écoute… relâche pour envoyer", disabled: false, listening: true },
  transcribing: { text: "…", title: "Transcription…", disabled: true, listening: false },
};

/** A button recording released sooner than this is discarded. */
export const MIN_HOLD_MS = 400;
export const SHORT_PRESS_HINT = "Garde le bouton 🎤 appuyé pendant que tu parles, puis lâche-le !";
export const SHORT_PRESS_HINT_MS = 4000;

export function releasedTooSoon(pressedAt: number, releasedAt: number): boolean {
  return releasedAt - pressedAt < MIN_HOLD_MS;
}

// ── Opening the microphone ──

/**
 * The permission, the device and the recorder's start together get this long.
 * Nothing waits on the user (the host grants the microphone itself), so a
 * request still open by then will not settle: a stack without any capture
 * device may leave it pending for good.
 */
export const MIC_OPEN_TIMEOUT_MS = 5000;

/** The microphone, its permission or the recorder gave no answer in time. */
export class MicrophoneNoAnswer extends Error {
  override readonly name = "MicrophoneNoAnswer";
}

/** The recorder reported a failure before it started, without saying which. */
export class RecorderFailed extends Error {
  override readonly name = "RecorderFailed";
}

export const NO_ANSWER_CAUSE = "le micro ne répond pas";
export const RECORDER_FAILED_CAUSE = "l’enregistrement ne démarre pas";
export const NO_DEVICE_CAUSE = "aucun micro détecté";

/** Why the microphone did not open, in the words of « Micro indisponible (…) ». */
export function microphoneCause(error: unknown): string {
  if (error instanceof MicrophoneNoAnswer) return NO_ANSWER_CAUSE;
  if (error instanceof RecorderFailed) return RECORDER_FAILED_CAUSE;
  // WebKit answers a plain audio request with no capture device at all this way:
  // the page asks for no constraint a present microphone could miss.
  if (error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException)) {
    if (error.name === "OverconstrainedError") return NO_DEVICE_CAUSE;
  }
  return describeMicrophoneError(error);
}

export function microphoneUnavailable(error: unknown): string {
  return `Micro indisponible (${microphoneCause(error)}).`;
}

// ── Level meter ──

export const ANALYSER_FFT_SIZE = 256;
export const ANALYSER_SMOOTHING = 0.6;
const LEVEL_GAIN = 3.4;
const KEEP = 0.75;

/** The instant level (0–1) of unsigned 8-bit time-domain samples centred on 128. */
export function instantLevel(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const centred = (samples[i] - 128) / 128;
    sum += centred * centred;
  }
  return Math.min(1, Math.sqrt(sum / samples.length) * LEVEL_GAIN);
}

/** The meter follows the voice without flickering: three quarters of the previous level stay. */
export function smoothedLevel(previous: number, instant: number): number {
  return previous * KEEP + instant * (1 - KEEP);
}

/** The value written to `--mic-level`. */
export function levelText(level: number): string {
  return level.toFixed(3);
}

/** Each bar's share of the level, left to right: the middle bar moves most. */
export const BAR_FACTORS = [0.45, 0.68, 0.88, 1, 0.88, 0.68, 0.45] as const;
export const BAR_MIN_PX = 3;

/** A bar's height as a fraction of the meter's height. */
export function barHeight(level: number, factor: number): number {
  return 0.12 + level * factor * 0.84;
}

export function haloScale(level: number): number {
  return 0.6 + level * 0.7;
}

// ── Push to talk ──

export interface SpaceContext {
  pushToTalk: boolean | undefined;
  pairedMode: boolean;
  /** The focused element, or null when nothing has the focus. */
  focused: Element | null;
  chatInput: HTMLInputElement;
}

/**
 * Space records only where it would type nothing useful: on a button, a
 * select, nothing, or an empty chat field. Any other field keeps its space.
 */
export function spaceMayRecord(context: SpaceContext): boolean {
  if (context.pushToTalk === false || !context.pairedMode) return false;
  const focused = context.focused;
  if (focused && focused !== context.chatInput) {
    const tag = focused.tagName;
    if (tag === "TEXTAREA" || tag === "INPUT") return false;
  }
  return context.chatInput.value.trim() === "";
}

/** The physical Space key, whatever the keyboard layout types with it. */
export function isSpaceKey(event: Pick<KeyboardEvent, "code">): boolean {
  return event.code === "Space";
}
