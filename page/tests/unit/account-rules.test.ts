import { describe, expect, it } from "vitest";
import { buildDiagnostic, diagnosticText, type DiagnosticSources } from "../../src/account/diagnostic";
import { countdownLine, displayedCode, normalizeFriendCode, secondsLeft } from "../../src/account/friend-code";
import { SETTINGS_LEVEL_KEY, readStoredLevel, storeLevel } from "../../src/account/settings-level";
import { candidateBadges, friendLine, useCountText } from "../../src/account/texts";
import { VISITOR_SIZE, visitorPlace } from "../../src/account/visitor";
import { memoryStorage } from "./memory-storage";

describe("friend codes", () => {
  it.each([
    ["k7p-2qx", "K7P2QX"],
    [" k7p 2qx ", "K7P2QX"],
    ["K7P2QX9", "K7P2QX9"],
    ["é7p-2qxx", "7P2QXX"],
    ["k7p2", null],
    ["k7p-2q", null],
    ["------", null],
  ])("%j is sent as %j", (typed, sent) => {
    expect(normalizeFriendCode(typed)).toBe(sent);
  });

  it("reads the code in two halves", () => {
    expect(displayedCode("K7P2QX")).toBe("K7P 2QX");
  });

  const expiry = "2026-05-01T10:10:00Z";
  const at = (iso: string) => Date.parse(iso);
  it.each([
    ["2026-05-01T10:00:00Z", 600, "Encore 10:00."],
    ["2026-05-01T10:00:00.600Z", 599, "Encore 9:59."],
    ["2026-05-01T10:04:55Z", 305, "Encore 5:05."],
    ["2026-05-01T10:09:59.400Z", 1, "Encore 0:01."],
    ["2026-05-01T10:09:59.600Z", 0, null],
    ["2026-05-01T11:00:00Z", 0, null],
  ])("at %s: %d s left", (now, seconds, line) => {
    expect(secondsLeft(expiry, at(now))).toBe(seconds);
    if (line) expect(countdownLine(seconds)).toBe(`Ton ami·e le tape dans « Mes amis ». ${line}`);
  });

  it("an expiry that cannot be read counts as expired", () => {
    expect(secondsLeft("bientôt", Date.now())).toBe(0);
  });
});

describe("memory and friend texts", () => {
  it.each([
    [0, { badge: null, dot: false, title: "Mémoire du compagnon" }],
    [1, { badge: "1 à confirmer", dot: true, title: "Mémoire — 1 à confirmer" }],
    [12, { badge: "12 à confirmer", dot: true, title: "Mémoire — 12 à confirmer" }],
  ])("%d pending suggestions", (n, badges) => {
    expect(candidateBadges(n)).toEqual(badges);
  });

  it.each([[3, "Utilisé 3×"], [1, "Utilisé 1×"], [0, null], [undefined, null]])("use count %j", (count, text) => {
    expect(useCountText(count)).toBe(text);
  });

  it.each([
    [4, "Ruzo · niv. 3 · 🔥 4"],
    [0, "Ruzo · niv. 3"],
  ])("a friend with a streak of %d", (streak, line) => {
    expect(friendLine({ uuid: "f", name: "Léa", companion: { name: "Ruzo", appearance: "ruzo", level: 3, streak } })).toBe(line);
  });
});

describe("where a visitor stands", () => {
  const s = VISITOR_SIZE;
  const stage = { left: 0, top: 0, right: 460, bottom: 620, width: 460 };
  const pet = (left: number) => ({ left, top: 384, right: left + 230, bottom: 614, width: 230 });
  it.each([
    ["centred: on the left, mirrored", pet(115), { side: "left", left: 115 - 0.6 * s, top: 614 - s }],
    ["just enough room on the left", pet(0.6 * s), { side: "left", left: 0, top: 614 - s }],
    ["at the far left: on the right", pet(0), { side: "right", left: 230 - 0.4 * s, top: 614 - s }],
    ["far left in a narrow stage: kept inside", pet(0), { side: "right", left: 0, top: 614 - s }, { ...stage, width: 150, right: 150 }],
  ])("%s", (_, box, place, within = stage) => {
    expect(visitorPlace(box, within)).toEqual(place);
  });
  it("is 80 % of the companion", () => expect(s).toBe(184));
});

describe("the stored settings level", () => {
  it.each([
    [{ [SETTINGS_LEVEL_KEY]: "child" }, "child"],
    [{ [SETTINGS_LEVEL_KEY]: "preteen" }, "preteen"],
    [{ [SETTINGS_LEVEL_KEY]: "full" }, "full"],
    [{ [SETTINGS_LEVEL_KEY]: "adult" }, null],
    [{}, null],
  ])("%j gives %j", (entries, level) => {
    expect(readStoredLevel(memoryStorage(entries))).toBe(level);
  });

  it("a storage that refuses reads or writes leaves no level and no error", () => {
    const broken = { getItem: () => { throw new Error("refusé"); }, setItem: () => { throw new Error("plein"); } } as unknown as Storage;
    expect(readStoredLevel(broken)).toBeNull();
    expect(() => storeLevel(broken, "child")).not.toThrow();
  });
});

describe("the diagnostic", () => {
  const sources = (over: Partial<DiagnosticSources> = {}): DiagnosticSources => ({
    now: () => new Date("2026-05-01T10:00:00Z"),
    appVersion: async () => "1.0.16",
    shellVersion: async () => "2.48.3",
    apiUrl: async () => "https://reveri.example",
    isPaired: async () => true,
    launchAtStartup: async () => true,
    appearance: () => "ruzo",
    profile: () => "lively",
    doNotDisturb: () => false,
    platform: () => "Linux x86_64",
    language: () => "fr-FR",
    reducedMotion: () => false,
    viewport: () => ({ width: 460, height: 620 }),
    ...over,
  });

  it("lists its members in a fixed order, indented by two spaces", async () => {
    const text = diagnosticText(await buildDiagnostic(sources()));
    expect(text).toBe(`{
  "generatedAt": "2026-05-01T10:00:00.000Z",
  "app": {
    "version": "1.0.16",
    "shellVersion": "2.48.3"
  },
  "server": {
    "apiUrl": "https://reveri.example"
  },
  "device": {
    "paired": true
  },
  "preferences": {
    "appearance": "ruzo",
    "profile": "lively",
    "doNotDisturb": false,
    "launchAtStartup": true
  },
  "environment": {
    "platform": "Linux x86_64",
    "language": "fr-FR",
    "reducedMotion": false,
    "viewport": {
      "width": 460,
      "height": 620
    }
  }
}`);
  });

  it("each failed read gives its own fallback and leaves the others", async () => {
    const failing = async () => {
      throw "OFFLINE";
    };
    const d = await buildDiagnostic(sources({
      appVersion: failing, shellVersion: async () => "", apiUrl: failing, isPaired: failing, launchAtStartup: async () => "yes",
    }));
    expect([d.app, d.server, d.device, d.preferences.launchAtStartup]).toEqual([
      { version: "inconnue", shellVersion: "inconnue" }, { apiUrl: "inconnue" }, { paired: false }, false,
    ]);
    expect(d.preferences.profile).toBe("lively");
  });
});
