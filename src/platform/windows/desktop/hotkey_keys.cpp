#include "platform/windows/desktop/hotkey_keys.h"

#include <windows.h>

#include <array>
#include <string_view>
#include <utility>

namespace reveri::platform::windows {
namespace {

// Canonical key names (platform/accelerator.cpp) that are not a letter, a digit or F1–F24.
constexpr std::array<std::pair<std::string_view, UINT>, 50> kNamedKeys = {{
    {"Space", VK_SPACE},         {"Enter", VK_RETURN},        {"Tab", VK_TAB},
    {"Escape", VK_ESCAPE},       {"Backspace", VK_BACK},      {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},       {"Home", VK_HOME},           {"End", VK_END},
    {"PageUp", VK_PRIOR},        {"PageDown", VK_NEXT},       {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},      {"ArrowLeft", VK_LEFT},      {"ArrowRight", VK_RIGHT},
    {"PrintScreen", VK_SNAPSHOT}, {"Pause", VK_PAUSE},        {"CapsLock", VK_CAPITAL},
    {"NumLock", VK_NUMLOCK},     {"ScrollLock", VK_SCROLL},   {"Plus", VK_OEM_PLUS},
    {"Minus", VK_OEM_MINUS},     {"Equal", VK_OEM_PLUS},      {"Comma", VK_OEM_COMMA},
    {"Period", VK_OEM_PERIOD},   {"Slash", VK_OEM_2},         {"Backslash", VK_OEM_5},
    {"Semicolon", VK_OEM_1},     {"Quote", VK_OEM_7},         {"Backquote", VK_OEM_3},
    {"BracketLeft", VK_OEM_4},   {"BracketRight", VK_OEM_6},  {"Num0", VK_NUMPAD0},
    {"Num1", VK_NUMPAD1},        {"Num2", VK_NUMPAD2},        {"Num3", VK_NUMPAD3},
    {"Num4", VK_NUMPAD4},        {"Num5", VK_NUMPAD5},        {"Num6", VK_NUMPAD6},
    {"Num7", VK_NUMPAD7},        {"Num8", VK_NUMPAD8},        {"Num9", VK_NUMPAD9},
    {"NumAdd", VK_ADD},          {"NumDec", VK_DECIMAL},      {"NumDiv", VK_DIVIDE},
    {"NumEnter", VK_RETURN},     {"NumMult", VK_MULTIPLY},    {"NumSub", VK_SUBTRACT},
    {"VolumeDown", VK_VOLUME_DOWN}, {"VolumeUp", VK_VOLUME_UP},
}};

std::optional<UINT> virtualKey(std::string_view name)
{
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return static_cast<UINT>(name[0]); // the virtual-key codes of letters and digits are their ASCII
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        unsigned n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + n - 1);
        return std::nullopt;
    }
    for (const auto& [key, code] : kNamedKeys)
        if (key == name) return code;
    return std::nullopt;
}

} // namespace

std::optional<HotkeyCode> hotkeyCodeFor(const Accelerator& accelerator)
{
    const auto key = virtualKey(accelerator.keyName);
    if (!key) return std::nullopt;
    // Held keys repeat: without MOD_NOREPEAT one press would read as many.
    unsigned modifiers = MOD_NOREPEAT;
    if (accelerator.modifiers & kControl) modifiers |= MOD_CONTROL;
    if (accelerator.modifiers & kAlt) modifiers |= MOD_ALT;
    if (accelerator.modifiers & kShift) modifiers |= MOD_SHIFT;
    if (accelerator.modifiers & kSuper) modifiers |= MOD_WIN;
    return HotkeyCode{modifiers, *key};
}

} // namespace reveri::platform::windows
