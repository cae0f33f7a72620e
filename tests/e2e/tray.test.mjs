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

// Without a StatusNotifierWatcher the icon sits in an XEmbed tray (trayer here).
const hasTrayer = (() => {
  try {
    x("sh", "-c", "command -v trayer");
    return true;
  } catch {
    return false;
  }
})();

function windowsOf(pattern) {
  return x("xwininfo", "-root", "-tree").split("\n").filter((l) => pattern.test(l)).map((l) => {
    const m = l.match(/^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    return m && { id: m[1], w: Number(m[2]), h: Number(m[3]), x: Number(m[4]), y: Number(m[5]) };
  }).filter(Boolean);
}

test("in an XEmbed tray: left click shows the window, the menu's second item quits", { skip: !hasTrayer && "trayer is not installed" }, async () => {
  const { spawn } = await import("node:child_process");
  const tray = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
    "--SetDockType", "false", "--transparent", "false"], { stdio: "ignore" });
  let app;
  try {
    await waitFor("the XEmbed tray", () => windowsOf(/"panel": \("panel" "trayer"\)/).length === 1);
    app = await startHidden();
    const [icon] = await waitFor("the icon in the tray", () => windowsOf(/\("reveri-tray" "reveri-tray"\)/).filter((w) => w.y >= 0));
    const [cx, cy] = [icon.x + Math.floor(icon.w / 2), icon.y + Math.floor(icon.h / 2)];

    x("xdotool", "mousemove", String(cx), String(cy), "click", "1");
    await waitFor("the window shown", () => app.mapState() === "IsViewable");

    const before = new Set(windowsOf(/\("reveri" "Reveri"\)/).map((w) => w.id));
    x("xdotool", "mousemove", String(cx), String(cy), "click", "3");
    const menu = await waitFor("the menu", () => windowsOf(/\("reveri" "Reveri"\)/).find((w) =>
      !before.has(w.id) && w.h > 20 && w.h < 200 && /IsViewable/.test(x("xwininfo", "-id", w.id))));
    // Two items of equal height: the lower one is « Quitter ».
    x("xdotool", "mousemove", String(menu.x + Math.floor(menu.w / 2)), String(menu.y + Math.floor((menu.h * 3) / 4)));
    x("xdotool", "click", "1");
    const { code } = await app.exit;
    assert.equal(code, 0);
  } finally {
    tray.kill();
    await app?.stop();
  }
});
