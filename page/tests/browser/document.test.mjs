// The served document in a real browser: every element the page logic needs,
// what is hidden at start, the static texts, and the layout the rest relies on.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage } from "./browser.mjs";

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const hiddenAtStart = [
  "pairing", "speech", "zzz", "pet-teaser", "context-menu", "progress-chip", "bored-badge", "hunger-badge",
  "settings-badge", "conversations-panel", "rename-folder", "delete-folder", "folder-editor", "memories-panel",
  "memory-candidates", "memory-form", "memory-status", "progress-panel", "toys-panel", "toys-status", "stars-panel",
  "pantry-panel", "pantry-status", "friends-panel", "settings-panel", "memory-badge", "companion-appearance",
  "unpair-confirm", "pairing-error",
];

// id → [text, aria-label, title, placeholder]; null where not checked.
const texts = {
  "pairing-submit": ["Associer cet appareil"],
  "pairing-quit": ["Quitter l’application"],
  "pairing-code": [null, null, null, "REVERI-XXXX-XXXX"],
  "pairing-device": [null, null, null, "Mon ordinateur"],
  "companion-name": ["Compagnon"],
  "progress-chip": ["🏆", null, "Défis du jour"],
  "open-toys": ["🎾", "Jouer avec le compagnon", "Jouer"],
  "open-pantry": ["🧁", "Garde-manger : donner un petit gâteau", "Garde-manger"],
  "open-friends": ["👫", "Mes amis", "Mes amis"],
  "open-conversations": ["☰", "Mes conversations", "Mes conversations"],
  "toggle-size": ["⤢", "Agrandir la fenêtre en plein écran", "Plein écran (F11)"],
  "open-settings": ["⚙", "Paramètres", "Paramètres"],
  "close-speech": ["×", "Fermer la conversation", "Fermer la conversation (le compagnon reste affiché)"],
  "chat-input": [null, null, null, "Parler au compagnon…"],
  "mic-button": ["🎤", "Maintenir pour parler, relâcher pour envoyer",
    "Maintenez pour parler, relâchez pour envoyer (ou maintenez Espace, champ vide)"],
  "new-conversation": ["＋ Nouvelle"],
  "new-folder": ["＋📁", null, "Nouveau dossier"],
  "rename-folder": ["✎", null, "Renommer le dossier"],
  "delete-folder": ["🗑", null, "Supprimer le dossier"],
  "memory-title": ["Ce que le compagnon retient"],
  "new-memory": ["＋ Ajouter"],
  "memory-input": [null, null, null, "Une information à retenir…"],
  "memory-cancel": ["Annuler"],
  "memory-hint": ["Le compagnon utilise ces souvenirs pour te répondre. Astuce : tu peux aussi lui dire « retiens que… » dans le chat."],
  "close-progress": ["×", null, "Fermer"],
  "fun-mood": ["…"],
  "start-ball-title": ["Lancer la balle"],
  "hunger-mood": ["…"],
  "quit-app": ["Quitter Reveri", null, "Fermer complètement Reveri (Ctrl+Q)"],
  "open-memories": ["🧠 Mémoire du compagnon", "Mémoire du compagnon", "Mémoire du compagnon"],
  "unpair": ["Retirer cet appareil"],
  "save-settings": ["Enregistrer"],
  "unpair-confirm-text": ["Cet appareil sera retiré de votre compte. Pour le reconnecter, il faudra un nouveau code d’association (« Mes appareils » sur le site). Continuer ?"],
  "unpair-yes": ["Oui, retirer"],
  "unpair-no": ["Annuler"],
  "copy-diagnostic": ["Copier un diagnostic technique"],
  "pet-teaser": [null, "Répondre au compagnon"],
  "pet-hitbox": [null, "Ouvrir le dialogue avec le compagnon"],
  "pet-menu-button": ["⋯", "Menu du compagnon : parler, masquer, paramètres…",
    "Menu (Parler, Masquer, Paramètres…) — ou clic droit sur le compagnon"],
  "context-menu": [null, "Menu du compagnon"],
  "context-talk": ["Parler au compagnon"],
  "status": ["En attente"],
  "resize-handle": [null, "Redimensionner la fenêtre", "Redimensionner"],
  "app": [null, "Votre compagnon intelligent"],
  "pairing": [null, "Association de l’appareil"],
};

