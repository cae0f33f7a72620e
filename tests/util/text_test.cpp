#include "util/base64.h"
#include "util/text.h"
#include "util/utf8_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace reveri;

TEST(Text, TrimsEveryUnicodeWhiteSpaceAndNothingElse)
{
    EXPECT_EQ(text::trimWhiteSpace("\u00a0\u3000 \t\n\u2028x y\u202f\u205f\u1680\u0085"), "x y");
    // Zero-width space and BOM are not White_Space.
    EXPECT_EQ(text::trimWhiteSpace("\u200bx\ufeff"), "\u200bx\ufeff");
    EXPECT_TRUE(text::isBlank(" \u2000\u200a "));
    EXPECT_FALSE(text::isBlank(" . "));
}

TEST(Text, UpperCasesWithFullMappings)
{
    EXPECT_EQ(text::toUpper("Patch"), "PATCH");
    EXPECT_EQ(text::toUpper("straße"), "STRASSE");
    EXPECT_EQ(text::toUpper("ﬁx"), "FIX");
}

TEST(Text, DecodesIllFormedUtf8AsReplacementCharacters)
{
    EXPECT_FALSE(text::isValidUtf8("\xc3"));
    EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80")); // a surrogate
    EXPECT_FALSE(text::isValidUtf8("\xc0\xaf"));     // overlong
    EXPECT_EQ(text::decodeUtf8("a\xffz"), U"a\uFFFDz");
    EXPECT_EQ(text::encodeUtf8(text::decodeUtf8("é😀")), "é😀");
}

// One error per maximal ill-formed subpart, as Unicode recommends and ICU does.
TEST(Utf8Cursor, StepsOverEachCodePointOrIllFormedSubpart)
{
    constexpr char32_t E = text::kUtf8Error;
    const struct {
        std::string bytes;
        std::vector<std::pair<char32_t, std::size_t>> steps; // code point, bytes taken
    } cases[] = {
        {"aé€😀", {{U'a', 1}, {U'é', 2}, {U'€', 3}, {U'😀', 4}}},
        {"\xe2\x82" "a", {{E, 2}, {U'a', 1}}},          // truncated: one error for both bytes
        {"\xf0\x9f\x98", {{E, 3}}},                     // truncated at the end
        {"\xe0\x80\x80", {{E, 1}, {E, 1}, {E, 1}}},     // overlong: E0 needs A0..BF next
        {"\xed\xa0\x80", {{E, 1}, {E, 1}, {E, 1}}},     // surrogate: ED needs 80..9F next
        {"\xf4\x90\x80\x80", {{E, 1}, {E, 1}, {E, 1}, {E, 1}}}, // above U+10FFFF
        {"\xc0\xaf\xff\x80", {{E, 1}, {E, 1}, {E, 1}, {E, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::size_t i = 0;
        for (const auto& [cp, length] : c.steps) {
            const std::size_t at = i;
            EXPECT_EQ(text::nextCodePoint(c.bytes, i), cp);
            EXPECT_EQ(i - at, length);
        }
        EXPECT_EQ(i, c.bytes.size());
    }
}

TEST(Utf8Cursor, StepsBackOnlyOverWellFormedEnds)
{
    const std::string s = "x\xe2\x82\xac" "a\x80";
    std::size_t end = s.size();
    EXPECT_EQ(text::previousCodePoint(s, 0, end), text::kUtf8Error); // a lone trail byte
    EXPECT_EQ(end, 5u);
    EXPECT_EQ(text::previousCodePoint(s, 0, end), U'a');
    EXPECT_EQ(text::previousCodePoint(s, 0, end), U'€');
    EXPECT_EQ(end, 1u);
    // Never before `begin`, even inside a sequence.
    end = 3;
    EXPECT_EQ(text::previousCodePoint(s, 2, end), text::kUtf8Error);
    EXPECT_EQ(end, 2u);
}

TEST(Base64, EncodesPaddedWithoutLineBreaks)
{
    EXPECT_EQ(util::base64Encode("abc"), "YWJj");
    EXPECT_EQ(util::base64Encode("abcd"), "YWJjZA==");
    EXPECT_EQ(util::base64Encode(""), "");
    EXPECT_EQ(util::base64Encode(std::string("\xfb\xff\x00" "a", 4)), "+/8AYQ=="); // a NUL inside
    EXPECT_EQ(util::base64Encode("ab"), "YWI=");
    const std::string long_(200, '\xff');
    const std::string encoded = util::base64Encode(long_);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.size(), 268u);
}

} // namespace
