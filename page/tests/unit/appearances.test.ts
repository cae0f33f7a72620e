import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  SPRITE_MANIFEST, animationDuration, appearanceForOthers, drawRestingFrame, drawSpriteFrame, getAppearance, isAppearanceAvailable,
  registerExclusiveAppearance, resetAppearances, type AnimationName,
} from "../../src/presence/sprites";
import {
  applyAppearanceTheme, buildAppearancePicker, forgetExclusiveAppearances, loadExclusiveAppearances, markSelectedAppearance,
} from "../../src/presence/appearances";
import { presenceFeature } from "../../src/presence/index";
import type { Presence } from "../../src/presence/start";
import { setController } from "../../src/shell/companion";
import { setCompanionName } from "../../src/shell/companion-name";
import type { CompanionController } from "../../src/presence/controller";
import { FeatureRegistry, type Services } from "../../src/shell/registry";
import { loadPage } from "./chat-fixture";

afterEach(() => resetAppearances());

describe("the animation table", () => {
  it("reads every cell from inside its sheet's grid", () => {
    for (const [name, a] of Object.entries(SPRITE_MANIFEST.animations)) {
      const { columns, rows } = SPRITE_MANIFEST.sheets[a.sheet];
      for (const n of a.frames) expect(n, name).toBeLessThan(columns * rows);
      if (a.next) expect(a.loop, name).toBe(false);
    }
  });

  it.each<[AnimationName, number]>([
    ["eat", 720], ["eatLong", 1080], ["wave", 1190], ["jump", 1125], ["sad", 5040],
  ])("%s lasts %i ms", (name, ms) => expect(animationDuration(name)).toBe(ms));
});

describe("drawSpriteFrame", () => {
  const el = () => document.createElement("span");

  it.each([
    // appearance, animation, frame, cell size, offsets, image, size, position
    ["didi", "wave", 99, 230, [0, 0], "/assets/didi-basics.png", "1840px 920px", "0px -690px"],
    ["ruzo", "nope", 3, 230, [0, 0], "/assets/ruzo-basics.png", "1840px 920px", "-690px 0px"],
    ["vuzor", "sad", 2, 48, [5, -3], "/assets/vuzor-emotions.png", "384px 288px", "-91px -51px"],
    ["voru", "eatLong", 8, 100, [0, 0], "/assets/voru-eat.png", "600px 100px", "-500px 0px"],
    ["didi", "sleep", -4, 230, [0, 0], "/assets/didi-sleep.png", "1840px 460px", "0px 0px"],
  ])("%s %s frame %i at %i px", (id, name, frame, cell, [ox, oy], image, size, position) => {
    const e = el();
    drawSpriteFrame(e, id, name, frame, cell, ox, oy);
    expect(e.style.backgroundImage).toContain(image);
    expect(e.style.backgroundSize).toBe(size);
    expect(e.style.backgroundPosition).toBe(position);
  });

  it("writes only what changed from one frame to the next, and still follows a change of sheet", () => {
    // An element whose style records each property written.
    const writes: string[] = [];
    const style = new Proxy({} as Record<string, string>, {
      set: (target, property: string, value: string) => {
        writes.push(property);
        target[property] = value;
        return true;
      },
    });
    const e = { style } as unknown as HTMLElement;
    drawSpriteFrame(e, "didi", "walkLeft", 0, 230);
    expect(writes.sort()).toEqual(["backgroundImage", "backgroundPosition", "backgroundRepeat", "backgroundSize"]);
    writes.length = 0;
    drawSpriteFrame(e, "didi", "walkLeft", 1, 230);
    drawSpriteFrame(e, "didi", "walkLeft", 1, 230);
    expect(writes).toEqual(["backgroundPosition"]);
    drawSpriteFrame(e, "didi", "sleep", 0, 230);
    expect(style.backgroundImage).toContain("/assets/didi-sleep.png");
    expect(style.backgroundSize).toBe("1840px 460px");
    expect(style.backgroundPosition).toBe("0px 0px");
  });

  it("shows the plant's still picture whatever the animation", () => {
    const e = el();
    drawSpriteFrame(e, "feuille", "eat", 3, 48);
    expect(e.style.backgroundImage).toContain("/assets/stage-5.png");
    expect(e.style.backgroundSize).toBe("contain");
  });
});

