#include "files/text.h"

#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8_cursor.h"

namespace reveri::files {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Next code point of `s` from `i` (advanced); invalid bytes read as U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const char32_t c = text::nextCodePoint(s, i);
    return c == text::kUtf8Error ? kReplacement : c;
}

} // namespace

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        text::appendUtf8(out, nextCodePoint(bytes, i));
    }
    return out;
}

std::string lowercaseText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Most names are ASCII: skip the Unicode tables for them.
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b));
            ++i;
            continue;
        }
        out += unicode::lowerCharacter(nextCodePoint(text, i));
    }
    return out;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) nextCodePoint(text, i);
    return count;
}

bool isWhiteSpace(char32_t c) { return unicode::isWhiteSpace(c); }

std::string_view trimWhiteSpace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isWhiteSpace(nextCodePoint(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t prev = end;
        const char32_t c = text::previousCodePoint(text, begin, prev);
        if (c == text::kUtf8Error || !isWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(begin, end - begin);
}

} // namespace reveri::files
