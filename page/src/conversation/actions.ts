// The buttons under a reply: start the countdown, open a folder, find and
// reveal files, open a link. Nothing happens on the computer without a click.
import type { MessageAction } from "../shell/api";
import { actionIntent, actionText, actionTitle } from "./intents";

/** A file or folder the host's search found. */
export interface FileHit {
  name: string;
  path: string;
  folder: string;
  is_dir: boolean;
}

export interface ActionHost {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  startCountdown(minutes: number, reason: string): void;
}

function isFileHit(value: unknown): value is FileHit {
  const hit = value as Partial<FileHit> | null;
  return !!hit && typeof hit.path === "string" && typeof hit.name === "string";
}

function reveal(host: ActionHost, hit: FileHit): void {
  void host.invoke("reveal_file", { path: hit.path }).catch(() => undefined);
}

function fileList(doc: Document, hits: FileHit[], host: ActionHost): HTMLElement {
  const list = doc.createElement("div");
  list.className = "message__files";
  for (const hit of hits) {
    const button = doc.createElement("button");
    button.type = "button";
    button.className = "message__file";
    const name = doc.createElement("strong");
    name.textContent = `${hit.is_dir ? "📁" : "📄"} ${hit.name}`;
    const where = doc.createElement("span");
    where.textContent = String(hit.folder ?? "");
    button.append(name, where);
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      reveal(host, hit);
    });
    list.append(button);
  }
  return list;
}

async function searchFiles(query: string, button: HTMLButtonElement, row: HTMLElement, host: ActionHost, found: { hits: FileHit[] | null }): Promise<void> {
  if (found.hits?.length === 1) {
    reveal(host, found.hits[0]);
    return;
  }
  if (found.hits && found.hits.length > 1) return;
  button.disabled = true;
  button.textContent = "🔍 Je cherche…";
  try {
    const answer = await host.invoke("find_files", { query });
    const hits = Array.isArray(answer) ? answer.filter(isFileHit) : [];
    if (hits.length === 0) {
      button.textContent = `🔍 Rien trouvé avec « ${query} » · réessayer`;
    } else if (hits.length === 1) {
      found.hits = hits;
      const hit = hits[0];
      reveal(host, hit);
      button.textContent = `${hit.is_dir ? "📁" : "📂"} ${hit.name} · rouvrir`;
      button.title = String(hit.folder ?? "");
    } else {
      found.hits = hits;
      button.textContent = `🔍 ${hits.length} fichiers trouvés :`;
      row.after(fileList(button.ownerDocument, hits, host));
    }
  } catch {
    button.textContent = "⚠️ Recherche impossible · réessayer";
  } finally {
    button.disabled = false;
  }
}

async function openOrWarn(host: ActionHost, button: HTMLButtonElement, command: string, args: Record<string, unknown>, warning: string): Promise<void> {
  try {
    await host.invoke(command, args);
  } catch {
    button.textContent = warning;
    button.disabled = true;
  }
}

function run(action: MessageAction, button: HTMLButtonElement, row: HTMLElement, host: ActionHost, found: { hits: FileHit[] | null }): void {
  const intent = actionIntent(action);
  switch (intent.kind) {
    case "timer":
      host.startCountdown(intent.minutes, intent.reason);
      button.disabled = true;
      button.textContent = `⏰ Lancé : ${intent.minutes} min`;
      break;
    case "folder":
      void openOrWarn(host, button, "open_folder", { kind: intent.folder }, "⚠️ Impossible d’ouvrir ce dossier");
      break;
    case "files":
      void searchFiles(intent.query, button, row, host, found);
      break;
    case "link":
      void openOrWarn(host, button, "open_external", { url: intent.url }, "⚠️ Impossible d’ouvrir ce lien");
      break;
    case "none":
      break;
  }
}

/** Appends the reply's action row to its bubble; nothing when there is no action. */
export function attachActions(bubble: HTMLElement, actions: readonly MessageAction[] | null | undefined, host: ActionHost): void {
  if (!Array.isArray(actions) || actions.length === 0) return;
  const doc = bubble.ownerDocument;
  const row = doc.createElement("div");
  row.className = "message__actions";
  for (const action of actions) {
    if (!action || typeof action !== "object") continue;
    const button = doc.createElement("button");
    button.type = "button";
    button.className = "message__action";
    button.textContent = actionText(action);
    const title = actionTitle(action);
    if (title) button.title = title;
    const found = { hits: null as FileHit[] | null };
    button.addEventListener("click", (event) => {
      // The click must not reach the bubble, which would finish a reply being typed.
      event.stopPropagation();
      run(action, button, row, host, found);
    });
    row.append(button);
  }
  bubble.append(row);
}
