// The server's answer to too many wrong codes reaches the child as written, on
// the pairing screen and in the friends panel.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FriendsPanel } from "../../src/account/friends";
import { apiCall } from "../../src/shell/api";
import { errorMessage } from "../../src/shell/errors";
import { setBridge } from "../../src/shell/host";
import { submitPairing } from "../../src/shell/pairing";
import { loadPage } from "./chat-fixture";

const TOO_MANY = "Trop d’essais : réessaie dans quelques minutes.";

// A host whose server refuses with the throttle's message.
function refusingHost(command: string) {
  setBridge({
    invoke: (name) => (name === command ? Promise.reject(TOO_MANY) : Promise.resolve(null)),
    listen: () => () => undefined,
  });
}

beforeEach(() => loadPage());
afterEach(() => setBridge(null));

describe("too many wrong codes", () => {
  it("the pairing screen shows the server's words", async () => {
    refusingHost("pair");
    (document.getElementById("pairing-code") as HTMLInputElement).value = "REVERI-AAAA-BBBB";
    await submitPairing();
    const error = document.getElementById("pairing-error")!;
    expect([error.hidden, error.textContent]).toEqual([false, TOO_MANY]);
  });

  it("the friend-code form shows the server's words", async () => {
    refusingHost("api_request");
    const panel = new FriendsPanel({
      body: document.getElementById("friends-body")!,
      api: (method, path, body) => apiCall(method, path, body),
      getAppearance: () => "didi",
      companionName: () => "Didi",
      appearanceForOthers: (id) => id,
      drawAvatar: () => undefined,
      say: () => undefined,
      errorMessage,
      onVisit: () => undefined,
      playVisitor: async () => undefined,
      isPaired: () => true,
      isDocumentHidden: () => false,
      onDocumentShown: () => undefined,
      now: () => 0,
      every: () => () => undefined,
      later: () => undefined,
    });
    panel.codeInput.value = "K7P2QX";
    await panel.add();
    const status = document.querySelector<HTMLElement>(".friends-status")!;
    expect([status.hidden, status.textContent]).toEqual([false, TOO_MANY]);
  });
});
