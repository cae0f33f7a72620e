// The friends panel: my friend code with its countdown, adding a friend's
// code, the list with visits and the two-click remove and block, and the
// polling that plays friends' companions visiting, one after the other.
import type { Friend, Visit } from "../shell/api";
import {
  FRIEND_CODE_TOO_SHORT, countdownLine, displayedCode, normalizeFriendCode, secondsLeft,
} from "./friend-code";
import { NO_FRIENDS, friendLine } from "./texts";

type Method = "GET" | "POST" | "DELETE";

export const POLL_EVERY_MS = 20_000;
export const DISARM_MS = 4000;
export const VISIT_BUTTON_PAUSE_MS = 3000;
/** Visits waiting to be played; each takes about 11 s, so more would be a flood, not a visit. */
export const MAX_QUEUED_VISITS = 5;

export interface FriendsOptions {
  body: HTMLElement;
  api(method: Method, path: string, body?: unknown): Promise<unknown>;
  getAppearance(): string;
  /** The name of our companion as the page shows it. */
  companionName(): string;
  /** What another user's companion is drawn as. */
  appearanceForOthers(id: string): string;
  drawAvatar(element: HTMLElement, appearance: string): void;
  say(text: string, ms: number): void;
  errorMessage(error: unknown): string;
  onVisit(): void;
  playVisitor(appearance: string): Promise<void>;
  isPaired(): boolean;
  isDocumentHidden(): boolean;
  onDocumentShown(listener: () => void): void;
  now(): number;
  every(callback: () => void, ms: number): () => void;
  later(callback: () => void, ms: number): void;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export class FriendsPanel {
  friends: Friend[] = [];
  readonly list: HTMLElement;
  readonly status: HTMLElement;
  readonly codeBox: HTMLElement;
  readonly codeInput: HTMLInputElement;
  private stopCountdown: (() => void) | null = null;
  private pollingStarted = false;
  private polling = false;
  readonly queue: Visit[] = [];
  private visiting = false;
  private readonly doc: Document;

  constructor(private readonly options: FriendsOptions) {
    this.doc = options.body.ownerDocument;
    const body = options.body;
    body.replaceChildren();

    const codeTile = this.make("button", "toy");
    codeTile.type = "button";
    codeTile.dataset.friendCode = "";
    codeTile.append(
      this.make("span", "toy__emoji", "🔑"),
      this.make("strong", undefined, "Mon code ami"),
      this.make("span", undefined, "À montrer à ton ami·e quand vous êtes ensemble. Valable 10 minutes."),
    );
    codeTile.addEventListener("click", () => void this.showCode());

    this.codeBox = this.make("div", "friend-code");
    this.codeBox.hidden = true;
    this.status = this.make("p", "friends-status");
    this.status.hidden = true;

    const form = this.make("form", "add-friend");
    form.setAttribute("autocomplete", "off");
    const label = this.make("label", undefined, "Le code de ton ami·e");
    label.htmlFor = "friend-code-input";
    this.codeInput = this.make("input", "add-friend__input");
    this.codeInput.id = "friend-code-input";
    this.codeInput.type = "text";
    this.codeInput.maxLength = 9;
    this.codeInput.autocapitalize = "characters";
    this.codeInput.spellcheck = false;
    this.codeInput.placeholder = "Ex. K7P2QX";
    const submit = this.make("button", "add-friend__button", "Ajouter");
    submit.type = "submit";
    form.append(label, this.codeInput, submit);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      void this.add();
    });