test("every element exists, the hidden-at-start set matches and the texts are the product's", async () => {
  const { page, context, errors } = await openPage(browser);
  try {
    // The document as served, before the page's script changes anything.
    const facts = await page.evaluate(async () => {
      const served = new DOMParser().parseFromString(await (await fetch("/index.html")).text(), "text/html");
      const document = served;
      const all = [...document.querySelectorAll("[id]")];
      return {
        ids: all.map((e) => e.id),
        hidden: all.filter((e) => e.hasAttribute("hidden")).map((e) => e.id),
        texts: Object.fromEntries(all.map((e) => [e.id, [e.textContent.trim(), e.getAttribute("aria-label"),
          e.getAttribute("title"), e.getAttribute("placeholder")]])),
        title: document.title,
        lang: document.documentElement.lang,
        theme: document.querySelector('meta[name="theme-color"]').content,
        menus: [...document.querySelectorAll("#context-menu [data-menu]")].map((b) => [b.dataset.menu, b.textContent]),
        directions: [...document.querySelectorAll("[data-resize-direction]")].map((e) => e.dataset.resizeDirection),
        appearanceOptions: [...document.querySelectorAll("#companion-appearance option")].map((o) => [o.value, o.textContent]),
        sizeOptions: [...document.querySelectorAll("#window-size option")].map((o) => [o.value, o.textContent, o.disabled]),
        levels: Object.fromEntries([...document.querySelectorAll("#settings-panel [data-level]")]
          .map((e) => [e.id || e.querySelector("[id]")?.id || e.textContent.trim().slice(0, 20), e.dataset.level])),
        maxLengths: ["pairing-code", "pairing-device", "chat-input", "memory-input"].map((id) => document.getElementById(id).maxLength),
        autostart: document.getElementById("launch-at-startup").closest("label").textContent.trim(),
      };
    });
    assert.deepEqual(errors, []);
    assert.deepEqual(facts.hidden.sort(), [...hiddenAtStart].sort());
    for (const [id, expected] of Object.entries(texts)) {
      assert.ok(facts.ids.includes(id), `missing #${id}`);
      expected.forEach((value, i) => {
        if (value !== null && value !== undefined) assert.equal(facts.texts[id][i], value, `#${id} [${i}]`);
      });
    }
    assert.equal(new Set(facts.ids).size, facts.ids.length, "ids are unique");
    assert.equal(facts.title, "Reveri");
    assert.equal(facts.lang, "fr");
    assert.equal(facts.theme, "#00000000");
    assert.deepEqual(facts.menus, [["talk", "Parler au compagnon"], ["rest", "Se reposer"], ["hide", "Masquer"], ["settings", "Paramètres"]]);
    assert.deepEqual(facts.directions, ["North", "South", "West", "East", "NorthWest", "NorthEast", "SouthWest", "SouthEast"]);
    assert.deepEqual(facts.appearanceOptions, [["didi", "Didi"], ["ruzo", "Ruzo"], ["vuzor", "Vuzor"], ["football", "Ruvar"], ["voru", "Voru"], ["feuille", "Feuille 🌱"]]);
    assert.deepEqual(facts.sizeOptions, [["compact", "Compacte", false], ["standard", "Standard", false], ["large", "Grande", false],
      ["xlarge", "Très grande", false], ["maximized", "Plein écran", false], ["custom", "Personnalisée", true]]);
    assert.equal(facts.levels["do-not-disturb"], "preteen");
    assert.equal(facts.levels["auto-speak"], "preteen");
    for (const id of ["open-memories", "window-size", "behavior-profile", "voice-replies", "push-to-talk", "proactivity-level",
      "launch-at-startup", "settings-api-url", "settings-status", "copy-diagnostic"])
      assert.equal(facts.levels[id], "full", id);
    assert.deepEqual(facts.maxLengths, [20, 120, 2000, 2000]);
    assert.equal(facts.autostart, "Lancer à l’ouverture de session");
  } finally {
    await context.close();
  }
});

test("layout: the character at the bottom centre, the window fully covered, nothing scrolls", async () => {
  const { page, context } = await openPage(browser);
  try {
    const box = (id) => page.evaluate((i) => {
      const r = document.getElementById(i).getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    }, id);
    assert.deepEqual(await box("pet-hitbox"), { x: 115, y: 620 - 6 - 250, w: 230, h: 250 });
    assert.deepEqual(await box("pet-menu-button"), { x: 230 + 78, y: 620 - 12 - 28, w: 28, h: 28 });
    assert.deepEqual(await box("resize-handle"), { x: 440, y: 600, w: 20, h: 20 });
    const scroll = await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]);
    assert.deepEqual(scroll, [620, 460]);
    const speech = await page.evaluate(() => {
      const s = document.getElementById("speech");
      s.hidden = false;
      const r = s.getBoundingClientRect();
      return { x: r.x, bottom: 620 - r.bottom, w: r.width, h: r.height };
    });
    assert.deepEqual(speech, { x: 18, bottom: 246, w: 460 - 36, h: 620 - 266 });
    const selectable = await page.evaluate(() =>
      [getComputedStyle(document.getElementById("status")).userSelect, getComputedStyle(document.getElementById("chat-input")).userSelect]);
    assert.deepEqual(selectable, ["none", "text"]);
  } finally {
    await context.close();
  }
});

