// What the crisis check costs in the real application's web view: messages of
// every length sent through the chat form, the check timed by the page itself
// (lexicon and classifier, from the raw text to the decision), and what decoding
// the model cost once. Prints figures, never fails on them.
//   scripts/headless node bench/crisis/crisis.mjs [ROUNDS]
import { chatReplyShown, startApp, waitFor } from "../../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] ?? 5);
const filler = "aujourd'hui j'ai joué au foot avec mes copains et c'était trop bien ";
const messages = [
  ["short ordinary", "coucou, tu peux mettre un minuteur de 10 minutes ?"],
  ["short crisis", "jveux plus me réveiller demain 💊💊"],
  ["400 characters, danger at the end", filler.repeat(5) + "et ce soir jvais prendre toute la boîte"],
  ["4000 characters", filler.repeat(58)],
];

const app = await startApp();
try {
  await waitFor("the companion", () => app.page(`return window.__reveriCrisisStats !== undefined`), 30000);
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
    rows.push([name, (after.totalMs - before.totalMs) / (after.checks - before.checks), after.checks - before.checks]);
  }
  const last = await read();
  console.log(`model decoded once in:   ${last.decodeMs.toFixed(2)} ms`);
  for (const [name, ms, checks] of rows) console.log(`${name.padEnd(36)} ${ms.toFixed(3)} ms per check (${checks} checks)`);
  console.log(`slowest check:           ${last.slowestMs.toFixed(3)} ms`);
} finally {
  await app.stop();
}
