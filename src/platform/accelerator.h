#pragma once
// Keyboard shortcuts written as text ("CommandOrControl+Shift+Space"): parsed
// into modifiers and an X keysym name, and written back in one canonical form
// so two spellings of the same combination compare equal.
#include <optional>
#include <string>
#include <string_view>

namespace reveri::platform {

enum Modifier : unsigned {
    kControl = 1u << 0,
    kAlt = 1u << 1,
    kShift = 1u << 2,
    kSuper = 1u << 3,
};

struct Accelerator {
    unsigned modifiers = 0; // Modifier bits
    std::string keysym;     // X keysym name, e.g. "space", "a", "F5", "Up"
    std::string keyName;    // canonical key name, e.g. "Space", "A", "F5", "ArrowUp"

    bool operator==(const Accelerator&) const = default;
};

struct AcceleratorParse {
    std::optional<Accelerator> accelerator;
    std::string error; // French, when there is no accelerator
};

// Names are case-insensitive; CommandOrControl means Control here.
AcceleratorParse parseAccelerator(std::string_view text);

// "Control+Alt+Shift+Super+Key", modifiers in that order.
std::string canonicalText(const Accelerator& accelerator);

} // namespace reveri::platform
