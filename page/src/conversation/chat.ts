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
import { Typewriter, type TypingProgress } from "./typewriter";

export const CONVERSATIONS_PAGE_CAP = 25;
export const MESSAGES_PAGE_CAP = 40;
export const REPLY_WAIT_MS = 60_000;
export const REPLY_POLL_MS = 1200;
export const pendingReplyText = (name: string): string => `${name} écrit encore sa réponse…`;
export const CONVERSATION_GONE = "Cette conversation a été supprimée depuis un autre appareil : une nouvelle commence.";
const MEMORY_CANDIDATES_DELAY_MS = 4000;
const FOLLOW_SCROLL_PX = 80;
/** How far below the list the typed letters may stand and still be followed (rounding). */
const TYPING_SLACK_PX = 4;
/**
 * Bubbles the log keeps rendered. The app runs for weeks: older bubbles are
 * dropped as new ones come, and scrolling back to the top reads them again.
 */
export const LOG_LIMIT = 100;
/** Messages per page when the log reads a conversation (newest pages first). */
export const LOG_PAGE = 50;
/** How close to the top of the log a scroll reads the earlier messages. */
const SCROLL_BACK_PX = 40;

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
  /** One page of a paged list, with the list's `has_more` flag. */
  page(path: string, page: number): Promise<{ items: unknown[]; hasMore: boolean }>;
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

/** The conversation record's message count (absent or unreadable: 0). */
function countOf(conversation: unknown): number {
  const count = (conversation as { message_count?: unknown } | null)?.message_count;
  return typeof count === "number" && Number.isFinite(count) && count > 0 ? Math.floor(count) : 0;
}

/** Where a bubble's message stands in its conversation on the server (0 is the first). */
function rowOf(bubble: Element): number | null {
  const row = (bubble as HTMLElement).dataset?.row;
  return row === undefined ? null : Number(row);
}

function setRow(bubble: HTMLElement, row: number | null): void {
  if (row !== null) bubble.dataset.row = String(row);
}

export class ChatSession {
  currentConversation: string | null = null;
  private loadGeneration = 0;
  private creating: Promise<string> | null = null;
  private audio: ReplyAudio | null = null;
  /** Messages the current conversation holds on the server, as far as this page knows. */
  private rowCount = 0;
  private loadingEarlier = false;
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

  /** A reply about to be typed: at the bottom, or, taller than the list, its top at the top. */
  private scrollToTyping(bubble: HTMLElement): void {
    this.scrollToBottom();
    const list = this.messages;
    const above = list.getBoundingClientRect().top - bubble.getBoundingClientRect().top;
    if (above > 0) list.scrollTop -= above;
  }

  /** Keeps the letters being typed in sight, unless the user scrolled away from them. */
  private followTyping({ from, to, done }: TypingProgress): void {
    if (from === null || to === null) {
      this.followScroll();
      return;
    }
    const list = this.messages;
    const bottom = list.getBoundingClientRect().bottom;
    // The letters were in sight before this step, or the user has scrolled elsewhere.
    if (from - bottom > TYPING_SLACK_PX) return;
    if (done) this.scrollToBottom();
    else if (to > bottom) list.scrollTop += to - bottom;
  }

  /** A bubble, not yet in the log; `text` is left for the caller to show. */
  private buildBubble(role: Role, author: string | null, uuid: string | null): { bubble: HTMLElement; paragraph: HTMLElement } {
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
    return { bubble, paragraph };
  }

  addMessage(role: Role, text: string, author: string | null = null, uuid: string | null = null, typed = false): HTMLElement {
    this.typewriter.finishCurrent();
    const { bubble, paragraph } = this.buildBubble(role, author, uuid);
    this.messages.append(bubble);
    if (typed) {
      const typing = this.typewriter.typeOut(paragraph, text, (step) => this.followTyping(step));
      bubble.addEventListener("click", () => typing.finish());
    } else {
      paragraph.textContent = text;
    }
    this.dropOldest();
    if (typed) this.scrollToTyping(bubble);
    else this.scrollToBottom();
    return bubble;
  }

