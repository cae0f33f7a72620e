// The chat: the message list, the composer, the send and reply cycle, the
// current conversation and the companion's displayed name.
import type { ApiMethod, Message, MessageAction } from "../shell/api";
import { errorMessage, isNotFound, isUnauthenticated } from "../shell/errors";
import { attachActions } from "./actions";
import {
  MessageAnalyzer, applyFollowUpReaction, applyImmediateReaction, crisisMessage, emotionReport,
  type ReactingCompanion,
} from "./analyzer";
import { conversationsPath, messagesPath } from "./listing";
import { Typewriter } from "./typewriter";

export const CONVERSATIONS_PAGE_CAP = 25;
export const MESSAGES_PAGE_CAP = 40;
export const REPLY_WAIT_MS = 60_000;
export const REPLY_POLL_MS = 1200;
export const pendingReplyText = (name: string): string => `${name} écrit encore sa réponse…`;
export const CONVERSATION_GONE = "Cette conversation a été supprimée depuis un autre appareil : une nouvelle commence.";
const MEMORY_CANDIDATES_DELAY_MS = 4000;
const FOLLOW_SCROLL_PX = 80;

export type Role = "user" | "assistant" | "system";

export interface ChatCompanion extends ReactingCompanion {
  notice(): void;
}

export interface ReplyAudio {
  play(): Promise<unknown>;
  pause(): void;
}

/** Everything the chat needs from the rest of the page, so tests can stand in for it. */
export interface ChatDeps {
  document: Document;
  api(method: ApiMethod, path: string, body?: unknown): Promise<unknown>;
  paged(path: string, cap: number): Promise<unknown[]>;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  companion(): ChatCompanion | null;
  session: { pairedMode: boolean; requiredVersion: string | null; serverCompanionName: string };
  appearance(): string;
  preferences(): { voiceReplies: boolean; autoSpeak: boolean };
  showPairing(): void;
  markUserActivity(): void;
  /** The name shown for the companion. */
  companionName(): string;
  /** Shows the current appearance's name (or the account's) everywhere. */
  showCompanionName(): void;
  refreshProgress(): void;
  refreshMemoryCandidates(): void;
  startCountdown(minutes: number, reason: string): void;
  /** An audio player on a data address (not playing yet). */
  createAudio(source: string): ReplyAudio;
  newUuid(): string;
  now(): number;
  wait(ms: number): Promise<void>;
  later(callback: () => void, ms: number): void;
  analyzer?: MessageAnalyzer;
  typewriter?: Typewriter;
}

function byId<T extends HTMLElement>(doc: Document, id: string): T {
  const element = doc.getElementById(id);
  if (!element) throw new Error(`Élément introuvable : ${id}`);
  return element as T;
}

function hasUuid(value: unknown): value is { uuid: string } {
  return !!value && typeof value === "object" && typeof (value as { uuid?: unknown }).uuid === "string";
}

const isMessage = (value: unknown): value is Message => hasUuid(value);

export class ChatSession {
  currentConversation: string | null = null;
  private loadGeneration = 0;
  private creating: Promise<string> | null = null;
  private audio: ReplyAudio | null = null;
  readonly analyzer: MessageAnalyzer;
  readonly typewriter: Typewriter;

  constructor(private readonly deps: ChatDeps) {
    this.analyzer = deps.analyzer ?? new MessageAnalyzer(deps.now);
    this.typewriter = deps.typewriter ?? new Typewriter();
  }

  private el<T extends HTMLElement = HTMLElement>(id: string): T {
    return byId<T>(this.deps.document, id);
  }

  private get messages(): HTMLElement {
    return this.el("messages");
  }

  private get input(): HTMLInputElement {
    return this.el<HTMLInputElement>("chat-input");
  }

  setComposerBusy(busy: boolean): void {
    this.input.disabled = busy;
    for (const button of this.el("chat-form").querySelectorAll<HTMLButtonElement>('button[type="submit"]')) button.disabled = busy;
  }

  // ── Bubbles ──

  private scrollToBottom(): void {
    const list = this.messages;
    list.scrollTop = list.scrollHeight;
  }

  private followScroll(): void {
    const list = this.messages;
    if (list.scrollHeight - list.scrollTop - list.clientHeight < FOLLOW_SCROLL_PX) this.scrollToBottom();
  }

  addMessage(role: Role, text: string, author: string | null = null, uuid: string | null = null, typed = false): HTMLElement {
    this.typewriter.finishCurrent();
    const doc = this.deps.document;
    const bubble = doc.createElement("div");
    bubble.className = `message message--${role}`;
    if (author !== null && role !== "system") {
      const name = doc.createElement("strong");
      name.className = "message__author";
      name.textContent = author;
      bubble.append(name);
    }
    const paragraph = doc.createElement("p");
    paragraph.className = "message__text";
    bubble.append(paragraph);
    if (role === "assistant" && uuid) {
      const listen = doc.createElement("button");
      listen.type = "button";
      listen.className = "message__speak";
      listen.textContent = "🔊";
      listen.title = "Écouter";
      listen.setAttribute("aria-label", "Écouter la réponse");
      listen.addEventListener("click", (event) => {
        event.stopPropagation();
        void this.speakMessage(uuid, listen);
      });
      bubble.append(listen);
    }
    this.messages.append(bubble);
    if (typed) {
      const typing = this.typewriter.typeOut(paragraph, text, () => this.followScroll());
      bubble.addEventListener("click", () => typing.finish());
    } else {
      paragraph.textContent = text;
    }
    this.scrollToBottom();
    return bubble;
  }