// Lists (friends' avatars, the picker) show a small picture rather than decode a
// whole sheet; appearances the server grants have none and keep the sheet's cell.
const grantFromServer = () => registerExclusiveAppearance("derur", "Compagnon", { basics: "https://cdn.test/b.png" }, {});

function expectBackground(element: HTMLElement | null | undefined, image: string, size: string, position: string): void {
  expect(element?.style.backgroundImage).toBe(`url("${image}")`);
  expect(element?.style.backgroundSize).toBe(size);
  expect(element?.style.backgroundPosition).toBe(position);
}

describe("drawRestingFrame", () => {
  it.each([
    // appearance, granted from the server, image, size, position
    ["ruzo", false, "/assets/ruzo-face.png", "76px 76px", "-15px -30px"],
    ["derur", false, "/assets/didi-face.png", "76px 76px", "-15px -30px"],
    ["martian", false, "/assets/didi-face.png", "76px 76px", "-15px -30px"],
    ["derur", true, "https://cdn.test/b.png", "608px 304px", "-15px -30px"],
    ["feuille", false, "/assets/stage-5.png", "contain", "center bottom"],
  ])("%s (granted: %s)", (id, granted, image, size, position) => {
    if (granted) grantFromServer();
    const e = document.createElement("span");
    drawRestingFrame(e, id, 76, -15, -30);
    expectBackground(e, image, size, position);
  });
});

describe("availability", () => {
  it.each([
    // id, available before a grant, after a grant, drawn for others as
    ["didi", true, true, "didi"],
    ["feuille", true, true, "feuille"],
    ["derur", false, true, "didi"],
    ["martian", false, false, "didi"],
  ])("%s", (id, before, after, forOthers) => {
    expect(isAppearanceAvailable(id)).toBe(before);
    expect(appearanceForOthers(id)).toBe(forOthers);
    registerExclusiveAppearance("derur", "Compagnon", {}, null);
    expect(isAppearanceAvailable(id)).toBe(after);
    expect(appearanceForOthers(id)).toBe(forOthers);
  });

  it("takes the missing sheets of a grant from didi", () => {
    registerExclusiveAppearance("derur", "Étoile", { basics: "https://cdn.test/b.png", eat: null }, { "--theme-accent": "#fff" });
    expect(getAppearance("derur")).toEqual({
      label: "Étoile", exclusive: true, unlocked: true, theme: { "--theme-accent": "#fff" },
      sheets: { basics: "https://cdn.test/b.png", sleep: "/assets/didi-sleep.png", emotions: "/assets/didi-emotions.png", eat: "/assets/didi-eat.png" },
    });
  });
});

describe("theme", () => {
  it("lays a granted theme over the stylesheet and takes it off again", () => {
    const app = document.createElement("main");
    registerExclusiveAppearance("derur", "Compagnon", {}, { "--theme-accent": "#123456", "--theme-panel": "#000", color: "red" });
    applyAppearanceTheme("derur", app);
    expect(app.dataset.companion).toBe("derur");
    expect(app.style.getPropertyValue("--theme-accent")).toBe("#123456");
    expect(app.style.getPropertyValue("color")).toBe("");
    applyAppearanceTheme("vuzor", app);
    expect(app.dataset.companion).toBe("vuzor");
    expect(app.style.getPropertyValue("--theme-accent")).toBe("");
    expect(app.style.getPropertyValue("--theme-panel")).toBe("");
  });
});

