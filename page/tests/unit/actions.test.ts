import { describe, expect, it, vi } from "vitest";
import { attachActions, type FileHit } from "../../src/conversation/actions";
import type { MessageAction } from "../../src/shell/api";

const hit = (name: string, is_dir = false): FileHit => ({ name, path: `/home/u/Documents/${name}`, folder: "/home/u/Documents", is_dir });

function setup(actions: MessageAction[] | undefined, answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  document.body.replaceChildren();
  const bubble = document.createElement("div");
  const bubbleClicks = vi.fn();
  bubble.addEventListener("click", bubbleClicks);
  document.body.append(bubble);
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const host = {
    invoke: vi.fn(async (name: string, args: Record<string, unknown>) => {
      calls.push({ name, args });
      const answer = answers[name];
      if (!answer) throw `Commande inconnue : « ${name} ».`;
      return answer(args);
    }),
    startCountdown: vi.fn(),
  };
  attachActions(bubble, actions, host);
  const buttons = () => [...bubble.querySelectorAll<HTMLButtonElement>(".message__action")];
  const settle = () => vi.waitFor(() => expect(buttons().every((b) => !b.textContent?.includes("Je cherche"))).toBe(true));
  return { bubble, bubbleClicks, calls, host, buttons, settle };
}

describe("the action row", () => {
  it.each([[undefined], [[]]])("no row for %j", (actions) => {
    expect(setup(actions as MessageAction[] | undefined).bubble.querySelector(".message__actions")).toBeNull();
  });

  it("one button per action, in order, with icon, label and title; a click stays out of the bubble", () => {
    const s = setup([
      { type: "timer", label: "Minuteur 10 min", minutes: 10, reason: "pâtes", url: "https://x.fr" },
      { type: "mail", label: "Écrire à Léa", url: "mailto:lea@exemple.fr" },
      { type: "site", label: "Wikipédia", url: "https://fr.wikipedia.org" },
    ]);
    expect(s.buttons().map((b) => [b.textContent, b.title])).toEqual([
      ["⏰ Minuteur 10 min", ""],
      ["✉️ Écrire à Léa", "Ouvre ta messagerie avec un brouillon"],
      ["🌐 Wikipédia", "https://fr.wikipedia.org"],
    ]);
    s.buttons()[0].click();
    expect(s.host.startCountdown).toHaveBeenCalledWith(10, "pâtes");
    expect(s.buttons()[0].textContent).toBe("⏰ Lancé : 10 min");
    expect(s.buttons()[0].disabled).toBe(true);
    expect(s.bubbleClicks).not.toHaveBeenCalled();
  });

  it.each([
    ["folder", { type: "folder", label: "Téléchargements", folder: "downloads" }, "open_folder", { kind: "downloads" }, "⚠️ Impossible d’ouvrir ce dossier"],
    ["link", { type: "search", label: "Chercher", url: "https://duckduckgo.com/?q=chat" }, "open_external", { url: "https://duckduckgo.com/?q=chat" }, "⚠️ Impossible d’ouvrir ce lien"],
  ])("%s: asks the host; a refusal disables the button with a warning", async (_, action, command, args, warning) => {
    const ok = setup([action as MessageAction], { [command]: () => null });
    ok.buttons()[0].click();
    await vi.waitFor(() => expect(ok.calls).toEqual([{ name: command, args }]));
    expect(ok.buttons()[0].disabled).toBe(false);
    const refused = setup([action as MessageAction], { [command]: () => { throw "Dossier introuvable."; } });
    refused.buttons()[0].click();
    await vi.waitFor(() => expect(refused.buttons()[0].textContent).toBe(warning));
    expect(refused.buttons()[0].disabled).toBe(true);
  });
});

describe("file search", () => {
  const action: MessageAction = { type: "files", label: "Chercher « facture »", query: "facture" };

  it("one hit: revealed at once, then the button reopens it", async () => {
    const s = setup([action], { find_files: () => [hit("facture.pdf")], reveal_file: () => null });
    s.buttons()[0].click();
    await s.settle();
    expect(s.buttons()[0].textContent).toBe("📂 facture.pdf · rouvrir");
    expect(s.buttons()[0].title).toBe("/home/u/Documents");
    s.buttons()[0].click();
    await vi.waitFor(() => expect(s.calls.filter((c) => c.name === "reveal_file")).toHaveLength(2));
    expect(s.calls.filter((c) => c.name === "find_files")).toHaveLength(1);
    expect(s.calls.at(-1)).toEqual({ name: "reveal_file", args: { path: "/home/u/Documents/facture.pdf" } });
  });

  it("several hits: a list after the row; a second click does nothing", async () => {
    const s = setup([action], { find_files: () => [hit("Factures", true), hit("facture.pdf")], reveal_file: () => null });
    s.buttons()[0].click();
    await s.settle();
    expect(s.buttons()[0].textContent).toBe("🔍 2 fichiers trouvés :");
    const files = [...s.bubble.querySelectorAll<HTMLButtonElement>(".message__actions + .message__files .message__file")];
    expect(files.map((f) => f.textContent)).toEqual(["📁 Factures/home/u/Documents", "📄 facture.pdf/home/u/Documents"]);
    files[1].click();
    s.buttons()[0].click();
    await vi.waitFor(() => expect(s.calls.filter((c) => c.name === "reveal_file")).toHaveLength(1));
    expect(s.calls.filter((c) => c.name === "find_files")).toHaveLength(1);
    expect(s.bubbleClicks).not.toHaveBeenCalled();
  });

  it.each([
    ["nothing found", () => [], "🔍 Rien trouvé avec « facture » · réessayer"],
    ["a failed search", () => { throw "Recherche impossible"; }, "⚠️ Recherche impossible · réessayer"],
  ])("%s leaves the button usable to search again", async (_, answer, text) => {
    const s = setup([action], { find_files: answer });
    s.buttons()[0].click();
    await vi.waitFor(() => expect(s.buttons()[0].textContent).toBe(text));
    expect(s.buttons()[0].disabled).toBe(false);
    s.buttons()[0].click();
    await vi.waitFor(() => expect(s.calls.filter((c) => c.name === "find_files")).toHaveLength(2));
  });
});
