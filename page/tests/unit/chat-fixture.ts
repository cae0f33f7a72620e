// The real page document with a chat session whose server, host and
// companion are stand-ins that record what they were asked.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { vi } from "vitest";
import { ChatSession, type ChatDeps, type ReplyAudio } from "../../src/conversation/chat";
import type { ApiMethod } from "../../src/shell/api";
import { companionNameFor, currentCompanionName, setCompanionName } from "../../src/shell/companion-name";

// Vitest runs from the page folder.
const page = readFileSync(join(process.cwd(), "index.html"), "utf8");

export function loadPage(): void {
  const body = /<body[^>]*>([\s\S]*)<\/body>/.exec(page)?.[1] ?? "";
  document.body.innerHTML = body.replace(/<script[\s\S]*?<\/script>/g, "");
}

export interface ApiCallRecord {
  method: ApiMethod;
  path: string;
  body: unknown;
  /** System bubbles shown when the call was made. */
  shownBefore: string[];
}

type Route = (body: unknown, path: string) => unknown;

export function systemTexts(): string[] {
  return [...document.querySelectorAll("#messages .message--system .message__text")].map((p) => p.textContent ?? "");
}

export function bubbles(): string[] {
  return [...document.querySelectorAll("#messages .message")].map((b) => {
    const role = /message--(\w+)/.exec(b.className)?.[1];
    const text = b.querySelector(".message__text .sr-only")?.textContent ?? b.querySelector(".message__text")?.textContent;
    return `${role}: ${text}`;
  });
}

export function chatFixture(overrides: Partial<ChatDeps> = {}) {
  loadPage();
  const calls: ApiCallRecord[] = [];
  const routes = new Map<string, Route>();
  const hostCalls: { name: string; args: Record<string, unknown> }[] = [];
  const hostRoutes = new Map<string, (args: Record<string, unknown>) => unknown>();
  const audios: { source: string; paused: boolean }[] = [];
  const companion = {
    protectEmotionalContext: vi.fn(),
    perform: vi.fn(() => true),
    express: vi.fn(() => true),
    notice: vi.fn(),
  };
  const session = { pairedMode: true, requiredVersion: null as string | null, serverCompanionName: "Reveri" };
  const prefs = { voiceReplies: true, autoSpeak: false };
  const hooks = {
    showPairing: vi.fn(), markUserActivity: vi.fn(), refreshProgress: vi.fn(),
    refreshMemoryCandidates: vi.fn(), startCountdown: vi.fn(),
  };
  let appearance = "didi";
  let uuid = 0;

  async function answer(method: ApiMethod, path: string, body: unknown): Promise<unknown> {
    calls.push({ method, path, body, shownBefore: systemTexts() });
    await Promise.resolve();
    const key = `${method} ${path.replace(/[?&]page=\d+$/, "")}`;
    const route = routes.get(key) ?? [...routes.entries()].find(([k]) => k.endsWith("*") && key.startsWith(k.slice(0, -1)))?.[1];
    if (!route) throw `no route for ${key}`;
    return route(body, path);
  }

  const deps: ChatDeps = {
    document,
    api: (method, path, body) => answer(method, path, body),
    paged: async (path) => (await answer("GET", path, null)) as unknown[],
    // A route answers the whole list; the page asked for is cut out of it here.
    page: async (path, page) => {
      const perPage = Number(/[?&]per_page=(\d+)/.exec(path)?.[1] ?? 50);
      const list = (await answer("GET", `${path.replace(/[?&]per_page=\d+/, "")}?page=${page}`, null)) as unknown[];
      return { items: list.slice((page - 1) * perPage, page * perPage), hasMore: list.length > page * perPage };
    },
    invoke: async (name, args) => {
      hostCalls.push({ name, args });
      await Promise.resolve();
      const route = hostRoutes.get(name);
      if (!route) throw `Commande inconnue : « ${name} ».`;
      return route(args);
    },
    companion: () => companion,
    session,
    appearance: () => appearance,
    companionName: currentCompanionName,
    showCompanionName: () => {
      const labels: Record<string, string> = { didi: "Didi", ruzo: "Ruzo" };
      setCompanionName(companionNameFor(labels[appearance] ?? "Compagnon", session.serverCompanionName));
    },
    preferences: () => prefs,
    ...hooks,
    createAudio: (source): ReplyAudio => {
      const audio = { source, paused: false };
      audios.push(audio);
      return { play: async () => undefined, pause: () => void (audio.paused = true) };
    },
    newUuid: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, "0")}`,
    now: () => Date.now(),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    later: (callback, ms) => void setTimeout(callback, ms),
    ...overrides,
  };
  setCompanionName("Compagnon");
  const chat = new ChatSession(deps);
  return {
    chat, calls, companion, session, prefs, hooks, hostCalls, audios,
    /** Answers `METHOD path` (a trailing * matches any rest); a thrown text is the host's error. */
    route(key: string, handler: Route) {
      routes.set(key, handler);
    },
    host(name: string, handler: (args: Record<string, unknown>) => unknown) {
      hostRoutes.set(name, handler);
    },
    setAppearance(id: string) {
      appearance = id;
    },
    input: () => document.getElementById("chat-input") as HTMLInputElement,
    callsTo: (key: string) => calls.filter((c) => `${c.method} ${c.path}`.startsWith(key)),
  };
}
