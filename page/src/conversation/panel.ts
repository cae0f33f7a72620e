// The conversations panel: the current appearance's conversations, the
// folder filter and its editor, and each row's inline editors.
import type { ApiMethod, Conversation, Folder } from "../shell/api";
import { isUnauthenticated } from "../shell/errors";
import {
  conversationDetails, conversationTitle, conversationsPath, emptyListText, filterOptions, isFolderFilter,
  settleFilter, visibleConversations, type FolderFilter,
} from "./listing";

const CONVERSATIONS_PAGE_CAP = 25;
const FOCUS_DELAY_MS = 40;

export interface PanelChat {
  currentConversation: string | null;
  /** Makes the conversation current and shows its newest messages. */
  showConversation(uuid: string, messageCount: unknown): Promise<void>;
  clearMessages(): void;
}

export interface PanelDeps {
  document: Document;
  api(method: ApiMethod, path: string, body?: unknown): Promise<unknown>;
  paged(path: string, cap: number): Promise<unknown[]>;
  chat: PanelChat;
  appearance(): string;
  showPairing(): void;
  /** Hides this panel through the page's one-panel rule. */
  closePanel(): void;
  notice(): void;
  later(callback: () => void, ms: number): void;
}

type FolderEditorMode = "create" | "rename" | "delete";

const folderPath = (uuid: string) => `/api/v1/folders/${encodeURIComponent(uuid)}`;
const conversationPath = (uuid: string) => `/api/v1/conversations/${encodeURIComponent(uuid)}`;

function isFolder(value: unknown): value is Folder {
  return !!value && typeof value === "object" && typeof (value as Folder).uuid === "string";
}

function isConversation(value: unknown): value is Conversation {
  return !!value && typeof value === "object" && typeof (value as Conversation).uuid === "string";
}

export class ConversationsPanel {
  filter: FolderFilter = "all";
  folders: Folder[] = [];
  conversations: Conversation[] = [];
  renaming: string | null = null;
  deleting: string | null = null;
  moving: string | null = null;

  constructor(private readonly deps: PanelDeps) {}

  private el<T extends HTMLElement = HTMLElement>(id: string): T {
    const element = this.deps.document.getElementById(id);
    if (!element) throw new Error(`Élément introuvable : ${id}`);
    return element as T;
  }

  private make<K extends keyof HTMLElementTagNameMap>(tag: K, className = "", text = ""): HTMLElementTagNameMap[K] {
    const element = this.deps.document.createElement(tag);
    if (className) element.className = className;
    if (text) element.textContent = text;
    return element;
  }

  private button(text: string, onClick: () => void, options: { title?: string; className?: string } = {}): HTMLButtonElement {
    const button = this.make("button", options.className ?? "", text);
    button.type = "button";
    if (options.title) {
      button.title = options.title;
      button.setAttribute("aria-label", options.title);
    }
    button.addEventListener("click", onClick);
    return button;
  }

  /** Wires the panel's fixed controls once. */
  wire(): void {
    const select = this.el<HTMLSelectElement>("folder-filter");
    select.addEventListener("change", () => {
      this.filter = select.value;
      this.closeFolderEditor();
      void this.reload();
    });
    this.el("new-folder").addEventListener("click", () => this.openFolderEditor("create"));
    this.el("rename-folder").addEventListener("click", () => this.openFolderEditor("rename"));
    this.el("delete-folder").addEventListener("click", () => this.openFolderEditor("delete"));
    this.el("show-archived").addEventListener("change", () => this.drawList());
    this.el("new-conversation").addEventListener("click", () => void this.newConversation());
  }

  /** What opening the panel does once it is shown. */
  async opened(): Promise<void> {
    this.renaming = this.deleting = this.moving = null;
    this.closeFolderEditor();
    await this.reload();
  }

  private failed(error: unknown): boolean {
    if (isUnauthenticated(error)) {
      this.deps.showPairing();
      return true;
    }
    return false;
  }

  async reload(): Promise<void> {
    try {
      const [folders, conversations] = await Promise.all([
        this.deps.api("GET", "/api/v1/folders"),
        this.deps.paged(conversationsPath(this.filter, this.deps.appearance()), CONVERSATIONS_PAGE_CAP),
      ]);
      this.folders = Array.isArray(folders) ? folders.filter(isFolder) : [];
      this.conversations = Array.isArray(conversations) ? conversations.filter(isConversation) : [];
    } catch (error) {
      if (this.failed(error)) return;
      this.folders = [];
      this.conversations = [];
    }
    this.drawFilter();
    this.drawList();
  }

