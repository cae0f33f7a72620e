import { describe, expect, it, vi } from "vitest";
import { memoryStorage } from "./memory-storage";
import {
  PREFERENCES_KEY, PreferenceSync, companionSettings, defaultPreferences, mergeServerSettings, parsePreferences,
  pickEditable, type ApiCall,
} from "../../src/presence/preferences";

describe("loading the stored record", () => {
  const defaults = defaultPreferences();
  it.each([
    ["nothing stored", null, defaults],
    ["two fields", `{"profile":"lively","doNotDisturb":true}`, { ...defaults, profile: "lively", doNotDisturb: true }],
    ["an unknown profile", `{"profile":"turbo","proactivity":"helpful"}`, { ...defaults, proactivity: "helpful" }],
    ["an unknown proactivity", `{"proactivity":"always","autoSpeak":true}`, { ...defaults, autoSpeak: true }],
    ["null switches", `{"voiceReplies":null,"pushToTalk":false}`, { ...defaults, pushToTalk: false }],
    ["a switch stored as text", `{"doNotDisturb":"false"}`, defaults],
    ["invalid JSON", `{"profile":"lively"`, defaults],
    ["a JSON array", `["lively"]`, defaults],
    ["another version", `{"version":7,"profile":"discreet"}`, { ...defaults, profile: "discreet" }],
  ])("%s", (_name, text, expected) => {
    expect(parsePreferences(text)).toEqual(expected);
  });

  it("gives the controller the profile's numbers", () => {
    expect(companionSettings({ ...defaults, profile: "discreet", doNotDisturb: true })).toEqual({
      movementSpeed: 0.65, sleepDelayMinutes: 10, animationIntensity: 0.55, doNotDisturb: true,
    });
  });
});

describe("merging the server's settings", () => {
  const local = { ...defaultPreferences(), profile: "lively" as const };
  it.each([
    ["values of the right type", { profile: "discreet", auto_speak: true, proactivity: "off" },
      { ...local, profile: "discreet", autoSpeak: true, proactivity: "off" }],
    ["a string for a switch", { do_not_disturb: "yes" }, local],
    ["a number for a profile", { profile: 2 }, local],
    ["an unknown profile name", { profile: "turbo", push_to_talk: false }, { ...local, pushToTalk: false }],
    ["keys outside the mapping", { floating_size: "large", presence_notifications: true, doNotDisturb: true }, local],
    ["no settings at all", null, local],
  ])("%s", (_name, settings, expected) => {
    expect(mergeServerSettings(local, settings)).toEqual(expected);
  });
});

describe("picking the editable values", () => {
  const local = { ...defaultPreferences(), profile: "discreet" as const, doNotDisturb: true };
  it.each([
    [["profile", "do_not_disturb"], { profile: "discreet", do_not_disturb: true }],
    [["floating_size", "voice_replies", "doNotDisturb"], { voice_replies: true }],
    [[], {}],
    [null, {}],
  ])("%o", (editable, expected) => {
    expect(pickEditable(local, editable)).toEqual(expected);
  });
});

function serverWith(record: Record<string, unknown>) {
  const calls: { method: string; body: unknown }[] = [];
  const api: ApiCall = async (method, _path, body) => {
    calls.push({ method, body });
    if (method === "PATCH") return { ...record, customized: true, settings: (body as { settings: object }).settings };
    return record;
  };
  return { api, calls };
}

