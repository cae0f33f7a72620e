// Pure parts of the tray and the global shortcuts: the pictures sent to a
// StatusNotifierHost and the press/release bookkeeping of grabbed keys.
#include "platform/linux/shortcut_keys.h"
#include "platform/linux/sni_pixmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace reveri::linux_desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SniPixmap, ReordersToArgbAndSkipsRowPadding)
{
    struct Case {
        const char* what;
        Bytes input;
        int width, height, stride, channels;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"RGBA, alpha kept unpremultiplied", {10, 20, 30, 128, 1, 2, 3, 0}, 2, 1, 8, 4, {128, 10, 20, 30, 0, 1, 2, 3}},
        {"padded rows", {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE}, 1, 2, 6, 4, {4, 1, 2, 3, 8, 5, 6, 7}},
        {"RGB is opaque", {9, 8, 7, 0xEE, 6, 5, 4, 0xEE}, 1, 2, 4, 3, {0xFF, 9, 8, 7, 0xFF, 6, 5, 4}},
        {"empty picture", {}, 0, 0, 0, 4, {}},
        {"unknown layout", {1, 2}, 1, 1, 2, 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniPixmapBytes(c.input.data(), c.width, c.height, c.stride, c.channels), c.expected) << c.what;
}

constexpr unsigned kSpace = 65, kJ = 44;
constexpr unsigned kCtrlShift = 0x5, kCtrl = 0x4;

class ShortcutKeysTest : public ::testing::Test {
protected:
    void SetUp() override { keys.add("Control+Shift+Space", "CommandOrControl+Shift+Space", kSpace, kCtrlShift); }
    ShortcutKeys keys;
};

TEST_F(ShortcutKeysTest, OnePressAndOneReleasePerHold)
{
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), "CommandOrControl+Shift+Space");
    // Autorepeat while held.
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), std::nullopt);
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), std::nullopt);
    EXPECT_EQ(keys.release(kSpace), "CommandOrControl+Shift+Space");
    EXPECT_EQ(keys.release(kSpace), std::nullopt);
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), "CommandOrControl+Shift+Space");
}

TEST_F(ShortcutKeysTest, OnlyTheExactModifiersStartIt)
{
    EXPECT_EQ(keys.press(kSpace, kCtrl), std::nullopt);
    EXPECT_EQ(keys.press(kSpace, kCtrlShift | 0x8), std::nullopt);
    EXPECT_EQ(keys.press(kJ, kCtrlShift), std::nullopt);
    // A release of a key that started nothing says nothing.
    EXPECT_EQ(keys.release(kSpace), std::nullopt);
}

TEST_F(ShortcutKeysTest, RegisteringAgainRenamesWithoutLosingTheHold)
{
    ASSERT_TRUE(keys.press(kSpace, kCtrlShift));
    keys.add("Control+Shift+Space", "Ctrl+Shift+Space", kSpace, kCtrlShift);
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), std::nullopt);
    EXPECT_EQ(keys.release(kSpace), "Ctrl+Shift+Space");
}

TEST_F(ShortcutKeysTest, RemovedWhileHeldEndsSilently)
{
    ASSERT_TRUE(keys.press(kSpace, kCtrlShift));
    keys.remove("Control+Shift+Space");
    EXPECT_EQ(keys.release(kSpace), std::nullopt);
    EXPECT_EQ(keys.press(kSpace, kCtrlShift), std::nullopt);
}

} // namespace
} // namespace reveri::linux_desktop
