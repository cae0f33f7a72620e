#include "util/utf8_cursor.h"

namespace reveri::text {

char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    std::size_t trail;
    char32_t cp;
    // The allowed range of the first trail byte excludes overlong forms,
    // surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kUtf8Error;
    }
    for (std::size_t k = 0; k < trail; ++k) {
        if (i >= s.size()) return kUtf8Error;
        const unsigned char b = byte(i);
        if (b < low || b > high) return kUtf8Error;
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

char32_t previousCodePoint(std::string_view s, std::size_t begin, std::size_t& end)
{
    for (std::size_t length = 1; length <= 4 && length <= end - begin; ++length) {
        std::size_t at = end - length;
        const auto lead = static_cast<unsigned char>(s[at]);
        if ((lead & 0xC0) == 0x80) continue; // a trail byte: the sequence starts earlier
        const char32_t cp = nextCodePoint(s, at);
        if (cp == kUtf8Error || at != end) break;
        end -= length;
        return cp;
    }
    --end;
    return kUtf8Error;
}

} // namespace reveri::text
