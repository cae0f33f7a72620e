#pragma once
// The tray icon's menu, the same on every desktop.
#include <functional>
#include <string_view>

namespace reveri::platform {

inline constexpr const char* kTrayTooltip = "Reveri";

struct TrayActions {
    std::function<void()> show;
    std::function<void()> quit;
};

struct TrayMenuEntry {
    const char* id;
    const char* label;
};
// The menu, in this order; no separators, no accelerators.
inline constexpr TrayMenuEntry kTrayMenu[] = {{"show", "Afficher le compagnon"}, {"quit", "Quitter"}};

// Runs the action of the menu entry `id`; any other id does nothing.
inline void runTrayMenuEntry(std::string_view id, const TrayActions& actions)
{
    if (id == "show" && actions.show) actions.show();
    else if (id == "quit" && actions.quit) actions.quit();
}

} // namespace reveri::platform