  private selectedFolder(): Folder | undefined {
    return this.folders.find((f) => f.uuid === this.filter);
  }

  drawFilter(): void {
    this.filter = settleFilter(this.filter, this.folders);
    const select = this.el<HTMLSelectElement>("folder-filter");
    select.replaceChildren(
      ...filterOptions(this.folders).map(({ value, text }) => {
        const option = this.make("option", "", text);
        option.value = value;
        return option;
      }),
    );
    select.value = this.filter;
    const folderChosen = isFolderFilter(this.filter);
    this.el("rename-folder").hidden = !folderChosen;
    this.el("delete-folder").hidden = !folderChosen;
  }

  // ── Folder editor ──

  closeFolderEditor(): void {
    const editor = this.el("folder-editor");
    editor.hidden = true;
    editor.replaceChildren();
  }

  private async folderCall(call: () => Promise<void>): Promise<void> {
    try {
      await call();
    } catch (error) {
      // Other failures leave the editor open as it is.
      this.failed(error);
    }
  }

  openFolderEditor(mode: FolderEditorMode): void {
    const editor = this.el("folder-editor");
    const folder = this.selectedFolder();
    if (mode !== "create" && !folder) return;
    editor.replaceChildren();
    editor.hidden = false;
    if (mode === "delete" && folder) {
      editor.append(
        this.make("span", "", `Supprimer le dossier « ${folder.name} » ? (les conversations sont conservées)`),
        this.button("Oui", () => void this.folderCall(async () => {
          await this.deps.api("DELETE", folderPath(folder.uuid));
          this.filter = "all";
          this.closeFolderEditor();
          await this.reload();
        }), { className: "danger" }),
        this.button("Non", () => this.closeFolderEditor()),
      );
      return;
    }
    const field = this.make("input");
    field.type = "text";
    field.maxLength = 80;
    field.placeholder = "Nom du dossier…";
    if (mode === "rename" && folder) field.value = folder.name;
    const submit = () => {
      const name = field.value.trim();
      if (!name) return;
      void this.folderCall(async () => {
        if (mode === "create") {
          const created = (await this.deps.api("POST", "/api/v1/folders", { name })) as { uuid?: unknown } | null;
          if (typeof created?.uuid === "string") this.filter = created.uuid;
        } else if (folder) {
          await this.deps.api("PATCH", folderPath(folder.uuid), { name });
        }
        this.closeFolderEditor();
        await this.reload();
      });
    };
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        submit();
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.closeFolderEditor();
      }
    });
    editor.append(field, this.button("✓", submit, { title: "Valider" }), this.button("✕", () => this.closeFolderEditor(), { title: "Annuler" }));
    field.focus();
  }

  // ── The list ──

  drawList(): void {
    const list = this.el("conversation-list");
    const showArchived = this.el<HTMLInputElement>("show-archived").checked;
    const shown = visibleConversations(this.conversations, showArchived);
    if (shown.length === 0) {
      list.replaceChildren(this.make("p", "conversation-list__empty", emptyListText(showArchived)));
      return;
    }
    list.replaceChildren(...shown.map((c) => this.row(c)));
    list.querySelector<HTMLInputElement>(".conversation-edit input")?.focus();
  }

  private async change(call: () => Promise<unknown>): Promise<void> {
    try {
      await call();
    } catch (error) {
      if (this.failed(error)) return;
    }
    await this.reload();
  }

  private row(c: Conversation): HTMLElement {
    if (this.renaming === c.uuid) return this.renameRow(c);
    if (this.deleting === c.uuid) return this.deleteRow(c);
    if (this.moving === c.uuid) return this.moveRow(c);
    return this.normalRow(c);
  }

  private renameRow(c: Conversation): HTMLElement {
    const row = this.make("div", "conversation-edit");
    const field = this.make("input");
    field.type = "text";
    field.maxLength = 255;
    field.placeholder = "Titre de la conversation…";
    field.value = c.title ?? "";
    const save = () => {
      const title = field.value.trim();
      this.renaming = null;
      void this.change(() => this.deps.api("PATCH", conversationPath(c.uuid), { title: title || null }));
    };
    const cancel = () => {
      this.renaming = null;
      this.drawList();
    };
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        save();
      } else if (event.key === "Escape") {
        event.preventDefault();
        cancel();
      }
    });
    row.append(field, this.button("✓", save, { title: "Enregistrer" }), this.button("✕", cancel, { title: "Annuler" }));
    return row;
  }

  private deleteRow(c: Conversation): HTMLElement {
    const row = this.make("div", "conversation-confirm");
    row.append(
      this.make("span", "", "Supprimer cette conversation ?"),
      this.button("Oui", () => {
        this.deleting = null;
        void this.change(async () => {
          await this.deps.api("DELETE", conversationPath(c.uuid));
          if (this.deps.chat.currentConversation === c.uuid) {
            this.deps.chat.currentConversation = null;
            this.deps.chat.clearMessages();
          }
        });
      }, { className: "danger" }),
      this.button("Non", () => {
        this.deleting = null;
        this.drawList();
      }),
    );
    return row;
  }

  private moveRow(c: Conversation): HTMLElement {
    const row = this.make("div", "conversation-move");
    const select = this.make("select");
    select.setAttribute("aria-label", "Dossier");
    const none = this.make("option", "", "Sans dossier");
    none.value = "";
    select.append(none, ...this.folders.map((f) => {
      const option = this.make("option", "", f.name);
      option.value = f.uuid;
      return option;
    }));
    select.value = c.folder?.uuid && this.folders.some((f) => f.uuid === c.folder?.uuid) ? c.folder.uuid : "";
    row.append(
      select,
      this.button("✓", () => {
        this.moving = null;
        void this.change(() => this.deps.api("PATCH", conversationPath(c.uuid), { folder: select.value || null }));
      }, { title: "Déplacer" }),
      this.button("✕", () => {
        this.moving = null;
        this.drawList();
      }, { title: "Annuler" }),
    );
    return row;
  }

  private normalRow(c: Conversation): HTMLElement {
    const row = this.make("div", "conversation-row");
    const open = this.button("", () => void this.openConversation(c.uuid, c.message_count), {
      className: `conversation-open${this.deps.chat.currentConversation === c.uuid ? " is-active" : ""}`,
    });
    open.append(this.make("strong", "", conversationTitle(c)), this.make("span", "", conversationDetails(c)));
    const actions = this.make("div", "conversation-actions");
    actions.append(
      this.button("✎", () => {
        this.renaming = c.uuid;
        this.deleting = null;
        this.drawList();
      }, { title: "Renommer" }),
      this.button("📁", () => {
        this.moving = c.uuid;
        this.renaming = this.deleting = null;
        this.drawList();
      }, { title: "Déplacer vers un dossier" }),
      c.archived_at
        ? this.button("↩", () => void this.change(() => this.deps.api("PATCH", conversationPath(c.uuid), { archived: false })), { title: "Désarchiver" })
        : this.button("🗃", () => void this.change(() => this.deps.api("PATCH", conversationPath(c.uuid), { archived: true })), { title: "Archiver" }),
      this.button("🗑", () => {
        this.deleting = c.uuid;
        this.renaming = this.moving = null;
        this.drawList();
      }, { title: "Supprimer", className: "danger" }),
    );
    row.append(open, actions);
    return row;
  }

  // ── Opening and creating ──

  private focusComposer(): void {
    this.deps.later(() => this.el("chat-input").focus(), FOCUS_DELAY_MS);
  }

  async openConversation(uuid: string, messageCount?: number): Promise<void> {
    this.deps.chat.currentConversation = uuid;
    this.deps.closePanel();
    this.deps.notice();
    try {
      await this.deps.chat.showConversation(uuid, messageCount);
    } catch (error) {
      if (this.failed(error)) return;
      this.deps.chat.clearMessages();
    }
    this.focusComposer();
  }

  async newConversation(): Promise<void> {
    try {
      const created = (await this.deps.api("POST", "/api/v1/conversations", {
        title: null,
        appearance: this.deps.appearance(),
      })) as { uuid?: unknown } | null;
      if (typeof created?.uuid !== "string") return;
      this.deps.chat.currentConversation = created.uuid;
      this.deps.chat.clearMessages();
      this.deps.closePanel();
      this.deps.notice();
      this.focusComposer();
    } catch (error) {
      this.failed(error);
    }
  }
}
