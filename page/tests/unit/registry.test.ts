import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeatureRegistry, PANELS, type Services } from "../../src/shell/registry";
import { registry } from "../../src/shell/services";
import { hidePanel, openPanel, wirePanelButtons } from "../../src/shell/panels";
import { openChat, toggleChat } from "../../src/shell/chat";
import { lastUserActivity } from "../../src/shell/activity";

const noServices = (): Services => ({
  say: () => undefined,
  hideTeaser: () => undefined,
  addSystemMessage: () => undefined,
  addCompanionMessage: () => undefined,
  refreshProgress: () => undefined,
  clearMessages: () => undefined,
  loadCurrentConversation: async () => undefined,
  refreshMemoryCandidates: () => undefined,
  applySettingsLevel: () => undefined,
  setSettingsLevel: () => undefined,
});

describe("the feature registry", () => {
  it("lets several features hear one event, in registration order, even when one of them fails", async () => {
    const errors: unknown[] = [];
    const reg = new FeatureRegistry(noServices(), (error) => errors.push(error));
    const heard: string[] = [];
    reg.register({ name: "a", on: { panelClosed: (panel) => heard.push(`a:${panel}`) } });
    reg.register({ name: "b", on: { panelClosed: () => { throw new Error("b broke"); } } });
    reg.register({ name: "c", on: { panelClosed: async (panel) => { heard.push(`c:${panel}`); throw new Error("c rejected"); } } });
    reg.listen("panelClosed", (panel) => heard.push(`shell:${panel}`));
    reg.emit("panelClosed", "stars-panel");
    expect(heard).toEqual(["a:stars-panel", "c:stars-panel", "shell:stars-panel"]);
    await Promise.resolve();
    expect(errors.map((e) => (e as Error).message)).toEqual(["b broke", "c rejected"]);
  });

  it("refuses a second owner of a service or a panel, and keeps the first", () => {
    const reg = new FeatureRegistry(noServices());
    const say = vi.fn();
    reg.register({ name: "life", provides: { say }, panels: [{ id: "pantry-panel" }] });
    expect(() => reg.register({ name: "other", provides: { say: () => undefined } })).toThrow(/say.*life/);
    expect(() => reg.register({ name: "other", panels: [{ id: "pantry-panel" }] })).toThrow(/pantry-panel/);
    reg.services.say("Coucou", 1000);
    expect(say).toHaveBeenCalledWith("Coucou", 1000);
    expect(reg.names()).toEqual(["life"]);
  });

  it("runs the page-load step and each start-up stage feature by feature", () => {
    const reg = new FeatureRegistry(noServices());
    const ran: string[] = [];
    for (const name of ["life", "conversation"]) {
      reg.register({
        name,
        pageLoad: () => ran.push(`${name}:load`),
        startup: { controls: () => ran.push(`${name}:controls`), timers: () => ran.push(`${name}:timers`) },
      });
    }
    reg.runPageLoad();
    reg.runStartup("timers");
    reg.runStartup("controls");
    reg.runStartup("character");
    expect(ran).toEqual(["life:load", "conversation:load", "life:timers", "conversation:timers", "life:controls", "conversation:controls"]);
  });
});

describe("panels and the chat through the page's registry", () => {
  const opened: string[] = [];
  const closed: string[] = [];
  beforeEach(() => {
    vi.useFakeTimers();
    opened.length = 0;
    closed.length = 0;
    const panels = PANELS.map((id) => `<section id="${id}" hidden></section>`).join("");
    document.body.innerHTML = `<main id="app">
      <section id="speech" hidden>
        <button id="open-pantry" aria-expanded="false"></button><button id="open-friends"></button>
        <button id="open-conversations"></button><button id="close-pantry"></button>
        <div id="messages"></div><input id="chat-input" />${panels}
      </section>
      <button id="pet-teaser">Coucou</button><button id="pet-hitbox"></button></main>`;
  });
  afterEach(() => vi.useRealTimers());

  // Registered once for the file: the page's registry lives as long as the page.
  registry.register({
    name: "test-life",
    panels: [{
      id: "pantry-panel", openers: ["open-pantry"], closer: "close-pantry", toggle: true,
      onOpen: (by) => opened.push(`pantry:${by}`), onClose: () => closed.push("pantry"),
    }],
  });
  registry.register({
    name: "test-account",
    panels: [{ id: "friends-panel", openers: ["open-friends"], toggle: true }],
  });
  registry.register({ name: "test-conversation", panels: [{ id: "conversations-panel", openers: ["open-conversations"] }] });
  registry.listen("panelClosed", (panel) => closed.push(`event:${panel}`));

  const shown = (id: string) => !(document.getElementById(id) as HTMLElement).hidden;
  const click = (id: string) => (document.getElementById(id) as HTMLElement).click();

  it("toggles from a toggle opener, always opens from the others, and closes the one shown", () => {
    wirePanelButtons();
    click("open-pantry");
    expect([shown("speech"), shown("pantry-panel")]).toEqual([true, true]);
    expect(document.getElementById("open-pantry")?.getAttribute("aria-expanded")).toBe("true");
    click("open-friends");
    expect([shown("pantry-panel"), shown("friends-panel")]).toEqual([false, true]);
    expect(document.getElementById("open-pantry")?.getAttribute("aria-expanded")).toBe("false");
    click("open-friends");
    expect(shown("friends-panel")).toBe(false);
    click("open-conversations");
    click("open-conversations");
    expect(shown("conversations-panel")).toBe(true);
    openPanel("pantry-panel");
    click("close-pantry");
    expect(opened).toEqual(["pantry:opener", "pantry:call"]);
    expect(closed).toEqual([
      "pantry", "event:pantry-panel", "event:friends-panel", "event:conversations-panel", "pantry", "event:pantry-panel",
    ]);
    hidePanel("pantry-panel");
    expect(closed).toHaveLength(6);
  });

  it("opens the chat with no panel over it, the teaser gone, activity marked and the input focused 40 ms later", () => {
    openPanel("pantry-panel");
    document.getElementById("speech")!.hidden = true;
    (document.getElementById("pet-hitbox") as HTMLElement).focus();
    vi.setSystemTime(new Date(2026, 0, 2, 10, 0, 0));
    toggleChat();
    expect([shown("speech"), shown("pantry-panel"), shown("pet-teaser")]).toEqual([true, false, false]);
    expect(lastUserActivity()).toBe(new Date(2026, 0, 2, 10, 0, 0).getTime());
    vi.advanceTimersByTime(39);
    expect(document.activeElement?.id).toBe("pet-hitbox");
    vi.advanceTimersByTime(1);
    expect(document.activeElement?.id).toBe("chat-input");
    toggleChat();
    expect(shown("speech")).toBe(false);
    openChat();
    expect(shown("speech")).toBe(true);
  });
});
