// The tray icon as a tray host drives it over the session bus (the
// StatusNotifierItem's Activate and the menu exported at its Menu path), the
// XEmbed icon in an XEmbed tray, and the switch between the two as a
// StatusNotifierWatcher comes and goes.
import { test } from "node:test";
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { join } from "node:path";
import { buildDir, startApp, waitFor, x } from "./harness.mjs";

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
    // The same pictures are the window's icon.
    const windowIcon = x("xprop", "-id", app.mainWindowId(), "_NET_WM_ICON");
    assert.match(windowIcon, /Icon \(24 x 24\)/);
    assert.match(windowIcon, /Icon \(32 x 32\)/);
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

// A line-reading child process of the test.
async function startTool(command, args, readyLine) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"] });
  const tool = { child, lines: [] };
  let buffer = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (data) => {
    buffer += data;
    const lines = buffer.split("\n");
    buffer = lines.pop();
    tool.lines.push(...lines);
  });
  if (readyLine) await waitFor(`${command} ready`, () => tool.lines.includes(readyLine));
  return tool;
}

const watcherTool = join(buildDir, "tests", "e2e", "sni_watcher");

test("with a StatusNotifierWatcher the item registers and the XEmbed icon stays away until the watcher goes", { skip: !hasTrayer && "trayer is not installed" }, async () => {
  const tray = await startTool("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
    "--SetDockType", "false", "--transparent", "false"]);
  let watcher = await startTool(watcherTool, [], "ready");
  let app;
  const embedded = () => windowsOf(/\("reveri-tray" "reveri-tray"\)/).filter((w) => w.y >= 0).length > 0;
  try {
    await waitFor("the XEmbed tray", () => windowsOf(/"panel": \("panel" "trayer"\)/).length === 1);
    app = await startApp();
    const registered = `registered ${itemName(app)}`;
    await waitFor("the item registered", () => watcher.lines.includes(registered));
    assert.equal(embedded(), false);

    watcher.child.kill();
    await waitFor("the XEmbed icon once the watcher is gone", embedded);

    watcher = await startTool(watcherTool, [], "ready");
    await waitFor("the item registered again", () => watcher.lines.includes(registered));
    await waitFor("the XEmbed icon gone", () => !embedded());
  } finally {
    watcher.child.kill();
    tray.child.kill();
    await app?.stop();
  }
});
