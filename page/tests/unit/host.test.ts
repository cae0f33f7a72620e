import { afterEach, describe, expect, it } from "vitest";
import { FakeHost, HostError } from "../../src/shell/fake-host";
import { appWindow, globalShortcut, invoke, setBridge, type ShortcutEvent } from "../../src/shell/host";
import { REQUIRED_IDS, requireElement } from "../../src/shell/dom";
import { accountFeature } from "../../src/account";
import { conversationFeature } from "../../src/conversation";
import { lifeFeature } from "../../src/life";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const srcDir = join(import.meta.dirname, "../../src");

afterEach(() => setBridge(null));

describe("invoke through the host", () => {
  it("resolves with the value and rejects with the error text itself", async () => {
    const host = new FakeHost()
      .on("get_api_url", () => "https://compagnon.reveri.fr")
      .on("api_request", () => {
        throw new HostError("UNAUTHENTICATED");
      });
    setBridge(host);
    await expect(invoke("get_api_url")).resolves.toBe("https://compagnon.reveri.fr");
    await expect(invoke("api_request", { method: "GET", path: "/api/v1/me", body: null })).rejects.toBe("UNAUTHENTICATED");
    await expect(invoke("nope")).rejects.toBe("Commande inconnue : « nope ».");
    expect(host.calls.map((c) => c.name)).toEqual(["get_api_url", "api_request", "nope"]);
    expect(host.calls[1].args).toEqual({ method: "GET", path: "/api/v1/me", body: null });
  });

  it("rejects instead of throwing when no host is there", async () => {
    await expect(invoke("is_paired")).rejects.toThrow("Hôte indisponible");
  });

  it("maps window operations to their shell names and arguments", async () => {
    const host = new FakeHost();
    for (const name of ["window.set_size", "window.set_position", "window.start_resize_dragging"]) host.on(name, () => null);
    setBridge(host);
    await appWindow.setSize(460, 620);
    await appWindow.setPosition(80, 380);
    await appWindow.startResizeDragging("SouthEast");
    expect(host.calls).toEqual([
      { name: "window.set_size", args: { width: 460, height: 620 } },
      { name: "window.set_position", args: { x: 80, y: 380 } },
      { name: "window.start_resize_dragging", args: { direction: "SouthEast" } },
    ]);
  });

  it("delivers shortcut presses and releases of the registered accelerator only", async () => {
    const host = new FakeHost().on("shortcut.register", () => null).on("shortcut.unregister_all", () => null);
    setBridge(host);
    const seen: ShortcutEvent[] = [];
    await globalShortcut.register("CommandOrControl+Shift+Space", (e) => seen.push(e));
    host.emit("shortcut", { shortcut: "CommandOrControl+Shift+Space", state: "Pressed" });
    host.emit("shortcut", { shortcut: "Alt+F4", state: "Pressed" });
    host.emit("shortcut", { shortcut: "CommandOrControl+Shift+Space", state: "Released" });
    await globalShortcut.unregisterAll();
    host.emit("shortcut", { shortcut: "CommandOrControl+Shift+Space", state: "Pressed" });
    expect(seen.map((e) => e.state)).toEqual(["Pressed", "Released"]);
    expect(host.callsOf("shortcut.register")[0].args).toEqual({ shortcuts: ["CommandOrControl+Shift+Space"] });
  });
});

describe("requireElement", () => {
  it("finds an element by id and names a missing one", () => {
    document.body.innerHTML = `<div id="pet"></div>`;
    expect(requireElement("pet").id).toBe("pet");
    expect(() => requireElement("chat-input")).toThrow("Élément introuvable : chat-input");
  });

  it("checks at load every id the page's code looks up or wires", () => {
    const required = new Set<string>(REQUIRED_IDS);
    const sources = readdirSync(srcDir, { recursive: true, encoding: "utf8" }).filter((f) => f.endsWith(".ts"));
    const used = new Set<string>();
    for (const file of sources) {
      const text = readFileSync(join(srcDir, file), "utf8");
      for (const match of text.matchAll(/requireElement(?:<[^>]+>)?\("([a-z0-9-]+)"/g)) used.add(match[1]);
    }
    for (const feature of [lifeFeature, conversationFeature, accountFeature]) {
      for (const panel of feature.panels ?? []) for (const id of [panel.id, ...(panel.openers ?? []), panel.closer ?? "app"]) used.add(id);
    }
    expect(used.size).toBeGreaterThan(40);
    expect([...used].filter((id) => !required.has(id))).toEqual([]);
  });
});
