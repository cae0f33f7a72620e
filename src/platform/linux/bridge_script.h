#pragma once
// Injected into the page at document start: the page's end of the command
// bridge. Calls go out as JSON text through the "reveri" message handler; the
// host answers {ok, value} or {ok: false, error} and the promise resolves with
// the value or rejects with the error text itself. Host events arrive through
// __reveriEmit.
namespace reveri::linux_desktop {

inline constexpr const char* kBridgeScript = R"JS(
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reveri;
  const listeners = new Map();
  const invoke = (name, args) => {
    if (!channel) return Promise.reject("Hôte indisponible");
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then((answer) => {
      const envelope = typeof answer === "string" ? JSON.parse(answer) : null;
      if (envelope && envelope.ok) return envelope.value;
      throw envelope ? envelope.error : "Réponse de l’hôte illisible.";
    }, (failure) => {
      // The channel itself failed (the page was being replaced, for one): still a text.
      throw typeof failure === "string" ? failure : "Hôte injoignable : " + String(failure);
    });
  };
  const listen = (event, handler) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => { set.delete(handler); };
  };
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, "__REVERI__", { value: Object.freeze({ invoke, listen }), enumerable: false });
  Object.defineProperty(window, "__reveriEmit", { value: emit, enumerable: false });
})();
)JS";

} // namespace reveri::linux_desktop
