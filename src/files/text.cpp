#include "files/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace reveri::files {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Next code point of `s` from `i` (advanced); invalid bytes read as U+FFFD.
UChar32 nextCodePoint(std::string_view s, int32_t& i)
{
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c < 0 ? kReplacement : c;
}

void appendUtf8(std::string& out, UChar32 c)
{
    uint8_t buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
    if (error) {
        len = 0;
        U8_APPEND_UNSAFE(buf, len, kReplacement);
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

void appendLowercase(std::string& out, UChar32 c)
{
    UChar src[U16_MAX_LENGTH];
    int32_t srcLen = 0;
    U16_APPEND_UNSAFE(src, srcLen, c);
    // Full mappings are at most three characters long; leave ample room.
    UChar dest[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, 16, src, srcLen, "", &status);
    if (U_FAILURE(status)) {
        appendUtf8(out, c);
        return;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 lc;
        U16_NEXT(dest, i, n, lc);
        appendUtf8(out, lc);
    }
}

} // namespace

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto size = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < size;) {
        const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        appendUtf8(out, nextCodePoint(bytes, i));
    }
    return out;
}

std::string lowercaseText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto size = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < size;) {
        const auto b = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        // Most names are ASCII: skip ICU for them.
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b));
            ++i;
            continue;
        }
        appendLowercase(out, nextCodePoint(text, i));
    }
    return out;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    const auto size = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < size; ++count) nextCodePoint(text, i);
    return count;
}

bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trimWhiteSpace(std::string_view text)
{
    const auto size = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < size) {
        int32_t next = begin;
        if (!isWhiteSpace(static_cast<char32_t>(nextCodePoint(text, next)))) break;
        begin = next;
    }
    int32_t end = size;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, prev, c);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace reveri::files
