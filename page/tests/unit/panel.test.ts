import { beforeEach, describe, expect, it, vi } from "vitest";
import { ConversationsPanel } from "../../src/conversation/panel";
import type { Conversation, Folder } from "../../src/shell/api";
import { loadPage } from "./chat-fixture";

// A small account on the server side: folders and conversations, changed by the panel's calls.
function account() {
  const folders: Folder[] = [{ uuid: "f1", name: "École", conversation_count: 1 }];
  const conversations: (Conversation & { deleted?: boolean })[] = [
    { uuid: "c1", title: "Devoirs", appearance: "didi", folder: { uuid: "f1" }, archived_at: null, created_at: "2026-03-02T08:05:00Z", last_message_at: null, message_count: 2 },
    { uuid: "c2", title: null, appearance: "didi", folder: null, archived_at: "2026-03-03T08:00:00Z", created_at: "2026-03-01T08:05:00Z", last_message_at: null, message_count: 1 },
  ];
  const calls: string[] = [];
  let failWith: string | null = null;
  const api = vi.fn(async (method: string, path: string, body?: unknown) => {
    calls.push(`${method} ${path}${body ? ` ${JSON.stringify(body)}` : ""}`);
    if (failWith) throw failWith;
    const id = path.split("/").pop()!;
    if (method === "GET" && path === "/api/v1/folders") return folders;
    if (method === "POST" && path === "/api/v1/folders") {
      folders.push({ uuid: "f2", name: (body as { name: string }).name, conversation_count: 0 });
      return { uuid: "f2" };
    }
    if (method === "DELETE" && path.startsWith("/api/v1/folders/")) {
      folders.splice(folders.findIndex((f) => f.uuid === id), 1);
      for (const c of conversations) if (c.folder?.uuid === id) c.folder = null;
      return null;
    }
    if (method === "PATCH" && path.startsWith("/api/v1/conversations/")) {
      const c = conversations.find((x) => x.uuid === id)!;
      const change = body as { title?: string | null; archived?: boolean; folder?: string | null };
      if ("title" in change) c.title = change.title ?? null;
      if ("archived" in change) c.archived_at = change.archived ? "2026-03-04T00:00:00Z" : null;
      if ("folder" in change) c.folder = change.folder ? { uuid: change.folder } : null;
      return null;
    }
    if (method === "DELETE" && path.startsWith("/api/v1/conversations/")) {
      conversations.find((x) => x.uuid === id)!.deleted = true;
      return null;
    }
    if (method === "POST" && path === "/api/v1/conversations") return { uuid: "c3" };
    return null;
  });
  const paged = vi.fn(async (path: string) => {
    calls.push(`GET ${path}`);
    if (failWith) throw failWith;
    if (path.includes("/messages")) return [{ uuid: "m", role: "user", content: "salut" }];
    const folder = /folder=([^&]+)/.exec(path)?.[1];
    return conversations.filter((c) => !c.deleted && (!folder || (folder === "none" ? !c.folder : c.folder?.uuid === folder)));
  });
  return { folders, conversations, calls, api, paged, fail: (text: string | null) => (failWith = text) };
}

