#pragma once
// The page's end of the command bridge, run by the web process module in our
// page's main frame before any of the page's scripts. It is a function of
// `post`, the module's native channel (JSON text in, a promise of the host's
// JSON answer out), which stays out of the page's reach in this closure.
// Calls go out as {name, args}; the host answers {ok, value} or
// {ok: false, error} and the promise resolves with the value or rejects with
// the error text itself. Host events arrive through __reveriEmit.
namespace reveri::linux_desktop {

inline constexpr const char* kBridgeInstaller = R"JS(
(post) => {
  "use strict";
  const listeners = new Map();
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((answer) => {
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
}
)JS";

// Names of the messages between the web process module and the window.
inline constexpr const char* kCallMessage = "reveri.call";
inline constexpr const char* kAnswerMessage = "reveri.answer";

} // namespace reveri::linux_desktop
