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
  "close-conversations": ["×", "Fermer", "Fermer"],
  "close-memories": ["×", "Fermer", "Fermer"],
  "close-settings": ["×", "Fermer", "Fermer"],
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

// The speech section alone, the pairing screen out of the way; returns the ids of its panels.
const showSpeech = (page) => page.evaluate(() => {
  document.getElementById("pairing").hidden = true;
  document.getElementById("speech").hidden = false;
  return [...document.querySelectorAll("#speech > .panel")].map((panel) => panel.id);
});
const showOnly = (page, id) => page.evaluate((shown) => {
  for (const panel of document.querySelectorAll("#speech > .panel")) panel.hidden = panel.id !== shown;
}, id);

test("every panel has its own close button named « Fermer », and it closes the panel", async () => {
  const { page, context, errors } = await openPage(browser);
  try {
    const panels = await showSpeech(page);
    assert.equal(panels.length, 8);
    const unclosed = [];
    for (const id of panels) {
      await showOnly(page, id);
      const close = page.locator(`#${id}`).getByRole("button", { name: "Fermer", exact: true });
      if ((await close.count()) === 1) await close.click();
      if (!(await page.evaluate((panel) => document.getElementById(panel).hidden, id))) unclosed.push(id);
    }
    assert.deepEqual(unclosed, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// PNG screenshots read in a blank page of the same browser (the page's own policy keeps data
// addresses out): the alpha of each pixel `points` names, and how many pixels two shots differ
// by (more than the one level a gradient's dithering changes from one painting to the next).
async function readPngs(pngs, read, argument) {
  const reader = await browser.newPage();
  try {
    return await reader.evaluate(async ([datas, source, arg]) => {
      const decode = async (data) => {
        const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return { width: image.width, pixels: context.getImageData(0, 0, image.width, image.height).data };
      };
      return new Function("images", "arg", source)(await Promise.all(datas.map(decode)), arg);
    }, [pngs.map((png) => png.toString("base64")), read, argument]);
  } finally {
    await reader.close();
  }
}
const alphas = (png, points) => readPngs([png], "const [{ width, pixels }] = images; return arg.map(([x, y]) => pixels[(y * width + x) * 4 + 3]);", points);
const differingPixels = (a, b) => readPngs([a, b], `const [one, two] = images; let n = 0;
  for (let i = 0; i < one.pixels.length; i += 4) if ([0, 1, 2, 3].some((c) => Math.abs(one.pixels[i + c] - two.pixels[i + c]) > 4)) n += 1;
  return one.pixels.length === two.pixels.length ? n : -1;`);

test("a panel shows nothing of the chat it covers: not the log under the header, not the field at its corners", async () => {
  const { page, context } = await openPage(browser);
  try {
    const panels = await showSpeech(page);
    // A log full of one tall bubble, scrolled into its middle: the bubble is behind every panel's edge.
    const speech = await page.evaluate(() => {
      const bubble = document.createElement("div");
      bubble.className = "message message--user";
      const text = document.createElement("p");
      text.className = "message__text";
      text.textContent = "Une ligne de la conversation, et encore une.\n".repeat(40);
      bubble.append(text);
      const log = document.getElementById("messages");
      log.append(bubble);
      log.scrollTop = 200;
      const r = document.getElementById("speech").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const shot = () => page.screenshot({ clip: speech, animations: "disabled", caret: "hide" });
    const showing = [];
    for (const id of panels) {
      await showOnly(page, id);
      const covering = await shot();
      await page.evaluate(() => document.querySelectorAll("#messages, #chat-form").forEach((e) => (e.style.display = "none")));
      const alone = await shot();
      await page.evaluate(() => document.querySelectorAll("#messages, #chat-form").forEach((e) => (e.style.display = "")));
      const differing = await differingPixels(covering, alone);
      if (differing !== 0) showing.push(`${id}: ${differing} pixels`);
    }
    assert.deepEqual(showing, []);
  } finally {
    await context.close();
  }
});

test("the speech bubble's shadow stays inside the window, whatever its size", async () => {
  const { page, context } = await openPage(browser);
  try {
    const cut = [];
    for (const [mode, width, height, size] of WINDOW_SIZES) {
      await page.setViewportSize({ width, height });
      await showSpeech(page);
      const box = await page.evaluate((s) => {
        document.getElementById("app").dataset.size = s;
        const r = document.getElementById("speech").getBoundingClientRect();
        return { left: Math.floor(r.left), top: Math.floor(r.top), right: Math.ceil(r.right), bottom: Math.ceil(r.bottom) };
      }, size);
      // The window's edges beside and above the bubble, where a shadow too wide would be cut.
      const points = [];
      for (let y = Math.max(0, box.top - 40); y < Math.min(height, box.bottom + 40); y++) points.push([0, y], [width - 1, y]);
      for (let x = box.left; x < box.right; x++) points.push([x, 0]);
      const seen = await alphas(await page.screenshot({ omitBackground: true }), points);
      const painted = points.filter((_, i) => seen[i] > 0);
      if (painted.length > 0) cut.push(`${mode}: ${painted.length} edge pixels, first ${JSON.stringify(painted[0])}`);
    }
    assert.deepEqual(cut, []);
  } finally {
    await context.close();
  }
});

test("the sleep marks stand just above the sleeping character's head, for every appearance", async () => {
  const { page, context } = await openPage(browser);
  try {
    // Where each sleeping character's top is: the first row of its sheet's last sleep cell with paint in it.
    const gaps = await page.evaluate(async () => {
      const zzz = document.getElementById("zzz");
      zzz.hidden = false;
      const marks = zzz.getBoundingClientRect().bottom;
      const cell = document.getElementById("pet").getBoundingClientRect();
      const found = {};
      for (const id of ["didi", "ruzo", "vuzor", "football", "voru"]) {
        const image = new Image();
        image.src = `/assets/${id}-sleep.png`;
        await image.decode();
        const canvas = new OffscreenCanvas(230, 230);
        const context = canvas.getContext("2d");
        // The sleeping pose: frame 10 of the 8-column sheet, column 2 of row 1.
        context.drawImage(image, 2 * 230, 230, 230, 230, 0, 0, 230, 230);
        const pixels = context.getImageData(0, 0, 230, 230).data;
        let row = 0;
        while (row < 230 && ![...Array(230).keys()].some((x) => pixels[(row * 230 + x) * 4 + 3] > 0)) row += 1;
        found[id] = Math.round(cell.top + row - marks);
      }
      return found;
    });
    for (const [id, gap] of Object.entries(gaps)) assert.ok(gap >= 0 && gap <= 40, `${id}: ${gap} px between the marks and its head (${JSON.stringify(gaps)})`);
  } finally {
    await context.close();
  }
});
