#include "lib/shell_operations.h"

#include <cmath>
#include <functional>
#include <map>

namespace reveri {
namespace {

Json sizeJson(PixelSize s) { return {{"width", s.width}, {"height", s.height}}; }
Json pointJson(PixelPoint p) { return {{"x", p.x}, {"y", p.y}}; }

Json monitorJson(const MonitorInfo& m)
{
    return {{"name", m.name ? Json(*m.name) : Json(nullptr)},
            {"scaleFactor", m.scaleFactor},
            {"position", pointJson(m.position)},
            {"size", sizeJson(m.size)},
            {"workArea", {{"position", pointJson(m.workAreaPosition)}, {"size", sizeJson(m.workAreaSize)}}}};
}

Answer failureOr(ShellFailure failure)
{
    return failure ? Answer::error(*failure) : Answer::value(nullptr);
}

Answer badArgument(std::string_view key, std::string_view operation)
{
    return Answer::error("Argument « " + std::string(key) + " » invalide pour « " + std::string(operation) + " ».");
}

std::optional<double> finiteNumber(const Json& args, const char* key)
{
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// {x, y, width, height}: finite, with a positive size.
std::optional<WindowArea> windowArea(const Json& area)
{
    auto x = finiteNumber(area, "x"), y = finiteNumber(area, "y");
    auto w = finiteNumber(area, "width"), h = finiteNumber(area, "height");
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return WindowArea{*x, *y, *w, *h};
}

// One accelerator text or a list of them.
std::optional<std::vector<std::string>> acceleratorList(const Json& args)
{
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("shortcuts");
    if (it == args.end()) return std::nullopt;
    if (it->is_string()) return std::vector<std::string>{it->get<std::string>()};
    if (!it->is_array() || it->empty()) return std::nullopt;
    std::vector<std::string> list;
    for (const Json& item : *it) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<ResizeEdge> edgeNamed(const std::string& name)
{
    static const std::map<std::string, ResizeEdge> edges = {
        {"North", ResizeEdge::North},         {"South", ResizeEdge::South},
        {"East", ResizeEdge::East},           {"West", ResizeEdge::West},
        {"NorthEast", ResizeEdge::NorthEast}, {"NorthWest", ResizeEdge::NorthWest},
        {"SouthEast", ResizeEdge::SouthEast}, {"SouthWest", ResizeEdge::SouthWest},
    };
    auto it = edges.find(name);
    return it == edges.end() ? std::nullopt : std::optional(it->second);
}

using Operation = std::function<Answer(DesktopShell&, const Json&, std::string_view)>;

const std::map<std::string, Operation, std::less<>>& operations()
{
    static const std::map<std::string, Operation, std::less<>> table = {
        {"window.is_maximized", [](DesktopShell& s, const Json&, auto) { return Answer::value(s.isMaximized()); }},
        {"window.scale_factor", [](DesktopShell& s, const Json&, auto) { return Answer::value(s.scaleFactor()); }},
        {"window.inner_size", [](DesktopShell& s, const Json&, auto) { return Answer::value(sizeJson(s.innerSize())); }},
        {"window.outer_size", [](DesktopShell& s, const Json&, auto) { return Answer::value(sizeJson(s.outerSize())); }},
        {"window.outer_position",
         [](DesktopShell& s, const Json&, auto) { return Answer::value(pointJson(s.outerPosition())); }},
        {"window.current_monitor",
         [](DesktopShell& s, const Json&, auto) {
             auto m = s.currentMonitor();
             return Answer::value(m ? monitorJson(*m) : Json(nullptr));
         }},
        {"window.available_monitors",
         [](DesktopShell& s, const Json&, auto) {
             Json list = Json::array();
             for (const MonitorInfo& m : s.monitors()) list.push_back(monitorJson(m));
             return Answer::value(list);
         }},
        {"window.set_size",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto w = finiteNumber(a, "width"), h = finiteNumber(a, "height");
             if (!w || *w <= 0) return badArgument("width", op);
             if (!h || *h <= 0) return badArgument("height", op);
             s.setLogicalSize(*w, *h);
             return Answer::value(nullptr);
         }},
        {"window.set_position",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto x = finiteNumber(a, "x"), y = finiteNumber(a, "y");
             if (!x) return badArgument("x", op);
             if (!y) return badArgument("y", op);
             s.setPosition({static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y))});
             return Answer::value(nullptr);
         }},
        {"window.maximize", [](DesktopShell& s, const Json&, auto) { s.maximize(); return Answer::value(nullptr); }},
        {"window.unmaximize", [](DesktopShell& s, const Json&, auto) { s.unmaximize(); return Answer::value(nullptr); }},
        {"window.start_dragging",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto it = a.is_object() ? a.find("keepVisible") : a.end();
             std::optional<WindowArea> keep;
             if (it != a.end() && !it->is_null()) {
                 keep = windowArea(*it);
                 if (!keep) return badArgument("keepVisible", op);
             }
             s.startDragging(keep);
             return Answer::value(nullptr);
         }},
        {"window.start_resize_dragging",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto it = a.is_object() ? a.find("direction") : a.end();
             auto edge = (it != a.end() && it->is_string()) ? edgeNamed(it->get<std::string>()) : std::nullopt;
             if (!edge) return badArgument("direction", op);
             s.startResizeDragging(*edge);
             return Answer::value(nullptr);
         }},
        {"window.show", [](DesktopShell& s, const Json&, auto) { s.show(); return Answer::value(nullptr); }},
        {"window.hide", [](DesktopShell& s, const Json&, auto) { s.hide(); return Answer::value(nullptr); }},
        {"window.set_focus", [](DesktopShell& s, const Json&, auto) { s.setFocus(); return Answer::value(nullptr); }},
        {"app.version", [](DesktopShell&, const Json&, auto) { return Answer::value(kAppVersion); }},
        {"app.shell_version", [](DesktopShell& s, const Json&, auto) { return Answer::value(s.shellVersion()); }},
        {"autostart.is_enabled",
         [](DesktopShell& s, const Json&, auto) {
             std::string failure;
             auto enabled = s.autostartEnabled(failure);
             return enabled ? Answer::value(*enabled) : Answer::error(failure);
         }},
        {"autostart.enable", [](DesktopShell& s, const Json&, auto) { return failureOr(s.enableAutostart()); }},
        {"autostart.disable", [](DesktopShell& s, const Json&, auto) { return failureOr(s.disableAutostart()); }},
        {"shortcut.unregister",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto list = acceleratorList(a);
             return list ? failureOr(s.unregisterShortcuts(*list)) : badArgument("shortcuts", op);
         }},
        {"shortcut.unregister_all",
         [](DesktopShell& s, const Json&, auto) { return failureOr(s.unregisterAllShortcuts()); }},
        {"shortcut.is_registered",
         [](DesktopShell& s, const Json& a, std::string_view op) {
             auto it = a.is_object() ? a.find("shortcut") : a.end();
             if (it == a.end() || !it->is_string()) return badArgument("shortcut", op);
             return Answer::value(s.isShortcutRegistered(it->get<std::string>()));
         }},
    };
    return table;
}