  addSystemMessage(text: string): HTMLElement {
    return this.addMessage("system", text);
  }

  clearMessages(): void {
    this.typewriter.finishCurrent();
    this.messages.replaceChildren();
  }

  private attachActions(bubble: HTMLElement, actions: MessageAction[] | undefined): void {
    attachActions(bubble, actions, { invoke: this.deps.invoke, startCountdown: this.deps.startCountdown });
  }

  renderMessages(list: readonly unknown[]): void {
    this.clearMessages();
    for (const item of list) {
      if (!isMessage(item)) continue;
      const content = typeof item.content === "string" ? item.content : "";
      if (item.role === "user") this.addMessage("user", content, "Vous");
      else if (item.role === "assistant" && item.status === "failed") this.offerRetry(item.uuid);
      else if (item.role === "assistant" && item.status === "processing") void this.awaitPendingReply(item.uuid);
      else if (item.role === "assistant") {
        const bubble = this.addMessage("assistant", content, this.deps.companionName(), item.uuid);
        this.attachActions(bubble, item.actions);
      }
    }
  }

  // ── The current conversation ──

  clearCurrentConversation(): void {
    this.currentConversation = null;
  }

  async loadCurrentConversation(): Promise<void> {
    const appearance = this.deps.appearance();
    const generation = ++this.loadGeneration;
    this.deps.showCompanionName();
    this.currentConversation = null;
    this.clearMessages();
    const conversations = await this.deps.paged(conversationsPath("all", appearance), CONVERSATIONS_PAGE_CAP);
    if (generation !== this.loadGeneration) return;
    const found = conversations.find(
      (c): c is { uuid: string } => hasUuid(c) && (c as { appearance?: unknown }).appearance === appearance,
    );
    if (!found) return;
    this.currentConversation = found.uuid;
    const messages = await this.deps.paged(messagesPath(found.uuid), MESSAGES_PAGE_CAP);
    if (generation === this.loadGeneration) this.renderMessages(messages);
  }

  /** A reply still being written when the conversation was loaded: a placeholder in its place until it comes. */
  private async awaitPendingReply(uuid: string): Promise<void> {
    const placeholder = this.addSystemMessage(pendingReplyText(this.deps.companionName()));
    const reply = await this.waitForReply(uuid);
    // Another load has redrawn the log meanwhile.
    if (!placeholder.isConnected) return;
    const last = this.messages.lastElementChild;
    this.showReply(reply, () => undefined);
    const shown = this.messages.lastElementChild;
    if (shown && shown !== last) placeholder.replaceWith(shown);
    else placeholder.remove();
  }

  /** The current conversation, created (once, even for sends that overlap) when there is none. */
  private async ensureConversation(): Promise<string> {
    if (this.currentConversation) return this.currentConversation;
    if (!this.creating) {
      const generation = this.loadGeneration;
      this.creating = (async () => {
        const created = (await this.deps.api("POST", "/api/v1/conversations", {
          title: null,
          appearance: this.deps.appearance(),
        })) as { uuid?: unknown } | null;
        if (typeof created?.uuid !== "string") throw new Error("Réponse du serveur illisible.");
        if (generation === this.loadGeneration && !this.currentConversation) this.currentConversation = created.uuid;
        return created.uuid;
      })().finally(() => {
        this.creating = null;
      });
    }
    return this.creating;
  }

  // ── Sending and replies ──

  async submit(): Promise<void> {
    if (!this.deps.session.pairedMode) return;
    const text = this.input.value.trim();
    if (!text) return;
    this.input.value = "";
    await this.sendMessage(text);
  }