test("styles that follow the state: chat text grows with the size class, codes show in capitals", async () => {
  const { page, context } = await openPage(browser);
  try {
    const sizes = await page.evaluate(() => {
      const app = document.getElementById("app");
      document.getElementById("speech").hidden = false;
      const line = document.createElement("div");
      line.className = "message message--assistant";
      line.textContent = "Bonjour";
      document.getElementById("messages").append(line);
      const rows = {};
      for (const size of ["sm", "md", "lg", "xl"]) {
        app.dataset.size = size;
        rows[size] = [parseFloat(getComputedStyle(line).fontSize), parseFloat(getComputedStyle(document.getElementById("chat-input")).fontSize)];
      }
      return rows;
    });
    assert.deepEqual(sizes.sm, [14, 14]);
    for (const [smaller, larger] of [["sm", "md"], ["md", "lg"], ["lg", "xl"]]) {
      assert.ok(sizes[larger][0] > sizes[smaller][0], `message text ${smaller} < ${larger}: ${JSON.stringify(sizes)}`);
      assert.ok(sizes[larger][1] > sizes[smaller][1], `chat input ${smaller} < ${larger}: ${JSON.stringify(sizes)}`);
    }
    const capitals = await page.evaluate(() => {
      // The friend code field is built by the friends panel inside friends-body.
      const field = document.createElement("input");
      field.id = "friend-code-input";
      document.getElementById("friends-body").append(field);
      return [getComputedStyle(field).textTransform, getComputedStyle(document.getElementById("pairing-code")).textTransform];
    });
    assert.deepEqual(capitals, ["uppercase", "uppercase"]);
  } finally {
    await context.close();
  }
});

test("a short window keeps the speech bubble 218 px tall; the settings level hides controls", async () => {
  const { page, context } = await openPage(browser, { width: 460, height: 400 });
  try {
    const height = await page.evaluate(() => {
      const s = document.getElementById("speech");
      s.hidden = false;
      return s.getBoundingClientRect().height;
    });
    assert.equal(height, 218);
    const shown = await page.evaluate(() => {
      const panel = document.getElementById("settings-panel");
      panel.hidden = false;
      const visible = (id) => document.getElementById(id).closest("[data-level]") ?
        getComputedStyle(document.getElementById(id).closest("[data-level]")).display !== "none" : true;
      const managed = () => getComputedStyle(document.querySelector(".settings-managed")).display !== "none";
      const app = document.getElementById("app");
      const rows = [];
      for (const level of [null, "child", "preteen", "full"]) {
        if (level) app.dataset.settingsLevel = level; else delete app.dataset.settingsLevel;
        rows.push([level, visible("do-not-disturb"), visible("window-size"), managed()]);
      }
      return rows;
    });
    assert.deepEqual(shown, [
      [null, true, true, false],
      ["child", false, false, true],
      ["preteen", true, false, true],
      ["full", true, true, false],
    ]);
  } finally {
    await context.close();
  }
});

// The teaser with the chat open in every window size: never on the chat field, inside the window, in front.
const WINDOW_SIZES = [
  ["compact", 400, 500, "sm"],
  ["standard", 460, 620, "sm"],
  ["large", 640, 780, "md"],
  ["xlarge", 860, 900, "lg"],
  ["maximized", 1920, 1040, "xl"],
];

test("the teaser never covers the chat field, whatever the window size; with the chat closed it stays above the character", async () => {
  const { page, context } = await openPage(browser);
  try {
    for (const [mode, width, height, size] of WINDOW_SIZES) {
      await page.setViewportSize({ width, height });
      const seen = await page.evaluate(([size]) => {
        document.getElementById("app").dataset.size = size;
        document.getElementById("pairing").hidden = true;
        const speech = document.getElementById("speech");
        const teaser = document.getElementById("pet-teaser");
        teaser.textContent = "Nouveaux défis du jour ! 🏆 Clique sur « Niv. » à côté de mon nom.";
        teaser.hidden = false;
        const rect = (id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        speech.hidden = true;
        const alone = rect("pet-teaser");
        speech.hidden = false;
        document.getElementById("app").classList.add("is-listening");
        const open = rect("pet-teaser");
        const centre = document.elementFromPoint((open.left + open.right) / 2, (open.top + open.bottom) / 2);
        const facts = {
          alone, open, form: rect("chat-form"), meter: rect("mic-meter"), speech: rect("speech"),
          inFront: teaser.contains(centre),
        };
        document.getElementById("app").classList.remove("is-listening");
        return facts;
      }, [size]);
      const where = `${mode} ${width}×${height}: ${JSON.stringify(seen)}`;
      const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      assert.ok(apart(seen.open, seen.form), `teaser off the chat form, ${where}`);
      assert.ok(apart(seen.open, seen.meter), `teaser off the microphone meter, ${where}`);
      assert.ok(seen.open.top >= seen.speech.bottom, `teaser under the speech section, ${where}`);
      assert.ok(seen.open.left >= 0 && seen.open.right <= width && seen.open.bottom <= height, `inside the window, ${where}`);
      assert.ok(seen.inFront, `nothing drawn over the teaser, ${where}`);
      assert.equal(height - seen.alone.bottom, 250, `chat closed: its bottom 250 px up, ${where}`);
    }
  } finally {
    await context.close();
  }
});
