import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DiagnosticSources } from "../../src/account/diagnostic";
import { SETTINGS_LEVEL_KEY } from "../../src/account/settings-level";
import { SettingsPanel, type Autostart } from "../../src/account/settings";
import { loadPage } from "./chat-fixture";
import { memoryStorage } from "./memory-storage";

const refuse = (text: string) => async () => {
  throw text;
};

function setup(over: { autostart?: Partial<Autostart>; clipboard?: (text: string) => Promise<void>; host?: Record<string, (args: Record<string, unknown>) => unknown> } = {}) {
  loadPage();
  const storage = memoryStorage();
  let autostartOn = false;
  const autostart: Autostart = {
    isEnabled: async () => autostartOn,
    enable: async () => void (autostartOn = true),
    disable: async () => void (autostartOn = false),
    ...over.autostart,
  };
  const host: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_api_url: () => "https://reveri.example",
    set_api_url: ({ url }) => {
      if (!String(url).startsWith("https://")) throw "L’adresse du serveur doit commencer par https://.";
      return null;
    },
    is_paired: () => true,
    ...over.host,
  };
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    await Promise.resolve();
    if (!host[name]) throw `Commande inconnue : « ${name} ».`;
    return host[name](args);
  });
  const copied: string[] = [];
  const diagnostic: DiagnosticSources = {
    now: () => new Date("2026-05-01T10:00:00Z"),
    appVersion: async () => "1.0.16",
    shellVersion: async () => "2.48",
    apiUrl: () => invoke("get_api_url"),
    isPaired: () => invoke("is_paired"),
    launchAtStartup: () => autostart.isEnabled(),
    appearance: () => "didi",
    profile: () => "balanced",
    doNotDisturb: () => false,
    platform: () => "Linux x86_64",
    language: () => "fr-FR",
    reducedMotion: () => false,
    viewport: () => ({ width: 460, height: 620 }),
  };
  const panel = new SettingsPanel({
    document, invoke, autostart, storage: () => storage, diagnostic,
    writeClipboard: over.clipboard ?? (async (text) => void copied.push(text)),
  });
  panel.wire();
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
  const status = () => [$("settings-status").textContent, $("settings-status").dataset.tone ?? null];
  return { panel, storage, invoke, copied, $, status, autostartOn: () => autostartOn };
}

beforeEach(() => document.body.replaceChildren());

describe("the settings level", () => {
  it("applies and keeps a level the server sends; an unknown one changes nothing", () => {
    const s = setup();
    s.panel.applyLevel("preteen");
    expect([s.$("app").dataset.settingsLevel, s.storage.getItem(SETTINGS_LEVEL_KEY)]).toEqual(["preteen", "preteen"]);
    s.panel.applyLevel("adult");
    s.panel.applyLevel(undefined);
    expect([s.$("app").dataset.settingsLevel, s.storage.getItem(SETTINGS_LEVEL_KEY)]).toEqual(["preteen", "preteen"]);
  });

  it("at start, the stored level applies; none stored leaves no level", () => {
    const s = setup();
    s.panel.applyStoredLevel();
    expect(s.$("app").hasAttribute("data-settings-level")).toBe(false);
    s.storage.setItem(SETTINGS_LEVEL_KEY, "child");
    s.panel.applyStoredLevel();
    expect(s.$("app").dataset.settingsLevel).toBe("child");
  });
});

