// The memories panel: the list with its pin, edit and forget modes, the new
// memory form, and the assistant's suggestions with their badges. Every change
// reloads from the server; nothing is kept beyond what is drawn.
import type { Memory, MemoryCandidate } from "../shell/api";
import { errorMessage, isUnauthenticated } from "../shell/errors";
import { candidateBadges, forgetQuestion, noMemoriesText, useCountText } from "./texts";

type Method = "GET" | "POST" | "PATCH" | "DELETE";

export interface MemoriesDeps {
  document: Document;
  api(method: Method, path: string, body?: unknown): Promise<unknown>;
  isPaired(): boolean;
  showPairing(): void;
  companionName(): string;
  /** The settings level shows the memories button (the ⚙ dot leads there, so it lights only then). */
  memoriesReachable(): boolean;
}

const MEMORIES = "/api/v1/memories";
const CANDIDATES = "/api/v1/memory-candidates";

const listOf = <T>(answer: unknown): T[] => (Array.isArray(answer) ? (answer as T[]) : []);

export class MemoriesPanel {
  private readonly doc: Document;
  private pending = 0;
  // Requests still out, by method and path: a second click or submit of the same action is ignored.
  private readonly inFlight = new Set<string>();

  constructor(private readonly deps: MemoriesDeps) {
    this.doc = deps.document;
  }

  private element<T extends HTMLElement = HTMLElement>(id: string): T {
    const element = this.doc.getElementById(id);
    if (!element) throw new Error(`Élément introuvable : ${id}`);
    return element as T;
  }

  private make<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
    const element = this.doc.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  private button(text: string, onClick: () => void, className?: string, label?: string): HTMLButtonElement {
    const button = this.make("button", className, text);
    button.type = "button";
    if (label) {
      button.title = label;
      button.setAttribute("aria-label", label);
    }
    button.addEventListener("click", onClick);
    return button;
  }

  /** A failed user action: back to pairing when the device was removed, else said in the panel. */
  private report(error: unknown): void {
    if (isUnauthenticated(error)) {
      this.deps.showPairing();
      return;
    }
    const status = this.element("memory-status");
    status.textContent = `Action impossible : ${errorMessage(error)}`;
    status.hidden = false;
  }

  /** Runs a change once at a time per key; true when it went through (a failure is reported). */
  private async attempt(key: string, change: () => Promise<unknown>): Promise<boolean> {
    if (this.inFlight.has(key)) return false;
    this.inFlight.add(key);
    try {
      await change();
      return true;
    } catch (error) {
      this.report(error);
      return false;
    } finally {
      this.inFlight.delete(key);
    }
  }

  async reload(): Promise<void> {
    const status = this.element("memory-status");
    status.hidden = true;
    status.textContent = "";
    try {
      this.renderList(listOf<Memory>(await this.deps.api("GET", `${MEMORIES}?per_page=100`)));
    } catch (error) {
      this.report(error);
    }
    await this.refreshCandidates();
  }

  /** Background read of the suggestions; a failure keeps the badges as they were. */
  async refreshCandidates(): Promise<void> {
    if (!this.deps.isPaired()) return;
    let candidates: MemoryCandidate[];
    try {
      candidates = listOf<MemoryCandidate>(await this.deps.api("GET", CANDIDATES));
    } catch {
      return;
    }
    this.renderCandidates(candidates);
    this.pending = candidates.length;
    this.drawBadges();
  }

  /** The pairing screen shows: the next account's suggestions are not these. */
  forgetAccount(): void {
    this.pending = 0;
    this.renderCandidates([]);
    this.element("memory-list").replaceChildren();
    this.hideForm();
    this.drawBadges();
  }

  /** The badges for the suggestions last read; called again when the settings level changes. */
  drawBadges(): void {
    const { badge, dot, title } = candidateBadges(this.pending);
    const memoryBadge = this.element("memory-badge");
    memoryBadge.textContent = badge ?? "";
    memoryBadge.hidden = badge === null;
    this.element("settings-badge").hidden = !(dot && this.deps.memoriesReachable());
    this.element("open-memories").title = title;
  }

  private renderCandidates(candidates: MemoryCandidate[]): void {
    const box = this.element("memory-candidates");
    box.replaceChildren();
    box.hidden = candidates.length === 0;
    for (const candidate of candidates) {
      const card = this.make("div", "candidate-card");
      const question = this.make("p", "candidate-card__q", `${this.deps.companionName()} propose de retenir : `);
      question.append(this.make("strong", undefined, `« ${candidate.content} »`), " — tu confirmes ?");
      const actions = this.make("div", "candidate-card__actions");
      const decide = async (change: () => Promise<unknown>, then: () => Promise<void>) => {
        for (const b of actions.querySelectorAll("button")) b.disabled = true;
        if (await this.attempt(`candidate ${candidate.uuid}`, change)) await then();
        else for (const b of actions.querySelectorAll("button")) b.disabled = false;
      };
      const path = `${CANDIDATES}/${encodeURIComponent(candidate.uuid)}`;
      actions.append(
        this.button("Oui, retiens", () => void decide(() => this.deps.api("POST", `${path}/confirm`), () => this.reload()), "primary"),
        this.button("Non merci", () => void decide(() => this.deps.api("DELETE", path), () => this.refreshCandidates())),
      );
      card.append(question, actions);
      box.append(card);
    }
  }

