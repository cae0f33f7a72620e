#pragma once
// Which registered combination a key event belongs to, and whether it is news:
// one press per hold (autorepeat says nothing more) and one release, whatever
// modifiers were let go first. No X calls: key codes and masks only.
#include <map>
#include <optional>
#include <string>

namespace reveri::linux_desktop {

class ShortcutKeys {
public:
    // `modifiers` is the exact set the combination needs (lock keys excluded).
    void add(const std::string& key, const std::string& text, unsigned keycode, unsigned modifiers);
    void remove(const std::string& key) { combos_.erase(key); }
    void clear() { combos_.clear(); }

    // The text of the combination this press starts, if any. `modifiers` holds
    // only the modifiers that count (lock keys already masked out).
    std::optional<std::string> press(unsigned keycode, unsigned modifiers);
    // The text of the held combination this release ends, if any.
    std::optional<std::string> release(unsigned keycode);

private:
    struct Combo {
        std::string text;
        unsigned keycode = 0;
        unsigned modifiers = 0;
        bool held = false;
    };
    std::map<std::string, Combo> combos_;
};

} // namespace reveri::linux_desktop