describe("start at login", () => {
  it("shows the real state; when it cannot be read the checkbox stays disabled", async () => {
    const on = setup({ autostart: { isEnabled: async () => true } });
    await on.panel.readAutostart();
    expect([on.$<HTMLInputElement>("launch-at-startup").checked, on.$<HTMLInputElement>("launch-at-startup").disabled]).toEqual([true, false]);
    const unreadable = setup({ autostart: { isEnabled: refuse("Démarrage automatique illisible") } });
    await unreadable.panel.readAutostart();
    expect(unreadable.$<HTMLInputElement>("launch-at-startup").disabled).toBe(true);
  });

  it.each([
    ["ticked: enabled", true, {}, true],
    ["ticked but refused: the real state comes back", true, { enable: refuse("Dossier en lecture seule") }, false],
    ["ticked, refused and unreadable: the box keeps the click", true, { enable: refuse("x"), isEnabled: refuse("y") }, true],
  ] as const)("%s", async (_, tick, autostart, shown) => {
    const s = setup({ autostart });
    const box = s.$<HTMLInputElement>("launch-at-startup");
    box.checked = tick;
    await s.panel.changeAutostart();
    expect(box.checked).toBe(shown);
  });

  it("unticked: disabled", async () => {
    const s = setup();
    const box = s.$<HTMLInputElement>("launch-at-startup");
    box.checked = true;
    await s.panel.changeAutostart();
    box.checked = false;
    box.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(s.autostartOn()).toBe(false));
  });
});

describe("the server address", () => {
  it.each([
    ["  https://reveri.example/  ", "https://reveri.example/", ["Adresse enregistrée.", "ok"]],
    ["reveri.example", "reveri.example", ["L’adresse du serveur doit commencer par https://.", "error"]],
  ])("%j", async (typed, sent, status) => {
    const s = setup();
    s.$<HTMLInputElement>("settings-api-url").value = typed;
    s.$("save-settings").click();
    await vi.waitFor(() => expect(s.status()).toEqual(status));
    expect(s.invoke.mock.calls.filter(([name]) => name === "set_api_url")).toEqual([["set_api_url", { url: sent }]]);
  });

  it("an unreachable host is worded", async () => {
    const s = setup({ host: { set_api_url: () => { throw "TIMEOUT"; } } });
    await s.panel.saveAddress();
    expect(s.status()).toEqual(["Reveri met trop de temps à répondre. Réessayez dans un instant.", "error"]);
  });

  it("opening fills the field, and the status starts empty without a tone", async () => {
    const s = setup();
    await s.panel.saveAddress();
    await s.panel.fillAddress();
    s.panel.clearStatus();
    expect([s.$<HTMLInputElement>("settings-api-url").value, ...s.status()]).toEqual(["https://reveri.example", "", null]);
  });

  it("a settings file the host cannot use is said on opening, the field left as it is", async () => {
    const unusable = "Fichier de réglages inutilisable (/home/léa/.config/fr.reveri.desktop/config.json). Son contenu n’est pas un objet JSON valide. Enregistrez de nouveau l’adresse du serveur.";
    const s = setup({ host: { get_api_url: () => { throw unusable; } } });
    s.$<HTMLInputElement>("settings-api-url").value = "https://typed.example";
    await s.panel.fillAddress();
    expect([s.$<HTMLInputElement>("settings-api-url").value, ...s.status()]).toEqual(["https://typed.example", unusable, "error"]);
  });
});

describe("the diagnostic", () => {
  it("is copied as indented JSON; without the server address it says « inconnue » and still succeeds", async () => {
    const s = setup({ host: { get_api_url: () => { throw "Fichier de réglages illisible"; }, is_paired: () => true } });
    s.$("copy-diagnostic").click();
    await vi.waitFor(() => expect(s.status()).toEqual(["Diagnostic copié dans le presse-papiers.", "ok"]));
    const copied = JSON.parse(s.copied[0]);
    expect([copied.server, copied.device]).toEqual([{ apiUrl: "inconnue" }, { paired: true }]);
    expect(s.copied[0]).toContain('\n  "app": {\n    "version": "1.0.16"');
  });

  it("a clipboard failure is said", async () => {
    const s = setup({ clipboard: refuse("NotAllowedError") });
    await s.panel.copyDiagnostic();
    expect(s.status()).toEqual(["Impossible de copier le diagnostic.", "error"]);
  });
});
