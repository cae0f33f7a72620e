#include "platform/linux/shortcut_keys.h"

namespace reveri::linux_desktop {

void ShortcutKeys::add(const std::string& key, const std::string& text, unsigned keycode, unsigned modifiers)
{
    auto [it, added] = combos_.try_emplace(key, Combo{text, keycode, modifiers, false});
    if (!added) it->second.text = text;
}

std::optional<std::string> ShortcutKeys::press(unsigned keycode, unsigned modifiers)
{
    for (auto& [key, combo] : combos_) {
        if (combo.keycode != keycode || combo.modifiers != modifiers) continue;
        if (combo.held) return std::nullopt;
        combo.held = true;
        return combo.text;
    }
    return std::nullopt;
}

std::optional<std::string> ShortcutKeys::release(unsigned keycode)
{
    for (auto& [key, combo] : combos_) {
        if (combo.keycode != keycode || !combo.held) continue;
        combo.held = false;
        return combo.text;
    }
    return std::nullopt;
}

} // namespace reveri::linux_desktop