  private renderList(memories: Memory[]): void {
    const list = this.element("memory-list");
    list.replaceChildren();
    if (memories.length === 0) {
      list.append(this.make("p", "memory-list__empty", noMemoriesText(this.deps.companionName())));
      return;
    }
    for (const memory of memories) list.append(this.card(memory));
  }

  private card(memory: Memory): HTMLElement {
    const card = this.make("div", memory.pinned ? "memory-card is-pinned" : "memory-card");
    const content = this.make("p", "memory-card__content", memory.content);
    const meta = this.make("div", "memory-card__meta");
    if (memory.pinned) meta.append(this.make("span", "memory-card__badge", "📌 Épinglé"));
    const used = useCountText(memory.use_count);
    if (used) meta.append(this.make("span", "memory-card__uses", used));
    const path = `${MEMORIES}/${encodeURIComponent(memory.uuid)}`;
    const actions = this.make("div", "memory-card__actions");
    actions.append(
      memory.pinned
        ? this.button("📍", () => void this.change("DELETE", `${path}/pin`), undefined, "Désépingler")
        : this.button("📌", () => void this.change("POST", `${path}/pin`), undefined, "Épingler"),
      this.button("✎", () => this.editMode(card, content, memory), undefined, "Modifier"),
      this.button("🗑", () => this.forgetMode(card, content, path), "danger", "Oublier"),
    );
    const foot = this.make("div", "memory-card__foot");
    foot.append(meta, actions);
    card.append(content, foot);
    return card;
  }

  /** A change followed by a reload; a failed change is reported and nothing is redrawn. */
  private async change(method: Method, path: string, body?: unknown): Promise<void> {
    if (await this.attempt(`${method} ${path}`, () => this.deps.api(method, path, body))) await this.reload();
  }

  private editMode(card: HTMLElement, content: HTMLElement, memory: Memory): void {
    const block = this.make("div", "memory-card__edit");
    const area = this.make("textarea");
    area.maxLength = 2000;
    area.rows = 3;
    area.value = memory.content;
    area.setAttribute("aria-label", "Modifier le souvenir");
    const save = () => {
      const text = area.value.trim();
      if (text === "") return;
      void this.change("PATCH", `${MEMORIES}/${encodeURIComponent(memory.uuid)}`, { content: text });
    };
    area.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void this.reload();
      }
    });
    const actions = this.make("div", "memory-card__edit-actions");
    actions.append(this.button("Enregistrer", save, "primary"), this.button("Annuler", () => void this.reload()));
    block.append(area, actions);
    this.replaceContent(card, content, block);
    area.focus();
  }

  private forgetMode(card: HTMLElement, content: HTMLElement, path: string): void {
    const block = this.make("div", "memory-card__edit");
    const actions = this.make("div", "memory-card__edit-actions");
    actions.append(
      this.button("Oublier", () => void this.change("DELETE", path), "primary"),
      this.button("Annuler", () => void this.reload()),
    );
    block.append(this.make("p", undefined, forgetQuestion(this.deps.companionName())), actions);
    this.replaceContent(card, content, block);
  }

  // One mode at a time per card: the content (or the other mode's block) makes way.
  private replaceContent(card: HTMLElement, content: HTMLElement, block: HTMLElement): void {
    const current = card.querySelector(".memory-card__edit") ?? content;
    current.replaceWith(block);
  }

  showForm(): void {
    this.element("memory-form").hidden = false;
    this.element("memory-input").focus();
  }

  hideForm(): void {
    this.element("memory-form").hidden = true;
    this.element<HTMLTextAreaElement>("memory-input").value = "";
  }

  async submitForm(): Promise<void> {
    const text = this.element<HTMLTextAreaElement>("memory-input").value.trim();
    if (text === "") return;
    if (!(await this.attempt(`POST ${MEMORIES}`, () => this.deps.api("POST", MEMORIES, { content: text })))) return;
    this.hideForm();
    await this.reload();
  }

  wire(): void {
    this.element("new-memory").addEventListener("click", () => this.showForm());
    this.element("memory-form").addEventListener("submit", (event) => {
      event.preventDefault();
      void this.submitForm();
    });
    this.element("memory-cancel").addEventListener("click", () => this.hideForm());
    // Closing the panel throws the form's text away: Escape over a draft keeps both (« Annuler » drops it).
    this.element("memory-input").addEventListener("keydown", (event) => {
      if (event.key === "Escape" && this.element<HTMLTextAreaElement>("memory-input").value.trim() !== "") event.preventDefault();
    });
  }
}