  /** Keeps the newest LOG_LIMIT bubbles; the server still holds what is dropped. */
  private dropOldest(): void {
    const list = this.messages;
    while (list.children.length > LOG_LIMIT) list.firstElementChild?.remove();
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

  /** The bubble of a message read from the server (none for roles the chat does not show). */
  private historyBubble(item: unknown, row: number): HTMLElement | null {
    if (!isMessage(item)) return null;
    const content = typeof item.content === "string" ? item.content : "";
    let bubble: HTMLElement;
    if (item.role === "user") {
      const built = this.buildBubble("user", "Vous", null);
      built.paragraph.textContent = content;
      bubble = built.bubble;
    } else if (item.role === "assistant" && item.status === "failed") {
      bubble = this.retryBubble(item.uuid);
    } else if (item.role === "assistant" && item.status === "processing") {
      bubble = this.buildBubble("system", null, null).bubble;
      bubble.querySelector(".message__text")!.textContent = pendingReplyText(this.deps.companionName());
      void this.awaitPendingReply(item.uuid, bubble);
    } else if (item.role === "assistant") {
      const built = this.buildBubble("assistant", this.deps.companionName(), item.uuid);
      built.paragraph.textContent = content;
      bubble = built.bubble;
      this.attachActions(bubble, item.actions);
    } else {
      return null;
    }
    setRow(bubble, row);
    return bubble;
  }

  /** Bubbles for `list`, whose first message stands at `firstRow` in its conversation. */
  private historyBubbles(list: readonly unknown[], firstRow: number): DocumentFragment {
    const fragment = this.deps.document.createDocumentFragment();
    list.forEach((item, i) => {
      const bubble = this.historyBubble(item, firstRow + i);
      if (bubble) fragment.append(bubble);
    });
    return fragment;
  }

  /** Shows `list` (a conversation's messages from `firstRow` on, oldest first), its newest LOG_LIMIT only. */
  renderMessages(list: readonly unknown[], firstRow = 0): void {
    this.clearMessages();
    const dropped = Math.max(0, list.length - LOG_LIMIT);
    this.messages.append(this.historyBubbles(list.slice(dropped), firstRow + dropped));
    this.dropOldest();
    this.scrollToBottom();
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
    await this.readNewest(found.uuid, countOf(found), generation);
  }

  /** Makes `uuid` the current conversation and shows its newest messages (`count`: its message count). */
  async showConversation(uuid: string, count: unknown): Promise<void> {
    const generation = ++this.loadGeneration;
    this.currentConversation = uuid;
    this.clearMessages();
    await this.readNewest(uuid, countOf({ message_count: count }), generation);
  }

  /**
   * Reads the conversation's last pages, newest first: the page its message
   * count points to, on while the server has more (messages added since it was
   * counted), and the page before when that leaves less than a page to show.
   */
  private async readNewest(uuid: string, count: number, generation: number): Promise<void> {
    const path = `${messagesPath(uuid)}?per_page=${LOG_PAGE}`;
    let start = Math.max(1, Math.ceil(count / LOG_PAGE));
    let rows: unknown[] = [];
    let firstRow = 0;
    for (;;) {
      rows = [];
      firstRow = (start - 1) * LOG_PAGE;
      for (let page = start; page < start + MESSAGES_PAGE_CAP; page += 1) {
        const answer = await this.deps.page(path, page);
        if (generation !== this.loadGeneration) return;
        rows.push(...answer.items);
        if (rows.length > LOG_LIMIT) {
          firstRow += rows.length - LOG_LIMIT;
          rows = rows.slice(-LOG_LIMIT);
        }
        if (!answer.hasMore) break;
      }
      // A count past the end (messages gone since): read from the first page.
      if (rows.length > 0 || start === 1) break;
      start = 1;
    }
    if (rows.length < LOG_PAGE && firstRow > 0) {
      const before = await this.deps.page(path, Math.floor((firstRow - 1) / LOG_PAGE) + 1);
      if (generation !== this.loadGeneration) return;
      const pageStart = Math.floor((firstRow - 1) / LOG_PAGE) * LOG_PAGE;
      const earlier = before.items.slice(0, firstRow - pageStart);
      rows = [...earlier, ...rows];
      firstRow -= earlier.length;
    }
    this.rowCount = firstRow + rows.length;
    this.renderMessages(rows, firstRow);
  }

  /** Watches the log's scrolling: at its top, the messages before the oldest shown are read again. */
  wire(): void {
    const list = this.messages;
    list.addEventListener("scroll", () => {
      if (list.scrollTop <= SCROLL_BACK_PX) void this.loadEarlier();
    });
  }

  /** Puts the page of messages just before the oldest shown back at the top, keeping the view still. */
  async loadEarlier(): Promise<void> {
    const uuid = this.currentConversation;
    if (this.loadingEarlier || !uuid) return;
    let end: number | null = null;
    for (const bubble of this.messages.children) if ((end = rowOf(bubble)) !== null) break;
    if (end === null || !(end > 0)) return;
    const start = Math.max(0, end - LOG_PAGE);
    const generation = this.loadGeneration;
    const path = `${messagesPath(uuid)}?per_page=${LOG_PAGE}`;
    this.loadingEarlier = true;
    try {
      const rows: unknown[] = [];
      const firstPage = Math.floor(start / LOG_PAGE) + 1;
      for (let page = firstPage; (page - 1) * LOG_PAGE < end; page += 1) {
        const answer = await this.deps.page(path, page);
        rows.push(...answer.items);
        if (!answer.hasMore) break;
      }
      if (generation !== this.loadGeneration || uuid !== this.currentConversation) return;
      const offset = (firstPage - 1) * LOG_PAGE;
      const wanted = rows.slice(start - offset, end - offset);
      const list = this.messages;
      const height = list.scrollHeight;
      list.prepend(this.historyBubbles(wanted, start));
      list.scrollTop += list.scrollHeight - height;
    } catch (error) {
      // Read again at the next scroll to the top.
      if (isUnauthenticated(error)) this.deps.showPairing();
    } finally {
      this.loadingEarlier = false;
    }
  }

  /** A reply still being written when the conversation was loaded: a placeholder in its place until it comes. */
  private async awaitPendingReply(uuid: string, placeholder: HTMLElement): Promise<void> {
    const reply = await this.waitForReply(uuid);
    // Another load has redrawn the log meanwhile.
    if (!placeholder.isConnected) return;
    const last = this.messages.lastElementChild;
    this.showReply(reply, () => undefined, false, rowOf(placeholder));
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
        if (generation === this.loadGeneration && !this.currentConversation) {
          this.currentConversation = created.uuid;
          this.rowCount = 0;
        }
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
    const asked = this.addMessage("user", text, "Vous");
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
        let conversation = await this.ensureConversation();
        let sent: unknown;
        try {
          sent = await this.deps.api("POST", messagesPath(conversation), body);
        } catch (error) {
          if (!isNotFound(error) || this.currentConversation !== conversation) throw error;
          // Deleted on another device: this message starts a new conversation.
          this.currentConversation = null;
          this.addSystemMessage(CONVERSATION_GONE);
          conversation = await this.ensureConversation();
          sent = await this.deps.api("POST", messagesPath(conversation), body);
        }
        const answer = sent as { assistant_message?: unknown; safety_notice?: unknown } | null;
        if (answer?.safety_notice === true && !crisisShown) this.addSystemMessage(crisisMessage());
        let reply: Message | null = isMessage(answer?.assistant_message) ? answer.assistant_message : null;
        // The server now holds the message and its reply after what it held: where scrolling back resumes.
        let replyRow: number | null = null;
        if (conversation === this.currentConversation) {
          setRow(asked, this.rowCount++);
          if (reply) replyRow = this.rowCount++;
        }
        if (reply && reply.status === "processing") reply = await this.waitForReply(reply.uuid);
        this.showReply(reply, () => {
          const now = this.deps.companion();
          if (now) applyFollowUpReaction(analysis, now);
        }, speak, replyRow);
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

  showReply(message: Message | null, onShown: () => void, speak = false, row: number | null = null): void {
    const companion = this.deps.companion();
    if (message?.status === "completed") {
      const content = typeof message.content === "string" ? message.content : "";
      const bubble = this.addMessage("assistant", content, this.deps.companionName(), message.uuid, true);
      setRow(bubble, row);
      this.attachActions(bubble, message.actions);
      this.scrollToTyping(bubble);
      if (speak || this.deps.preferences().autoSpeak === true) void this.speakMessage(message.uuid, null);
      onShown();
    } else if (message?.status === "failed") {
      companion?.perform("idle", { force: true });
      setRow(this.offerRetry(message.uuid), row);
    } else {
      companion?.perform("idle", { force: true });
      this.addSystemMessage(`${this.deps.companionName()} met plus de temps que prévu à répondre…`);
    }
  }

  /** A system bubble offering to ask for a failed reply again; a click removes it and retries. */
  private retryBubble(uuid: string): HTMLElement {
    const doc = this.deps.document;
    const { bubble, paragraph } = this.buildBubble("system", null, null);
    paragraph.textContent = `${this.deps.companionName()} n’a pas pu répondre.`;
    const button = doc.createElement("button");
    button.type = "button";
    button.className = "retry-button";
    button.textContent = "Réessayer";
    button.addEventListener("click", () => {
      bubble.remove();
      void this.retryReply(uuid, rowOf(bubble));
    });
    bubble.append(button);
    return bubble;
  }

  offerRetry(uuid: string): HTMLElement {
    this.typewriter.finishCurrent();
    const bubble = this.retryBubble(uuid);
    this.messages.append(bubble);
    this.dropOldest();
    this.scrollToBottom();
    return bubble;
  }

  /** Asks again for the failed reply `uuid` (standing at `row` in its conversation, when known). */
  async retryReply(uuid: string, row: number | null = null): Promise<void> {
    this.setComposerBusy(true);
    this.deps.companion()?.perform("work", { force: true });
    try {
      const answer = (await this.deps.api("POST", `/api/v1/messages/${encodeURIComponent(uuid)}/retry`)) as
        { assistant_message?: unknown } | null;
      let reply: Message | null = isMessage(answer?.assistant_message) ? answer.assistant_message : null;
      if (reply && reply.status === "processing") reply = await this.waitForReply(reply.uuid);
      this.showReply(reply, () => this.deps.companion()?.perform("review", { force: true }), false, row);
    } catch (error) {
      this.deps.companion()?.perform("idle", { force: true });
      if (isUnauthenticated(error)) this.deps.showPairing();
      else setRow(this.offerRetry(uuid), row);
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
