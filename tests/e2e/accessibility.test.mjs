// The page as a screen reader gets it from the real application: the names
// of the pairing screen, the chat and a panel over it, and a typed reply's
// text, read over AT-SPI (the web view's document, reached through the
// window like any GTK widget).
import { test } from "node:test";
import assert from "node:assert/strict";
import { chatReplyShown, startApp, waitFor, x } from "./harness.mjs";
import { pairApp, startReferenceServer } from "./reference_server.mjs";

const treeTool = new URL("./atspi_tree.py", import.meta.url).pathname;

/** "role «name»" for every shown object of the application with a name. */
function readTree() {
  return x("/usr/bin/python3", treeTool, "reveri").trim().split("\n").filter(Boolean)
    .map((line) => JSON.parse(line)).map(({ role, name }) => `${role} «${name}»`);
}

const missingFrom = (seen, wanted) => wanted.filter((entry) => !seen.includes(entry));

/** Every object of the application that offers text, with its role and that text. */
function readTexts() {
  return x("/usr/bin/python3", treeTool, "reveri", "--text").trim().split("\n").filter(Boolean)
    .map((line) => JSON.parse(line)).filter(({ text }) => text);
}

// As an assistive technology does when it starts: accessibility switched on for the session;
// the headless session keeps GTK off the accessibility bus, these tests want it on.
function startWithScreenReader() {
  x("gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
    "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>");
  return startApp({ env: { NO_AT_BRIDGE: "0" } });
}

test("a screen reader finds the page's names: the pairing screen, the chat, then the pantry over it", async () => {
  const app = await startWithScreenReader();
  try {
    await waitFor("the pairing screen", () => app.page("return !document.getElementById('pairing').hidden"));
    const pairing = [
      "landmark «Association de l’appareil»", "entry «Code d’association»", "entry «Nom de cet appareil»",
      "push button «Associer cet appareil»", "push button «Quitter l’application»",
      "push button «Menu du compagnon : parler, masquer, paramètres…»", "push button «Redimensionner la fenêtre»",
    ];
    await waitFor("the pairing screen's names", () => missingFrom(readTree(), pairing).length === 0, 20000, 250)
      .catch(() => assert.deepEqual(missingFrom(readTree(), pairing), []));

    await app.page(`document.getElementById("pairing").hidden = true;
      document.getElementById("speech").hidden = false;
      return true;`);
    const header = [
      "push button «Jouer avec le compagnon»", "push button «Garde-manger : donner un petit gâteau»", "push button «Mes amis»",
      "push button «Mes conversations»", "push button «Paramètres»", "push button «Fermer la conversation»",
    ];
    const chat = [
      ...header, "log «Conversation avec le compagnon»", "entry «Écrire au compagnon»",
      "push button «Maintenir pour parler, relâcher pour envoyer»", "push button «Envoyer»",
    ];
    await waitFor("the chat's names", () => missingFrom(readTree(), chat).length === 0, 20000, 250)
      .catch(() => assert.deepEqual(missingFrom(readTree(), chat), []));
    // What the page hides is not read.
    assert.equal(readTree().includes("landmark «Association de l’appareil»"), false);

    // A panel covers the log and the field: the header and the panel are read, not what it covers.
    await app.page(`document.getElementById("open-pantry").click(); return true;`);
    const pantry = [...header, "landmark «Garde-manger»", "progress bar «Satiété»", "push button «Fermer»"];
    const covered = chat.filter((entry) => !header.includes(entry));
    await waitFor("the pantry's names", () => {
      const seen = readTree();
      return missingFrom(seen, pantry).length === 0 && covered.every((entry) => !seen.includes(entry));
    }, 20000, 250).catch(() => {
      const seen = readTree();
      assert.deepEqual([missingFrom(seen, pantry), covered.filter((entry) => seen.includes(entry))], [[], []]);
    });
  } finally {
    await app.stop();
  }
});

test("a typed reply is read once: one paragraph holds it, and no text holds it twice", async () => {
  const server = await startReferenceServer();
  const app = await startWithScreenReader();
  try {
    await pairApp(app, server);
    const sent = "Bonjour, raconte-moi une histoire";
    await app.page(`const input = document.getElementById("chat-input"); input.value = ${JSON.stringify(sent)};
      document.getElementById("chat-form").requestSubmit(); return true;`);
    await waitFor("the reply", () => app.page(chatReplyShown(sent)), 60000);
    // The reply as the server holds it.
    const listed = (answer) => answer.value?.data ?? answer.value;
    const [conversation] = listed(await app.invoke("api_request", { method: "GET", path: "/api/v1/conversations", body: null }));
    const messages = listed(await app.invoke("api_request",
      { method: "GET", path: `/api/v1/conversations/${conversation.uuid}/messages`, body: null }));
    const reply = messages.findLast((m) => m.role === "assistant").content;
    const times = (text) => text.split(reply).length - 1;
    // Read again until the tree has it (the bridge is asynchronous), typed out or not.
    const holders = await waitFor("the reply in the accessibility tree", () => {
      const texts = readTexts().filter(({ text }) => times(text) > 0);
      return texts.some(({ role }) => role === "paragraph") ? texts : null;
    }, 20000, 250);
    assert.deepEqual(holders.filter(({ role }) => role === "paragraph").map(({ text }) => text), [reply]);
    assert.deepEqual(holders.filter(({ text }) => times(text) > 1), []);
  } finally {
    await app.stop();
  }
});
