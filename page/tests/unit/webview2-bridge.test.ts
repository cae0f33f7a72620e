import { afterEach, describe, expect, it } from "vitest";
import { webView2Bridge, type WebViewChannel } from "../../src/shell/webview2-bridge";
import { hostPlatform } from "../../src/shell/host";
import { platformWording } from "../../src/shell/wording";
import { describeMicrophoneError } from "../../src/shell/errors";
import { platformText } from "../../src/shell/session";

// WebView2's channel as the page sees it, with the host's side in the test's hands.
class FakeChannel implements WebViewChannel {
  posted: Array<{ id: number; name: string; args: Record<string, unknown> }> = [];
  private listeners = new Set<(event: { data: unknown }) => void>();
  postMessage(message: unknown): void {
    this.posted.push(message as { id: number; name: string; args: Record<string, unknown> });
  }
  addEventListener(_type: "message", listener: (event: { data: unknown }) => void): void {
    this.listeners.add(listener);
  }
  removeEventListener(_type: "message", listener: (event: { data: unknown }) => void): void {
    this.listeners.delete(listener);
  }
  hostSends(data: unknown): void {
    for (const listener of this.listeners) listener({ data });
  }
}

afterEach(() => {
  delete (window as { chrome?: unknown }).chrome;
  delete window.__REVERI__;
});

describe("the WebView2 bridge", () => {
  it("matches answers to calls by id, whatever their order, and keeps error texts as they are", async () => {
    const channel = new FakeChannel();
    const bridge = webView2Bridge(channel);
    const first = bridge.invoke("get_api_url", {});
    const second = bridge.invoke("api_request", { method: "GET", path: "/api/v1/me", body: null });
    expect(channel.posted).toEqual([
      { id: 1, name: "get_api_url", args: {} },
      { id: 2, name: "api_request", args: { method: "GET", path: "/api/v1/me", body: null } },
    ]);
    channel.hostSends({ id: 2, ok: false, error: "UNAUTHENTICATED" });
    channel.hostSends({ id: 1, ok: true, value: "https://compagnon.reveri.fr" });
    await expect(second).rejects.toBe("UNAUTHENTICATED");
    await expect(first).resolves.toBe("https://compagnon.reveri.fr");
  });

  it("ignores what is not an answer to a pending call, and a null value is null", async () => {
    const channel = new FakeChannel();
    const bridge = webView2Bridge(channel);
    const call = bridge.invoke("quit", {});
    for (const noise of [null, "texte", [1], { id: 99, ok: true, value: 1 }, { id: "1", ok: true }]) channel.hostSends(noise);
    channel.hostSends({ id: 1, ok: true });
    await expect(call).resolves.toBeNull();
    channel.hostSends({ id: 1, ok: true, value: "again" }); // answered already: nothing happens
  });

  it("hands events to their listeners until they stop listening", () => {
    const channel = new FakeChannel();
    const bridge = webView2Bridge(channel);
    const seen: unknown[] = [];
    const stop = bridge.listen("window.resized", (payload) => seen.push(payload));
    bridge.listen("shortcut", () => seen.push("other"));
    channel.hostSends({ event: "window.resized", payload: { width: 460, height: 620 } });
    stop();
    channel.hostSends({ event: "window.resized", payload: { width: 1, height: 1 } });
    expect(seen).toEqual([{ width: 460, height: 620 }]);
  });

  it("a failing post rejects the call", async () => {
    const channel = new FakeChannel();
    channel.postMessage = () => {
      throw new Error("canal fermé");
    };
    await expect(webView2Bridge(channel).invoke("is_paired", {})).rejects.toThrow("canal fermé");
  });
});

describe("the platform the page runs on", () => {
  it.each([
    ["no host", () => undefined, "Linux"],
    ["WebKitGTK's injected bridge", () => (window.__REVERI__ = { invoke: async () => null, listen: () => () => undefined }), "Linux"],
    ["WebView2's channel", () => ((window as { chrome?: unknown }).chrome = { webview: new FakeChannel() }), "Windows"],
  ])("%s → %s wording", (_what, install, platform) => {
    install();
    expect(hostPlatform()).toBe(platform);
    expect(platformText("")).toBe(platform);
    expect(platformText(" Win32 ")).toBe("Win32");
    expect(describeMicrophoneError(new DOMException("x", "NotAllowedError"))).toBe(platformWording().microphoneDenied);
  });

  it("has the texts each system uses", () => {
    expect(platformWording("Windows").autostartLabel).toBe("Lancer au démarrage de Windows");
    expect(platformWording("Linux").autostartLabel).toBe("Lancer à l’ouverture de session");
    expect(platformWording("Windows").microphoneDenied).toContain("réglages Windows");
  });
});
