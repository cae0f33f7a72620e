// Conversation: the chat session, message analysis, voice input, the
// conversations and folders browser, reply actions and the countdown.
import "./conversation.css";
import "./voice.css";
import { apiCall, apiPage, apiPaged } from "../shell/api";
import { markUserActivity } from "../shell/activity";
import { companion } from "../shell/companion";
import { currentCompanionName, showCompanionName } from "../shell/companion-name";
import { requireElement } from "../shell/dom";
import { invoke } from "../shell/host";
import { hidePanel } from "../shell/panels";
import type { Feature } from "../shell/registry";
import { services } from "../shell/services";
import { session, showPairing } from "../shell/session";
import type { Action } from "../presence/controller";
import { ChatSession, type ChatCompanion } from "./chat";
import { CountdownTimer } from "./countdown";
import { timerDoneText, timerStartedText } from "./intents";
import { ConversationsPanel } from "./panel";
import { preferenceSync } from "../shell/prefs";
import { VoiceInput, readBlobAsDataUrl, type Recorder } from "./voice-input";
import { LevelMeter, type MeterAudio } from "./voice-meter";
import { WavRecorder, mediaRecorderCanEncode, type SampleContext } from "./voice-wav";

const STARTED_SAY_MS = 5000;
const DONE_SAY_MS = 9000;

/** A random version 4 UUID, also where the page is not a secure context. */
export function uuidV4(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const reacting: ChatCompanion = {
  protectEmotionalContext: (ms) => companion.protectEmotionalContext(ms),
  perform: (action, options) => companion.perform(action as Action, options),
  express: (emotion, options) => companion.express(emotion as Parameters<typeof companion.express>[0], options),
  notice: () => companion.notice(),
};

export const countdown = new CountdownTimer({
  started: (minutes, reason) => {
    companion.perform("joy", { force: true });
    services.say(timerStartedText(minutes, reason), STARTED_SAY_MS);
  },
  done: (reason) => {
    companion.notice();
    companion.express("joy", { force: true });
    services.say(timerDoneText(reason), DONE_SAY_MS);
  },
});

export const chat = new ChatSession({
  document,
  api: (method, path, body) => apiCall(method, path, body),
  paged: (path, cap) => apiPaged(path, cap),
  page: (path, page) => apiPage(path, page),
  invoke: (name, args) => invoke(name, args),
  companion: () => reacting,
  session,
  appearance: () => companion.getAppearance(),
  preferences: () => preferenceSync.record,
  showPairing,
  markUserActivity: () => markUserActivity(),
  companionName: currentCompanionName,
  showCompanionName,
  refreshProgress: () => services.refreshProgress(true),
  refreshMemoryCandidates: () => services.refreshMemoryCandidates(),
  startCountdown: (minutes, reason) => countdown.start(minutes, reason),
  createAudio: (source) => new Audio(source),
  newUuid: uuidV4,
  now: () => Date.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  later: (callback, ms) => void setTimeout(callback, ms),
});

const panel = new ConversationsPanel({
  document,
  api: (method, path, body) => apiCall(method, path, body),
  paged: (path, cap) => apiPaged(path, cap),
  chat,
  appearance: () => companion.getAppearance(),
  showPairing,
  closePanel: () => hidePanel("conversations-panel"),
  notice: () => companion.notice(),
  later: (callback, ms) => void setTimeout(callback, ms),
});

const meter = new LevelMeter({
  createAudioContext: () => {
    const Context = globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    return Context ? (new Context() as unknown as MeterAudio) : null;
  },
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  writeLevel: (text) => document.documentElement.style.setProperty("--mic-level", text),
});

// The web view's own default format (the server is told which one it got), or
// WAV where the web view's media recorder can encode no audio at all.
function createRecorder(stream: MediaStream): Recorder {
  if (mediaRecorderCanEncode(typeof MediaRecorder === "function" ? MediaRecorder : undefined)) {
    return new MediaRecorder(stream) as unknown as Recorder;
  }
  return new WavRecorder(stream, () => new AudioContext() as unknown as SampleContext);
}

export const voice = new VoiceInput({
  document,
  mediaDevices: () => navigator.mediaDevices,
  createRecorder,
  meter,
  api: (method, path, body) => apiCall(method, path, body),
  sendMessage: (text, options) => chat.sendMessage(text, options),
  say: (text, ms) => services.say(text, ms),
  addSystemMessage: (text) => void chat.addSystemMessage(text),
  showPairing,
  preferences: () => preferenceSync.record,
  session,
  readAsDataUrl: readBlobAsDataUrl,
  now: () => Date.now(),
  later: (callback, ms) => {
    const timer = setTimeout(callback, ms);
    return () => clearTimeout(timer);
  },
});

function wireChatForm(): void {
  requireElement("chat-form").addEventListener("submit", (event) => {
    event.preventDefault();
    void chat.submit();
  });
}

export const conversationFeature: Feature = {
  name: "conversation",
  panels: [{
    id: "conversations-panel", openers: ["open-conversations"], closer: "close-conversations",
    onOpen: () => void panel.opened(),
  }],
  provides: {
    addSystemMessage: (text) => void chat.addSystemMessage(text),
    addCompanionMessage: (text) => void chat.addMessage("assistant", text, currentCompanionName(), null, true),
    clearMessages: () => chat.clearMessages(),
    loadCurrentConversation: () => chat.loadCurrentConversation(),
  },
  // The countdown also runs on the pairing screen.
  pageLoad: () => countdown.restore(),
  startup: {
    controls: () => {
      wireChatForm();
      chat.wire();
      voice.wire(window);
      panel.wire();
    },
  },
  on: {
    appearanceChanged: () => {
      if (session.pairedMode) void chat.loadCurrentConversation().catch(() => undefined);
    },
    pairingShown: () => chat.clearCurrentConversation(),
  },
};