function setup() {
  loadPage();
  const server = account();
  const chat = { currentConversation: "c1" as string | null, showConversation: vi.fn(async () => undefined), clearMessages: vi.fn() };
  const hooks = { showPairing: vi.fn(), closePanel: vi.fn(), notice: vi.fn() };
  const panel = new ConversationsPanel({
    document, api: server.api, paged: server.paged, chat, appearance: () => "didi", ...hooks,
    later: (callback) => callback(),
  });
  panel.wire();
  const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
  const rows = () => [...document.querySelectorAll("#conversation-list > *")].map((r) => `${r.className}: ${r.textContent}`);
  const click = async (selector: string, index = 0) => {
    document.querySelectorAll<HTMLElement>(selector)[index].click();
    await vi.waitFor(() => expect(server.api.mock.results.every((r) => r.type !== "incomplete")).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { panel, server, chat, hooks, $, rows, click };
}

beforeEach(() => document.body.replaceChildren());

describe("the list", () => {
  it("shows active conversations, archived ones on request, each row in its mode", async () => {
    const s = setup();
    await s.panel.opened();
    expect(s.server.calls.slice(0, 2)).toEqual(["GET /api/v1/folders", "GET /api/v1/conversations?appearance=didi"]);
    expect(s.rows()).toEqual(["conversation-row: Devoirs2 messages✎📁🗃🗑"]);
    expect(s.$(".conversation-open").classList.contains("is-active")).toBe(true);
    s.$<HTMLInputElement>("#show-archived").click();
    expect(s.rows()[1]).toMatch(/^conversation-row: Conversation du 1 mars.*1 message · archivée✎📁↩🗑$/);
    await s.click(".conversation-actions button[title='Supprimer']", 1);
    expect(s.rows().map((r) => r.split(":")[0])).toEqual(["conversation-row", "conversation-confirm"]);
    // Renaming one row leaves no row waiting for a deletion answer.
    await s.click(".conversation-actions button[title='Renommer']", 0);
    expect(s.rows().map((r) => r.split(":")[0])).toEqual(["conversation-edit", "conversation-row"]);
    await s.click(".conversation-actions button[title='Déplacer vers un dossier']", 0);
    expect(s.rows().map((r) => r.split(":")[0])).toEqual(["conversation-row", "conversation-move"]);
  });

  it("clearing a title sends null; the row then reads « Conversation du »", async () => {
    const s = setup();
    await s.panel.opened();
    await s.click("button[title='Renommer']");
    expect(document.activeElement).toBe(s.$(".conversation-edit input"));
    s.$<HTMLInputElement>(".conversation-edit input").value = "   ";
    await s.click("button[title='Enregistrer']");
    expect(s.server.calls).toContain('PATCH /api/v1/conversations/c1 {"title":null}');
    expect(s.rows()[0]).toMatch(/^conversation-row: Conversation du 2 mars/);
  });

  it("deleting the conversation shown empties the chat", async () => {
    const s = setup();
    await s.panel.opened();
    await s.click("button[title='Supprimer']");
    await s.click(".conversation-confirm .danger");
    expect(s.chat.currentConversation).toBeNull();
    expect(s.chat.clearMessages).toHaveBeenCalled();
    expect(s.rows()).toEqual(["conversation-list__empty: Aucune conversation active. Créez-en une !"]);
  });

  it("archiving, moving and opening", async () => {
    const s = setup();
    await s.panel.opened();
    await s.click("button[title='Déplacer vers un dossier']");
    expect(s.$<HTMLSelectElement>(".conversation-move select").value).toBe("f1");
    s.$<HTMLSelectElement>(".conversation-move select").value = "";
    await s.click("button[title='Déplacer']");
    await s.click("button[title='Archiver']");
    expect(s.server.calls.filter((c) => c.startsWith("PATCH"))).toEqual([
      'PATCH /api/v1/conversations/c1 {"folder":null}',
      'PATCH /api/v1/conversations/c1 {"archived":true}',
    ]);
    s.$<HTMLInputElement>("#show-archived").click();
    await s.click(".conversation-open", 1);
    expect(s.chat.currentConversation).toBe("c2");
    expect(s.hooks.closePanel).toHaveBeenCalled();
    expect(s.chat.showConversation).toHaveBeenCalledWith("c2", 1);
  });

  it("a new conversation becomes the current one, with an empty chat and the panel closed", async () => {
    const s = setup();
    await s.panel.opened();
    await s.click("#new-conversation");
    expect(s.server.calls).toContain('POST /api/v1/conversations {"title":null,"appearance":"didi"}');
    expect(s.chat.currentConversation).toBe("c3");
    expect(s.chat.clearMessages).toHaveBeenCalled();
    expect(s.hooks.closePanel).toHaveBeenCalled();
    expect(s.hooks.notice).toHaveBeenCalled();
    expect(document.activeElement?.id).toBe("chat-input");
  });

  it.each([
    ["UNAUTHENTICATED", 1, ""],
    ["OFFLINE", 0, "conversation-list__empty: Aucune conversation active. Créez-en une !"],
  ])("a failed load (%s): pairing %i time(s), list %j", async (error, pairing, row) => {
    const s = setup();
    s.server.fail(error);
    await s.panel.opened();
    expect(s.hooks.showPairing).toHaveBeenCalledTimes(pairing);
    expect(s.rows().join("")).toBe(row);
  });
});

describe("folders", () => {
  it("a filter on a folder deleted elsewhere falls back to every conversation", async () => {
    const s = setup();
    await s.panel.opened();
    s.$<HTMLSelectElement>("#folder-filter").value = "f1";
    s.$("#folder-filter").dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(s.$("#rename-folder").hidden).toBe(false));
    expect(s.server.calls.at(-1)).toBe("GET /api/v1/conversations?folder=f1&appearance=didi");
    s.server.folders.length = 0;
    await s.panel.reload();
    expect(s.panel.filter).toBe("all");
    expect(s.$<HTMLSelectElement>("#folder-filter").value).toBe("all");
    expect(s.$("#rename-folder").hidden).toBe(true);
    expect(s.$("#delete-folder").hidden).toBe(true);
  });

  it("creating a folder selects it; deleting it keeps its conversations under « Toutes »", async () => {
    const s = setup();
    await s.panel.opened();
    expect([...s.$<HTMLSelectElement>("#folder-filter").options].map((o) => o.text))
      .toEqual(["Toutes les conversations", "Sans dossier", "École (1)"]);
    await s.click("#new-folder");
    const field = s.$<HTMLInputElement>("#folder-editor input");
    expect([field.placeholder, field.maxLength, document.activeElement === field]).toEqual(["Nom du dossier…", 80, true]);
    field.value = "  Vacances ";
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    await vi.waitFor(() => expect(s.panel.filter).toBe("f2"));
    await vi.waitFor(() => expect(s.$("#folder-editor").hidden).toBe(true));
    expect(s.server.calls).toContain('POST /api/v1/folders {"name":"Vacances"}');

    s.panel.filter = "f1";
    await s.panel.reload();
    await s.click("#delete-folder");
    expect(s.$("#folder-editor").textContent).toBe("Supprimer le dossier « École » ? (les conversations sont conservées)OuiNon");
    await s.click("#folder-editor .danger");
    await vi.waitFor(() => expect(s.panel.filter).toBe("all"));
    expect(s.rows()).toEqual(["conversation-row: Devoirs2 messages✎📁🗃🗑"]);
  });

  it("renaming the chosen folder starts from its name; Escape closes the editor unchanged", async () => {
    const s = setup();
    s.panel.filter = "f1";
    await s.panel.opened();
    await s.click("#rename-folder");
    const field = s.$<HTMLInputElement>("#folder-editor input");
    expect(field.value).toBe("École");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(s.$("#folder-editor").hidden).toBe(true);
    await s.click("#rename-folder");
    s.$<HTMLInputElement>("#folder-editor input").value = "Collège ";
    await s.click("#folder-editor button");
    await vi.waitFor(() => expect(s.server.calls).toContain('PATCH /api/v1/folders/f1 {"name":"Collège"}'));
    expect(s.server.calls.filter((c) => c.startsWith("PATCH"))).toHaveLength(1);
  });

  it("a failed folder change leaves the editor open, a lost token returns to pairing", async () => {
    const s = setup();
    await s.panel.opened();
    await s.click("#new-folder");
    s.$<HTMLInputElement>("#folder-editor input").value = "X";
    s.server.fail("OFFLINE");
    await s.click("#folder-editor button");
    expect(s.$("#folder-editor").hidden).toBe(false);
    expect(s.$<HTMLInputElement>("#folder-editor input").value).toBe("X");
    s.server.fail("UNAUTHENTICATED");
    await s.click("#folder-editor button");
    expect(s.hooks.showPairing).toHaveBeenCalledTimes(1);
  });
});
