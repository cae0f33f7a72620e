#pragma once
// What RegisterHotKey takes for a parsed shortcut: MOD_* flags and a virtual-key code.
#include "platform/accelerator.h"

#include <optional>

namespace reveri::platform::windows {

struct HotkeyCode {
    unsigned modifiers = 0; // MOD_* flags, MOD_NOREPEAT included
    unsigned virtualKey = 0;
    bool operator==(const HotkeyCode&) const = default;
};

// Nothing for a key Windows has no virtual-key code for.
std::optional<HotkeyCode> hotkeyCodeFor(const Accelerator& accelerator);

} // namespace reveri::platform::windows