    this.list = this.make("div", "friends-list");
    this.list.setAttribute("aria-live", "polite");
    body.append(codeTile, this.codeBox, this.status, form, this.list);
  }

  private make<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, content?: string): HTMLElementTagNameMap[K] {
    const element = this.doc.createElement(tag);
    if (className) element.className = className;
    if (content !== undefined) element.textContent = content;
    return element;
  }

  tell(message: string): void {
    this.status.textContent = message;
    this.status.hidden = false;
  }

  async refresh(): Promise<void> {
    try {
      const answer = (await this.options.api("GET", "/api/v1/friends")) as { friends?: unknown } | null;
      this.friends = Array.isArray(answer?.friends) ? (answer.friends as Friend[]) : [];
      this.renderList();
    } catch (error) {
      this.tell(this.options.errorMessage(error));
    }
  }

  async showCode(): Promise<void> {
    let answer: { code?: unknown; expires_at?: unknown } | null;
    try {
      answer = (await this.options.api("POST", "/api/v1/friends/code")) as typeof answer;
    } catch (error) {
      this.tell(this.options.errorMessage(error));
      return;
    }
    const code = text(answer?.code);
    const expiresAt = text(answer?.expires_at);
    this.stopCountdown?.();
    this.codeBox.hidden = false;
    const update = () => {
      const seconds = secondsLeft(expiresAt, this.options.now());
      if (seconds === 0) {
        this.stopCountdown?.();
        this.stopCountdown = null;
        this.codeBox.hidden = true;
        this.codeBox.replaceChildren();
        return;
      }
      this.codeBox.replaceChildren(this.make("strong", undefined, displayedCode(code)), this.make("span", undefined, countdownLine(seconds)));
    };
    this.stopCountdown = this.options.every(update, 1000);
    update();
  }

  async add(): Promise<void> {
    const code = normalizeFriendCode(this.codeInput.value);
    if (!code) {
      this.tell(FRIEND_CODE_TOO_SHORT);
      return;
    }
    let answer: { friend?: Friend } | null;
    try {
      answer = (await this.options.api("POST", "/api/v1/friends", { code })) as typeof answer;
    } catch (error) {
      this.tell(this.options.errorMessage(error));
      return;
    }
    const friend = answer?.friend;
    if (!friend) return;
    this.codeInput.value = "";
    this.friends = [...this.friends.filter((f) => f.uuid !== friend.uuid), friend];
    this.renderList();
    this.tell(`🎉 ${friend.name} est maintenant ton ami·e !`);
    this.options.say(`🎉 ${friend.name} et ${text(friend.companion?.name)} sont nos amis !`, 5000);
  }

  renderList(): void {
    this.list.replaceChildren();
    if (this.friends.length === 0) {
      this.list.append(this.make("p", "friends-empty", NO_FRIENDS));
      return;
    }
    for (const friend of this.friends) this.list.append(this.row(friend));
  }

  private row(friend: Friend): HTMLElement {
    const row = this.make("div", "friend");
    const avatar = this.make("span", "friend__avatar");
    avatar.setAttribute("aria-hidden", "true");
    this.options.drawAvatar(avatar, this.options.appearanceForOthers(text(friend.companion?.appearance)));

    const about = this.make("div", "friend__text");
    about.append(this.make("strong", undefined, friend.name), this.make("span", undefined, friendLine(friend)));

    const visit = this.make("button", "friend__visit", "🏠 Visite");
    visit.type = "button";
    visit.title = `Envoyer ton compagnon chez ${friend.name}`;
    visit.addEventListener("click", () => void this.visit(friend, visit));

    const actions = this.make("div", "friend__actions");
    actions.hidden = true;
    const more = this.make("button", "friend__more", "⋯");
    more.type = "button";
    more.setAttribute("aria-label", `Retirer ou bloquer ${friend.name}`);
    more.addEventListener("click", () => (actions.hidden = !actions.hidden));
    const path = `/api/v1/friends/${encodeURIComponent(friend.uuid)}`;
    actions.append(
      this.confirmButton("Retirer", `Retirer ${friend.name} ?`, friend, () => this.options.api("DELETE", path),
        `${friend.name} a été retiré·e de tes amis.`),
      this.confirmButton("Bloquer", `Bloquer ${friend.name} ?`, friend, () => this.options.api("POST", `${path}/block`),
        `${friend.name} est bloqué·e : plus de visites, et il ne pourra plus t’ajouter.`),
    );
    row.append(avatar, about, visit, more, actions);
    return row;
  }

  /** First click arms (for 4 s), the second one acts. */
  confirmButton(label: string, question: string, friend: Friend, action: () => Promise<unknown>, done: string): HTMLButtonElement {
    const button = this.make("button", "friend__danger", label);
    button.type = "button";
    let armed = 0;
    const disarm = () => {
      armed = 0;
      button.textContent = label;
    };
    button.addEventListener("click", async () => {
      if (!armed) {
        const arming = ++armedSerial;
        armed = arming;
        button.textContent = `${question} Oui`;
        this.options.later(() => {
          if (armed === arming) disarm();
        }, DISARM_MS);
        return;
      }
      disarm();
      try {
        await action();
      } catch (error) {
        this.tell(this.options.errorMessage(error));
        return;
      }
      this.friends = this.friends.filter((f) => f.uuid !== friend.uuid);
      this.renderList();
      this.tell(done);
    });
    return button;
  }

  async visit(friend: Friend, button: HTMLButtonElement): Promise<void> {
    button.disabled = true;
    try {
      await this.options.api("POST", `/api/v1/friends/${encodeURIComponent(friend.uuid)}/visit`, {
        appearance: this.options.getAppearance(),
      });
      this.tell(`🏠 ${this.options.companionName()} part en visite chez ${friend.name} !`);
      this.options.say(`À tout à l’heure ! Je vais dire coucou à ${friend.name} 👋`, 4000);
    } catch (error) {
      this.tell(this.options.errorMessage(error));
    } finally {
      this.options.later(() => (button.disabled = false), VISIT_BUTTON_PAUSE_MS);
    }
  }

  /** Once: every 20 s, when the page is shown again, and right now. */
  startPolling(): void {
    if (this.pollingStarted) return;
    this.pollingStarted = true;
    this.options.every(() => void this.poll(), POLL_EVERY_MS);
    this.options.onDocumentShown(() => void this.poll());
    void this.poll();
  }

  async poll(): Promise<void> {
    if (this.polling || this.options.isDocumentHidden() || !this.options.isPaired()) return;
    this.polling = true;
    try {
      const appearance = encodeURIComponent(this.options.getAppearance());
      const answer = (await this.options.api("GET", `/api/v1/friends/visits?appearance=${appearance}`)) as { visits?: unknown } | null;
      if (Array.isArray(answer?.visits)) {
        // Visits beyond the bound are dropped, not kept for later.
        const room = Math.max(0, MAX_QUEUED_VISITS - this.queue.length);
        this.queue.push(...(answer.visits as Visit[]).slice(0, room));
      }
    } catch {
      // The next poll tries again.
    } finally {
      this.polling = false;
    }
    void this.nextVisit();
  }

  async nextVisit(): Promise<void> {
    if (this.visiting) return;
    const visit = this.queue.shift();
    if (!visit) return;
    this.visiting = true;
    try {
      this.options.onVisit();
      this.options.say(`🏠 ${text(visit.companion?.name)} vient te rendre visite de la part de ${text(visit.from?.name)} !`, 6000);
      await this.options.playVisitor(this.options.appearanceForOthers(text(visit.companion?.appearance)));
    } catch {
      // A visit that could not be drawn does not hold up the next one.
    } finally {
      this.visiting = false;
    }
    await this.nextVisit();
  }
}

// Each arming gets its own number, so an old disarm timer cannot end a new arming.
let armedSerial = 0;
