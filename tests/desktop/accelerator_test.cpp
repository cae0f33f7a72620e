// Shortcut texts as the page registers them.
#include "platform/accelerator.h"

#include <gtest/gtest.h>

namespace reveri::platform {
namespace {

// Each row is checked twice: the text is parsed and compared field by field, then the canonical
// form is parsed again and must give an equal accelerator.
TEST(ParseAccelerator, ReadsModifiersAndKey)
{
    // The modifiers are a bit set, so their order in the text is lost; keysym is the X key name,
    // which can differ from the name shown in the canonical text.
    struct Case {
        const char* text;
        unsigned modifiers;
        const char* keysym;
        const char* canonical;
    };
    // For example "shift+cmdorctrl+space" ignores case and order: it yields kControl | kShift and
    // is written back as "Control+Shift+Space". "Ctrl+PageDown" maps to the keysym "Next" but
    // keeps PageDown in its canonical text. A repeated modifier counts once, and "f24" shows that
    // a key with no modifier is accepted.
    const std::vector<Case> cases = {
        {"CommandOrControl+Shift+Space", kControl | kShift, "space", "Control+Shift+Space"},
        {"shift+cmdorctrl+space", kControl | kShift, "space", "Control+Shift+Space"},
        {"Ctrl+Alt+T", kControl | kAlt, "t", "Control+Alt+T"},
        {"Super+KeyE", kSuper, "e", "Super+E"},
        {"Meta+e", kSuper, "e", "Super+E"},
        {"Alt+Digit1", kAlt, "1", "Alt+1"},
        {"Control+F1", kControl, "F1", "Control+F1"},
        {"f24", 0, "F24", "F24"},
        {"Ctrl+Enter", kControl, "Return", "Control+Enter"},
        {"Ctrl+ArrowUp", kControl, "Up", "Control+ArrowUp"},
        {"Ctrl+Left", kControl, "Left", "Control+ArrowLeft"},
        {"Ctrl+PageDown", kControl, "Next", "Control+PageDown"},
        {"Ctrl+Plus", kControl, "plus", "Control+Plus"},
        {"Ctrl+-", kControl, "minus", "Control+Minus"},
        {"Ctrl+Escape", kControl, "Escape", "Control+Escape"},
        {"Control+Control+A", kControl, "a", "Control+A"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseAccelerator(c.text);
        // This must stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(parsed.accelerator) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.accelerator->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed.accelerator->keysym, c.keysym) << c.text;
        EXPECT_EQ(canonicalText(*parsed.accelerator), c.canonical) << c.text;
        // The canonical text reads back as the same combination.
        EXPECT_EQ(parseAccelerator(canonicalText(*parsed.accelerator)).accelerator, parsed.accelerator) << c.text;
    }
}

// A refusal leaves the accelerator empty and puts a message in error, which quotes the text as it
// was given.
TEST(ParseAccelerator, ExplainsRefusalsInFrench)
{
    // Since + separates the parts, "Ctrl++" has empty parts and is malformed; the plus key is
    // spelled Plus. F0 and F25 lie just outside the accepted function keys, whose upper end F24 is
    // parsed in the test above.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "Raccourci vide."},
        {"Ctrl+Shift", "Le raccourci « Ctrl+Shift » n’a pas de touche."},
        {"Ctrl+A+B", "Le raccourci « Ctrl+A+B » contient plusieurs touches."},
        {"A+Ctrl", "Le raccourci « A+Ctrl » doit finir par sa touche."},
        {"Ctrl++", "Raccourci mal formé : « Ctrl++ »."},
        {"Ctrl+Espace", "Touche inconnue dans le raccourci « Ctrl+Espace » : « Espace »."},
        {"Hyper+A", "Touche inconnue dans le raccourci « Hyper+A » : « Hyper »."},
        {"F25", "Touche inconnue dans le raccourci « F25 » : « F25 »."},
        {"F0", "Touche inconnue dans le raccourci « F0 » : « F0 »."},
        {"Ctrl+é", "Touche inconnue dans le raccourci « Ctrl+é » : « é »."},
    };
    for (const auto& [text, error] : cases) {
        const auto parsed = parseAccelerator(text);
        EXPECT_FALSE(parsed.accelerator) << text;
        EXPECT_EQ(parsed.error, error) << text;
    }
}

} // namespace
} // namespace reveri::platform
