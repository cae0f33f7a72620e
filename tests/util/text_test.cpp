#include "util/base64.h"
#include "util/text.h"

#include <gtest/gtest.h>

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

TEST(Base64, EncodesPaddedWithoutLineBreaks)
{
    EXPECT_EQ(util::base64Encode("abc"), "YWJj");
    EXPECT_EQ(util::base64Encode("abcd"), "YWJjZA==");
    EXPECT_EQ(util::base64Encode(""), "");
    const std::string long_(200, '\xff');
    const std::string encoded = util::base64Encode(long_);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.size(), 268u);
}

} // namespace