describe("the picker and the exclusive appearances", () => {
  let picker: HTMLElement;
  let select: HTMLSelectElement;
  let app: HTMLElement;

  beforeEach(() => {
    document.body.innerHTML = `<main id="app"><div id="appearance-picker"></div><select id="companion-appearance">
      <option value="didi">Didi</option><option value="ruzo">Ruzo</option><option value="vuzor">Vuzor</option>
      <option value="football">Ruvar</option><option value="voru">Voru</option><option value="feuille">Feuille 🌱</option>
      </select></main>`;
    picker = document.getElementById("appearance-picker") as HTMLElement;
    select = document.getElementById("companion-appearance") as HTMLSelectElement;
    app = document.getElementById("app") as HTMLElement;
  });

  const tiles = () => [...picker.querySelectorAll<HTMLElement>(".appearance-tile")];

  it("offers the available appearances in table order and changes the select on a click", () => {
    select.value = "vuzor";
    buildAppearancePicker(picker, select);
    expect(picker.getAttribute("role")).toBe("radiogroup");
    expect(picker.getAttribute("aria-label")).toBe("Choisir mon compagnon");
    expect(tiles().map((t) => t.dataset.appearance)).toEqual(["didi", "ruzo", "vuzor", "football", "voru", "feuille"]);
    expect(tiles().map((t) => t.getAttribute("aria-checked"))).toEqual(["false", "false", "true", "false", "false", "false"]);
    const football = tiles()[3];
    expect(football.getAttribute("aria-label")).toBe("Ruvar");
    expect(football.querySelector(".appearance-tile__name")?.textContent).toBe("Ruvar");

    const changes = vi.fn();
    select.addEventListener("change", changes);
    football.click();
    football.click();
    expect(select.value).toBe("football");
    expect(changes).toHaveBeenCalledTimes(1);
    expect(tiles().filter((t) => t.classList.contains("is-selected")).map((t) => t.dataset.appearance)).toEqual(["football"]);
    markSelectedAppearance(picker, "didi");
    expect(tiles()[0].getAttribute("aria-checked")).toBe("true");
  });

  it.each([
    // appearance, granted from the server, image, size, position
    ["football", false, "/assets/football-face.png", "100% 100%", "0px 0px"],
    ["didi", false, "/assets/didi-face.png", "100% 100%", "0px 0px"],
    ["derur", true, "https://cdn.test/b.png", "800% 400%", "0px 0px"],
    ["feuille", false, "/assets/stage-5.png", "contain", "center bottom"],
  ])("the %s tile (granted: %s) shows its resting picture", (id, granted, image, size, position) => {
    if (granted) grantFromServer();
    buildAppearancePicker(picker, select);
    const thumb = tiles().find((t) => t.dataset.appearance === id)?.querySelector<HTMLElement>(".appearance-tile__thumb");
    expectBackground(thumb, image, size, position);
  });

  function owner(current: string) {
    return {
      current,
      refreshed: 0,
      getAppearance() { return this.current; },
      setAppearance(id: string) { this.current = id; },
      refreshAppearance() { this.refreshed += 1; },
    };
  }

  it.each([
    // case, server answer (or thrown error), stored choice, resulting appearance, derur offered, completed
    ["not found", { error: "Ressource introuvable." }, "derur", "didi", false, true],
    ["no grant", { appearances: [] }, "derur", "didi", false, true],
    ["a grant", { appearances: [{ id: "derur", label: "Compagnon", sheets: { basics: "https://cdn.test/b.png" }, theme: {} }] },
      "derur", "derur", true, true],
    ["offline", { error: "OFFLINE" }, "derur", "derur", false, false],
    ["an entry without sheets", { appearances: [{ id: "derur", label: "Compagnon" }] }, "derur", "derur", false, false],
    ["an unknown id", { appearances: [{ id: "alien", label: "Alien", sheets: {} }] }, "ruzo", "ruzo", false, true],
  ])("%s", async (_case, answer, stored, expected, offered, completed) => {
    const controller = owner(stored);
    const reloadConversation = vi.fn();
    const fetch = async () => {
      if ("error" in answer) throw answer.error;
      return answer as never;
    };
    const done = await loadExclusiveAppearances({ controller, picker, select, root: app, fetch, reloadConversation });
    expect(done).toBe(completed);
    expect(controller.current).toBe(expected);
    expect(reloadConversation).toHaveBeenCalledTimes(stored !== expected ? 1 : 0);
    expect(tiles().some((t) => t.dataset.appearance === "derur")).toBe(offered);
    if (completed) expect(app.dataset.companion).toBe(expected);
  });

  it("shows a granted label other than « Compagnon » as the companion's name", async () => {
    const names: string[] = [];
    const grant = (label: string) => async () => ({ appearances: [{ id: "derur", label, sheets: {} }] });
    await loadExclusiveAppearances({ controller: owner("derur"), picker, select, root: app, fetch: grant("Compagnon"), showCompanionName: (n) => names.push(n) });
    await loadExclusiveAppearances({ controller: owner("derur"), picker, select, root: app, fetch: grant("Nova"), showCompanionName: (n) => names.push(n) });
    expect(names).toEqual(["Nova"]);
    expect([...select.options].filter((o) => o.value === "derur")).toHaveLength(1);
  });

  // The account the page was paired with: derur granted with its own sheets and theme, and chosen.
  const pairedAccountGrant = () => async () => ({
    appearances: [{
      id: "derur", label: "Nova", sheets: { basics: "https://cdn.test/nova.png" },
      theme: { "--theme-accent": "#ff00aa", "--theme-panel": "#200020" },
    }],
  });

  it("an account's grants leave with it: tiles, option, sheets and theme; the next account decides the choice", async () => {
    const controller = owner("derur");
    await loadExclusiveAppearances({ controller, picker, select, root: app, fetch: pairedAccountGrant() });
    expect(app.style.getPropertyValue("--theme-accent")).toBe("#ff00aa");

    const refreshedBefore = controller.refreshed;
    forgetExclusiveAppearances({ controller, picker, select, root: app });
    expect(isAppearanceAvailable("derur")).toBe(false);
    expect(getAppearance("derur").sheets.basics).toBe("/assets/didi-basics.png");
    expect(getAppearance("derur").label).toBe("Compagnon");
    expect(tiles().map((t) => t.dataset.appearance)).toEqual(["didi", "ruzo", "vuzor", "football", "voru", "feuille"]);
    expect([...select.options].map((o) => o.value)).not.toContain("derur");
    expect([app.style.getPropertyValue("--theme-accent"), app.style.getPropertyValue("--theme-panel")]).toEqual(["", ""]);
    expect(controller.refreshed).toBe(refreshedBefore + 1);
    // Still the stored choice, drawn as the built-in entry until the next account answers.
    expect(controller.current).toBe("derur");

    const reloadConversation = vi.fn();
    await loadExclusiveAppearances({ controller, picker, select, root: app, fetch: async () => ({ appearances: [] }), reloadConversation });
    expect([controller.current, reloadConversation.mock.calls.length]).toEqual(["didi", 1]);
  });

  it("the pairing screen, whoever shows it, makes the presence forget the account's grants", async () => {
    loadPage();
    picker = document.getElementById("appearance-picker") as HTMLElement;
    select = document.getElementById("companion-appearance") as HTMLSelectElement;
    app = document.getElementById("app") as HTMLElement;
    const controller = owner("derur");
    setController(controller as unknown as CompanionController);
    await loadExclusiveAppearances({
      controller, picker, select, root: app, fetch: pairedAccountGrant(), showCompanionName: setCompanionName,
    });
    expect(tiles().some((t) => t.dataset.appearance === "derur")).toBe(true);
    expect(document.getElementById("companion-name")?.textContent).toBe("Nova");

    const noServices = Object.fromEntries(
      ["say", "hideTeaser", "addSystemMessage", "addCompanionMessage", "refreshProgress", "clearMessages",
        "loadCurrentConversation", "refreshMemoryCandidates", "applySettingsLevel", "setSettingsLevel"]
        .map((name) => [name, () => undefined]),
    ) as unknown as Services;
    const page = new FeatureRegistry(noServices, (error) => {
      throw error;
    });
    page.register(presenceFeature({ controller } as unknown as Presence));
    try {
      page.emit("pairingShown");
    } finally {
      setController(null);
    }

    expect(tiles().some((t) => t.dataset.appearance === "derur")).toBe(false);
    expect(app.style.getPropertyValue("--theme-accent")).toBe("");
    // The granted label « Nova » is no longer the companion's name.
    expect(document.getElementById("companion-name")?.textContent).toBe("Compagnon");
  });
});
