// The tray icon as a tray host drives it over the session bus: the
// StatusNotifierItem's Activate and the menu exported at its Menu path.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startApp, waitFor, x } from "./harness.mjs";

const itemName = (app) => `org.kde.StatusNotifierItem-${app.child.pid}-1`;

function gdbus(dest, path, method, ...args) {
  return x("gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args);
}

function property(app, name) {
  return gdbus(itemName(app), "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name);
}

// The menu's top-level items as [id, properties text] from GetLayout.
function menuItems(app, menuPath) {
  const layout = gdbus(itemName(app), menuPath, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
  const children = layout.slice(layout.indexOf("[<") + 1);
  return [...children.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)].map((m) => [Number(m[1]), m[2]]);
}

function focusedWindow() {
  return Number(x("xdotool", "getwindowfocus").trim());
}

async function startHidden() {
  const app = await startApp();
  await waitFor("the tray item on the bus", () => property(app, "Id").includes("reveri-tray"));
  await app.invoke("window.hide");
  await waitFor("the window hidden", () => app.mapState() === "IsUnMapped");
  return app;
}

test("the item describes itself and Activate shows the hidden window with the focus", async () => {
  const app = await startHidden();
  try {
    const cases = [
      ["Id", "<'reveri-tray'>"],
      ["Title", "<'Reveri'>"],
      ["Status", "<'Active'>"],
      ["ItemIsMenu", "<false>"],
      ["ToolTip", "<('', @a(iiay) [], 'Reveri', '')>"],
    ];
    for (const [name, text] of cases) assert.equal(property(app, name).trim(), `(${text},)`, name);
    const pixmaps = property(app, "IconPixmap");
    for (const size of [24, 32]) assert.match(pixmaps, new RegExp(`\\(${size}, ${size}, \\[`), `${size}px picture`);
    const menuPath = property(app, "Menu").match(/objectpath '([^']+)'/)[1];

    // Other clicks do nothing in the host.
    gdbus(itemName(app), "/StatusNotifierItem", "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0");
    gdbus(itemName(app), "/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", "0", "0");
    assert.equal(app.mapState(), "IsUnMapped");

    gdbus(itemName(app), "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10", "10");
    await waitFor("the window shown", () => app.mapState() === "IsViewable");
    const id = Number(app.mainWindowId());
    await waitFor("the window focused", () => focusedWindow() === id);
    assert.ok(menuPath);
  } finally {
    await app.stop();
  }
});

test("the menu holds exactly the two items; « Afficher le compagnon » shows the window", async () => {
  const app = await startHidden();
  try {
    const menuPath = property(app, "Menu").match(/objectpath '([^']+)'/)[1];
    const items = await waitFor("the exported menu", () => {
      const found = menuItems(app, menuPath);
      return found.length > 0 && found;
    });
    assert.deepEqual(items.map(([, props]) => props.match(/'label': <'([^']*)'>/)?.[1]), ["Afficher le compagnon", "Quitter"]);
    for (const [, props] of items) {
      assert.doesNotMatch(props, /'enabled': <false>/);
      assert.doesNotMatch(props, /'type'|'shortcut'|'visible': <false>/);
    }
    // An event for an id outside the menu changes nothing.
    try {
      gdbus(itemName(app), menuPath, "com.canonical.dbusmenu.Event", "999", "clicked", "<int32 0>", "0");
    } catch {}
    assert.equal(app.mapState(), "IsUnMapped");

    gdbus(itemName(app), menuPath, "com.canonical.dbusmenu.Event", String(items[0][0]), "clicked", "<int32 0>", "0");
    await waitFor("the window shown", () => app.mapState() === "IsViewable");
    assert.equal(app.child.exitCode, null);
  } finally {
    await app.stop();
  }
});

test("« Quitter » ends the process with status 0, also while the window is hidden", async () => {
  const app = await startHidden();
  const menuPath = property(app, "Menu").match(/objectpath '([^']+)'/)[1];
  const quit = await waitFor("the exported menu", () => menuItems(app, menuPath).find(([, p]) => p.includes("'Quitter'")));
  gdbus(itemName(app), menuPath, "com.canonical.dbusmenu.Event", String(quit[0]), "clicked", "<int32 0>", "0");
  const { code, signal } = await app.exit;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  await app.stop();
});