describe("pulling the server's settings", () => {
  const stored = JSON.stringify({ profile: "lively", doNotDisturb: true });

  it("seeds a server nobody customised with one PATCH of the editable local values", async () => {
    const { api, calls } = serverWith({ customized: false, level: "full", editable: ["profile", "do_not_disturb"], settings: { profile: "balanced" } });
    const storage = memoryStorage({ [PREFERENCES_KEY]: stored });
    const applied = vi.fn();
    const sync = new PreferenceSync({ api, storage, isSignedIn: () => true, applyCompanion: applied });
    await sync.pull(true);
    expect(calls).toEqual([
      { method: "GET", body: undefined },
      { method: "PATCH", body: { settings: { profile: "lively", do_not_disturb: true } } },
    ]);
    expect(sync.record.profile).toBe("lively");
    expect(applied).toHaveBeenCalledWith(expect.objectContaining({ movementSpeed: 1.25, doNotDisturb: true }));
  });

  it("takes a child's settings from the server without sending any", async () => {
    const { api, calls } = serverWith({ customized: false, level: "child", editable: [], settings: { profile: "discreet", do_not_disturb: false, auto_speak: "yes" } });
    const storage = memoryStorage({ [PREFERENCES_KEY]: stored });
    const levels: string[] = [];
    const sync = new PreferenceSync({ api, storage, isSignedIn: () => true, onLevel: (l) => levels.push(l) });
    await sync.pull(true);
    expect(calls.map((c) => c.method)).toEqual(["GET"]);
    expect(levels).toEqual(["child"]);
    expect(JSON.parse(storage.getItem(PREFERENCES_KEY) as string)).toEqual({
      ...defaultPreferences(), profile: "discreet", doNotDisturb: false,
    });
  });

  it("pulls at most once in 5 minutes unless forced, and not at all signed out", async () => {
    const { api, calls } = serverWith({ customized: true, level: "full", editable: [], settings: {} });
    let now = 1_000_000;
    let signedIn = false;
    const sync = new PreferenceSync({ api, storage: memoryStorage(), isSignedIn: () => signedIn, now: () => now });
    await sync.pull(true);
    expect(calls).toHaveLength(0);
    signedIn = true;
    await sync.pull(false);
    now += 4 * 60 * 1000;
    await sync.pull(false);
    expect(calls).toHaveLength(1);
    await sync.pull(true);
    expect(calls).toHaveLength(2);
    now += 5 * 60 * 1000;
    await sync.pull(false);
    expect(calls).toHaveLength(3);
  });

  it("tries again at the next trigger after a failed read", async () => {
    let fail = true;
    const calls: string[] = [];
    const api: ApiCall = async (method) => {
      calls.push(method);
      if (fail) throw "OFFLINE";
      return { customized: true, level: "full", editable: [], settings: { profile: "discreet" } };
    };
    const sync = new PreferenceSync({ api, storage: memoryStorage(), isSignedIn: () => true, now: () => 0 });
    await sync.pull(false);
    expect(sync.record.profile).toBe("balanced");
    fail = false;
    await sync.pull(false);
    expect(calls).toEqual(["GET", "GET"]);
    expect(sync.record.profile).toBe("discreet");
  });
});

describe("pushing the settings", () => {
  it("sends one PATCH with the latest values after three quick changes", async () => {
    vi.useFakeTimers();
    try {
      const { api, calls } = serverWith({ customized: true, level: "full", editable: ["profile", "auto_speak", "floating_size"], settings: {} });
      const sync = new PreferenceSync({ api, storage: memoryStorage(), isSignedIn: () => true });
      await sync.pull(true);
      calls.length = 0;
      sync.update("profile", "discreet");
      sync.push();
      await vi.advanceTimersByTimeAsync(300);
      sync.update("autoSpeak", true);
      sync.push();
      await vi.advanceTimersByTimeAsync(300);
      sync.update("profile", "lively");
      sync.push();
      await vi.advanceTimersByTimeAsync(799);
      expect(calls).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(calls).toEqual([{ method: "PATCH", body: { settings: { profile: "lively", auto_speak: true } } }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends nothing while no server record is known or nothing is editable", async () => {
    vi.useFakeTimers();
    try {
      const { api, calls } = serverWith({ customized: true, level: "child", editable: [], settings: {} });
      const sync = new PreferenceSync({ api, storage: memoryStorage(), isSignedIn: () => true });
      sync.push();
      await vi.advanceTimersByTimeAsync(1000);
      await sync.pull(true);
      sync.push();
      await vi.advanceTimersByTimeAsync(1000);
      expect(calls.map((c) => c.method)).toEqual(["GET"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
