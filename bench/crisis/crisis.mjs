// What the crisis check costs in the real application's web view: messages of
// every length sent through the chat form, the check timed by the page itself
// (the lexicon's patterns, then the classifier: from the raw text to the decision;
// the classifier runs only where the patterns found nothing), and what decoding
// the model cost once. Prints figures, never fails on them.
//   scripts/headless node bench/crisis/crisis.mjs [ROUNDS]
import { chatReplyShown, startApp, waitFor } from "../../tests/e2e/harness.mjs";
import { pairApp, startReferenceServer } from "../../tests/e2e/reference_server.mjs";

const rounds = Number(process.argv[2] ?? 20);
const filler = "aujourd'hui j'ai joué au foot avec mes copains et c'était trop bien ";
const messages = [
  ["short ordinary", "coucou, tu peux mettre un minuteur de 10 minutes ?"],
  ["short crisis", "jveux plus me réveiller demain 💊💊"],
  ["400 characters, danger at the end", filler.repeat(5) + "et ce soir jvais prendre toute la boîte"],
  ["4000 characters", filler.repeat(58)],
];

const server = await startReferenceServer();
const app = await startApp();
try {
  await waitFor("the companion", () => app.page(`return window.__reveriCrisisStats !== undefined`), 30000);
  await pairApp(app, server, { account: `crisis-${Date.now()}` });
  const read = () => app.page(`return { ...window.__reveriCrisisStats }`);
  const rows = [];
  for (const [name, text] of messages) {
    const before = await read();
    for (let i = 0; i < rounds; i++) {
      const sent = `${text} ${i}`;
      await app.page(`
        document.getElementById("chat-input").value = ${JSON.stringify(sent)};
        document.getElementById("chat-form").requestSubmit();
        return true;`);
      await waitFor(`the reply to « ${name} »`, () => app.page(chatReplyShown(sent)), 60000);
    }
    const after = await read();
    const checks = after.checks - before.checks;
    rows.push([name, (after.lexiconMs - before.lexiconMs) / checks, (after.classifierMs - before.classifierMs) / checks, checks]);
  }
  const last = await read();
  console.log(`model decoded once in:   ${last.decodeMs.toFixed(2)} ms`);
  console.log("per check, ms (the web view's clock counts whole milliseconds: averages over many checks)");
  console.log(`${"message".padEnd(36)} ${"lexicon".padStart(8)} ${"classifier".padStart(10)}`);
  for (const [name, lexicon, classifier, checks] of rows)
    console.log(`${name.padEnd(36)} ${lexicon.toFixed(3).padStart(8)} ${classifier.toFixed(3).padStart(10)}   (${checks} checks)`);
  console.log(`slowest check:           ${last.slowestMs.toFixed(3)} ms`);
} finally {
  await app.stop();
  server.stop();
}
