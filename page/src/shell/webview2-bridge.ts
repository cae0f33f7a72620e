// The command bridge over WebView2's message channel: the page posts
// {id, name, args}; the host answers {id, ok, value} or {id, ok: false, error}
// and sends events as {event, payload}. Calls resolve with the value or reject
// with the error text itself, as over the Linux bridge.
import type { Bridge, Unlisten } from "./host";

/** The part of WebView2's `window.chrome.webview` the bridge uses. */
export interface WebViewChannel {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
  removeEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function webView2Bridge(channel: WebViewChannel): Bridge {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const handlers = new Map<string, Set<(payload: unknown) => void>>();

  channel.addEventListener("message", ({ data }) => {
    if (!isRecord(data)) return;
    if (typeof data.id === "number") {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.ok === true) call.resolve(data.value ?? null);
      else call.reject(typeof data.error === "string" ? data.error : "Réponse de l’hôte illisible");
      return;
    }
    if (typeof data.event === "string") {
      for (const handler of [...(handlers.get(data.event) ?? [])]) handler(data.payload);
    }
  });

  return {
    invoke(name, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage({ id, name, args });
        } catch (error) {
          pending.delete(id);
          reject(error);
        }
      });
    },
    listen(event, handler): Unlisten {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
  };
}