  async sendMessage(raw: string, options: { spoken?: boolean } = {}): Promise<void> {
    const text = raw.trim();
    if (!text || !this.deps.session.pairedMode) return;
    const required = this.deps.session.requiredVersion;
    if (required) {
      this.addSystemMessage(`Mettez Reveri à jour (version ${required} minimum) pour continuer à discuter.`);
      return;
    }
    const speak = options.spoken === true && this.deps.preferences().voiceReplies !== false;
    this.deps.markUserActivity();
    this.addMessage("user", text, "Vous");
    this.setComposerBusy(true);
    try {
      const analysis = this.analyzer.analyze(text);
      const companion = this.deps.companion();
      if (companion) applyImmediateReaction(analysis, companion);
      // The emergency numbers come before anything leaves the computer.
      const crisisShown = analysis.supportLevel === "danger";
      if (crisisShown) this.addSystemMessage(crisisMessage());
      try {
        const body = { content: text, client_uuid: this.deps.newUuid(), emotion: emotionReport(analysis), appearance: this.deps.appearance() };
        const post = async () => {
          const conversation = await this.ensureConversation();
          try {
            return await this.deps.api("POST", messagesPath(conversation), body);
          } catch (error) {
            if (!isNotFound(error) || this.currentConversation !== conversation) throw error;
            // Deleted on another device: this message starts a new conversation.
            this.currentConversation = null;
            this.addSystemMessage(CONVERSATION_GONE);
            return this.deps.api("POST", messagesPath(await this.ensureConversation()), body);
          }
        };
        const answer = (await post()) as { assistant_message?: unknown; safety_notice?: unknown } | null;
        if (answer?.safety_notice === true && !crisisShown) this.addSystemMessage(crisisMessage());
        let reply: Message | null = isMessage(answer?.assistant_message) ? answer.assistant_message : null;
        if (reply && reply.status === "processing") reply = await this.waitForReply(reply.uuid);
        this.showReply(reply, () => {
          const now = this.deps.companion();
          if (now) applyFollowUpReaction(analysis, now);
        }, speak);
        this.deps.refreshProgress();
        this.deps.later(() => this.deps.refreshMemoryCandidates(), MEMORY_CANDIDATES_DELAY_MS);
      } catch (error) {
        this.deps.companion()?.perform("idle", { force: true });
        if (isUnauthenticated(error)) {
          this.deps.showPairing();
        } else {
          this.addSystemMessage(errorMessage(error));
          if (this.input.value === "") this.input.value = text;
        }
      }
    } finally {
      this.setComposerBusy(false);
      this.input.focus();
    }
  }

  async waitForReply(uuid: string): Promise<Message | null> {
    const deadline = this.deps.now() + REPLY_WAIT_MS;
    while (this.deps.now() < deadline) {
      await this.deps.wait(REPLY_POLL_MS);
      try {
        const message = await this.deps.api("GET", `/api/v1/messages/${encodeURIComponent(uuid)}`);
        if (isMessage(message) && message.status !== "processing") return message;
      } catch (error) {
        if (isUnauthenticated(error)) this.deps.showPairing();
        return null;
      }
    }
    return null;
  }

  showReply(message: Message | null, onShown: () => void, speak = false): void {
    const companion = this.deps.companion();
    if (message?.status === "completed") {
      const content = typeof message.content === "string" ? message.content : "";
      const bubble = this.addMessage("assistant", content, this.deps.companionName(), message.uuid, true);
      this.attachActions(bubble, message.actions);
      this.scrollToBottom();
      if (speak || this.deps.preferences().autoSpeak === true) void this.speakMessage(message.uuid, null);
      onShown();
    } else if (message?.status === "failed") {
      companion?.perform("idle", { force: true });
      this.offerRetry(message.uuid);
    } else {
      companion?.perform("idle", { force: true });
      this.addSystemMessage(`${this.deps.companionName()} met plus de temps que prévu à répondre…`);
    }
  }

  offerRetry(uuid: string): void {
    const bubble = this.addSystemMessage(`${this.deps.companionName()} n’a pas pu répondre.`);
    const button = this.deps.document.createElement("button");
    button.type = "button";
    button.className = "retry-button";
    button.textContent = "Réessayer";
    button.addEventListener("click", () => {
      bubble.remove();
      void this.retryReply(uuid);
    });
    bubble.append(button);
  }

  async retryReply(uuid: string): Promise<void> {
    this.setComposerBusy(true);
    this.deps.companion()?.perform("work", { force: true });
    try {
      const answer = (await this.deps.api("POST", `/api/v1/messages/${encodeURIComponent(uuid)}/retry`)) as
        { assistant_message?: unknown } | null;
      let reply: Message | null = isMessage(answer?.assistant_message) ? answer.assistant_message : null;
      if (reply && reply.status === "processing") reply = await this.waitForReply(reply.uuid);
      this.showReply(reply, () => this.deps.companion()?.perform("review", { force: true }));
    } catch (error) {
      this.deps.companion()?.perform("idle", { force: true });
      if (isUnauthenticated(error)) this.deps.showPairing();
      else this.offerRetry(uuid);
    } finally {
      this.setComposerBusy(false);
      this.input.focus();
    }
  }

  async speakMessage(uuid: string, button: HTMLButtonElement | null): Promise<void> {
    if (button) {
      button.disabled = true;
      button.textContent = "…";
    }
    try {
      const audio = await this.deps.invoke("speak", { messageUuid: uuid, appearance: this.deps.appearance() || null });
      if (typeof audio !== "string" || audio === "") throw new Error("Réponse audio vide.");
      // Swapped before playing starts, so two answers arriving together still leave one voice.
      const next = this.deps.createAudio(`data:audio/mpeg;base64,${audio}`);
      this.audio?.pause();
      this.audio = next;
      await next.play();
    } catch (error) {
      if (isUnauthenticated(error)) this.deps.showPairing();
      else if (button) button.title = `Voix indisponible : ${errorMessage(error)}`;
    } finally {
      if (button) {
        button.disabled = false;
        button.textContent = "🔊";
      }
    }
  }
}
