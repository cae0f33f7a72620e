#include "platform/accelerator.h"

#include <array>
#include <vector>

namespace reveri::platform {
namespace {

struct ModifierName {
    std::string_view name;
    Modifier modifier;
};

constexpr std::array<ModifierName, 15> kModifierNames = {{
    {"commandorcontrol", kControl},
    {"commandorctrl", kControl},
    {"cmdorctrl", kControl},
    {"cmdorcontrol", kControl},
    {"control", kControl},
    {"ctrl", kControl},
    {"shift", kShift},
    {"alt", kAlt},
    {"option", kAlt},
    {"super", kSuper},
    {"meta", kSuper},
    {"command", kSuper},
    {"cmd", kSuper},
    {"win", kSuper},
    {"windows", kSuper},
}};

struct KeyName {
    std::string_view name; // lower case
    std::string_view canonical;
    std::string_view keysym;
};

constexpr std::array<KeyName, 68> kKeyNames = {{
    {"space", "Space", "space"},
    {"enter", "Enter", "Return"},
    {"return", "Enter", "Return"},
    {"tab", "Tab", "Tab"},
    {"escape", "Escape", "Escape"},
    {"esc", "Escape", "Escape"},
    {"backspace", "Backspace", "BackSpace"},
    {"delete", "Delete", "Delete"},
    {"del", "Delete", "Delete"},
    {"insert", "Insert", "Insert"},
    {"home", "Home", "Home"},
    {"end", "End", "End"},
    {"pageup", "PageUp", "Prior"},
    {"pagedown", "PageDown", "Next"},
    {"arrowup", "ArrowUp", "Up"},
    {"up", "ArrowUp", "Up"},
    {"arrowdown", "ArrowDown", "Down"},
    {"down", "ArrowDown", "Down"},
    {"arrowleft", "ArrowLeft", "Left"},
    {"left", "ArrowLeft", "Left"},
    {"arrowright", "ArrowRight", "Right"},
    {"right", "ArrowRight", "Right"},
    {"printscreen", "PrintScreen", "Print"},
    {"pause", "Pause", "Pause"},
    {"capslock", "CapsLock", "Caps_Lock"},
    {"numlock", "NumLock", "Num_Lock"},
    {"scrolllock", "ScrollLock", "Scroll_Lock"},
    {"plus", "Plus", "plus"},
    {"minus", "Minus", "minus"},
    {"-", "Minus", "minus"},
    {"equal", "Equal", "equal"},
    {"=", "Equal", "equal"},
    {"comma", "Comma", "comma"},
    {",", "Comma", "comma"},
    {"period", "Period", "period"},
    {".", "Period", "period"},
    {"slash", "Slash", "slash"},
    {"/", "Slash", "slash"},
    {"backslash", "Backslash", "backslash"},
    {"\\", "Backslash", "backslash"},
    {"semicolon", "Semicolon", "semicolon"},
    {";", "Semicolon", "semicolon"},
    {"quote", "Quote", "apostrophe"},
    {"'", "Quote", "apostrophe"},
    {"backquote", "Backquote", "grave"},
    {"`", "Backquote", "grave"},
    {"bracketleft", "BracketLeft", "bracketleft"},
    {"[", "BracketLeft", "bracketleft"},
    {"bracketright", "BracketRight", "bracketright"},
    {"]", "BracketRight", "bracketright"},
    {"num0", "Num0", "KP_0"},
    {"num1", "Num1", "KP_1"},
    {"num2", "Num2", "KP_2"},
    {"num3", "Num3", "KP_3"},
    {"num4", "Num4", "KP_4"},
    {"num5", "Num5", "KP_5"},
    {"num6", "Num6", "KP_6"},
    {"num7", "Num7", "KP_7"},
    {"num8", "Num8", "KP_8"},
    {"num9", "Num9", "KP_9"},
    {"numadd", "NumAdd", "KP_Add"},
    {"numsub", "NumSub", "KP_Subtract"},
    {"nummult", "NumMult", "KP_Multiply"},
    {"numdiv", "NumDiv", "KP_Divide"},
    {"numdec", "NumDec", "KP_Decimal"},
    {"numenter", "NumEnter", "KP_Enter"},
    {"volumeup", "VolumeUp", "XF86AudioRaiseVolume"},
    {"volumedown", "VolumeDown", "XF86AudioLowerVolume"},
}};

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<Modifier> modifierFor(std::string_view lower)
{
    for (const auto& m : kModifierNames)
        if (m.name == lower) return m.modifier;
    return std::nullopt;
}

std::optional<Accelerator> keyFor(std::string_view lower)
{
    // Physical key codes as the web names them: KeyA, Digit1.
    if (lower.size() == 4 && lower.starts_with("key")) lower.remove_prefix(3);
    if (lower.size() == 6 && lower.starts_with("digit")) lower.remove_prefix(5);

    if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9'))) {
        std::string upper(lower);
        if (upper[0] >= 'a') upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        return Accelerator{0, std::string(lower), upper};
    }
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int n = 0;
        for (char c : lower.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (lower[1] == '0' || n < 1 || n > 24) return std::nullopt;
        const std::string name = "F" + std::to_string(n);
        return Accelerator{0, name, name};
    }
    for (const auto& k : kKeyNames)
        if (k.name == lower) return Accelerator{0, std::string(k.keysym), std::string(k.canonical)};
    return std::nullopt;
}

AcceleratorParse failure(std::string text) { return {std::nullopt, std::move(text)}; }

std::string quoted(std::string_view s) { return "« " + std::string(s) + " »"; }

} // namespace

AcceleratorParse parseAccelerator(std::string_view text)
{
    if (text.empty()) return failure("Raccourci vide.");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }

    unsigned modifiers = 0;
    std::optional<Accelerator> key;
    for (std::string_view part : parts) {
        if (part.empty()) return failure("Raccourci mal formé : " + quoted(text) + ".");
        const std::string lower = asciiLower(part);
        if (const auto m = modifierFor(lower)) {
            if (key) return failure("Le raccourci " + quoted(text) + " doit finir par sa touche.");
            modifiers |= *m;
            continue;
        }
        if (key) return failure("Le raccourci " + quoted(text) + " contient plusieurs touches.");
        key = keyFor(lower);
        if (!key) return failure("Touche inconnue dans le raccourci " + quoted(text) + " : " + quoted(part) + ".");
    }
    if (!key) return failure("Le raccourci " + quoted(text) + " n’a pas de touche.");
    key->modifiers = modifiers;
    return {std::move(key), {}};
}

std::string canonicalText(const Accelerator& accelerator)
{
    std::string text;
    if (accelerator.modifiers & kControl) text += "Control+";
    if (accelerator.modifiers & kAlt) text += "Alt+";
    if (accelerator.modifiers & kShift) text += "Shift+";
    if (accelerator.modifiers & kSuper) text += "Super+";
    return text + accelerator.keyName;
}

} // namespace reveri::platform