// Operations whose answer waits for the desktop.
using LaterOperation = std::function<void(DesktopShell&, const Json&, std::string_view, ShellAnswer)>;

const std::map<std::string, LaterOperation, std::less<>>& laterOperations()
{
    static const std::map<std::string, LaterOperation, std::less<>> table = {
        {"shortcut.register",
         [](DesktopShell& s, const Json& a, std::string_view op, ShellAnswer answer) {
             auto list = acceleratorList(a);
             if (!list) return answer(badArgument("shortcuts", op));
             s.registerShortcuts(*list, [answer = std::move(answer)](ShellFailure failure) { answer(failureOr(failure)); });
         }},
    };
    return table;
}

} // namespace

bool runShellOperation(DesktopShell& shell, std::string_view name, const Json& args, ShellAnswer answer)
{
    if (auto it = operations().find(name); it != operations().end()) {
        answer(it->second(shell, args, name));
        return true;
    }
    if (auto it = laterOperations().find(name); it != laterOperations().end()) {
        it->second(shell, args, name, std::move(answer));
        return true;
    }
    return false;
}

bool answersWhenPointerReleased(std::string_view name)
{
    return name == "window.start_dragging" || name == "window.start_resize_dragging";
}

std::string unknownCommandText(std::string_view name)
{
    return "Commande inconnue : « " + std::string(name) + " ».";
}

} // namespace reveri
