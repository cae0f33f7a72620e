// Unicode data from the system's NLS functions (ICU is not available to this build).
#include "util/unicode.h"

#include "platform/windows/wide_text.h"
#include "util/text.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace reveri::unicode {
namespace {

// LCMapStringEx with the invariant locale: simple case mapping.
std::wstring mapCase(std::wstring_view text, DWORD flags)
{
    if (text.empty()) return {};
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr, 0);
    if (n <= 0) return std::wstring(text);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                  nullptr, 0);
    return out;
}

} // namespace

bool isWhiteSpace(char32_t cp)
{
    // The White_Space property has been this set since Unicode 6.3.
    static constexpr std::array<char32_t, 25> kSpaces = {
        0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return std::binary_search(kSpaces.begin(), kSpaces.end(), cp);
}

namespace {

// The unconditional one-to-many upper-case mappings of SpecialCasing.txt but
// the Greek ones with iota subscripts (the system maps one character to one).
struct Expansion {
    char32_t from;
    const char* to;
};
constexpr std::array<Expansion, 23> kUpperExpansions = {{
    {U'ß', "SS"},      {U'ŉ', "\u02BCN"}, {U'ǰ', "J\u030C"}, {U'և', "ԵՒ"},     {U'ẖ', "H\u0331"},
    {U'ẗ', "T\u0308"}, {U'ẘ', "W\u030A"}, {U'ẙ', "Y\u030A"}, {U'ẚ', "A\u02BE"}, {U'ﬀ', "FF"},
    {U'ﬁ', "FI"},      {U'ﬂ', "FL"},      {U'ﬃ', "FFI"},     {U'ﬄ', "FFL"},     {U'ﬅ', "ST"},
    {U'ﬆ', "ST"},      {U'ﬓ', "ՄՆ"},      {U'ﬔ', "ՄԵ"},      {U'ﬕ', "ՄԻ"},      {U'ﬖ', "ՎՆ"},
    {U'ﬗ', "ՄԽ"},      {U'ΐ', "\u0399\u0308\u0301"}, {U'ΰ', "\u03A5\u0308\u0301"},
}};

std::string expandUpper(std::string_view utf8)
{
    std::string expanded;
    for (char32_t cp : text::decodeUtf8(utf8)) {
        const auto* found = std::find_if(kUpperExpansions.begin(), kUpperExpansions.end(),
                                         [cp](const Expansion& e) { return e.from == cp; });
        if (found != kUpperExpansions.end()) expanded += found->to;
        else text::appendUtf8(expanded, cp);
    }
    return expanded;
}

} // namespace

std::string toUpper(std::string_view utf8)
{
    const std::string expanded = expandUpper(utf8);
    return platform::windows::toUtf8(mapCase(platform::windows::toWide(expanded), LCMAP_UPPERCASE));
}

std::string lowerCharacter(char32_t cp)
{
    if (cp == U'İ') return "i\u0307"; // the one unconditional expansion of the full lower-case mapping
    std::string one;
    text::appendUtf8(one, cp);
    return platform::windows::toUtf8(mapCase(platform::windows::toWide(one), LCMAP_LOWERCASE));
}

std::optional<std::string> domainToAscii(const std::string& domain)
{
    const std::wstring wide = platform::windows::toWide(domain);
    wchar_t out[256 * 4];
    const int n = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), out, static_cast<int>(std::size(out)));
    if (n <= 0) return std::nullopt;
    std::string ascii = platform::windows::toUtf8(std::wstring_view(out, static_cast<std::size_t>(n)));
    for (char& c : ascii)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ascii.empty()) return std::nullopt;
    return ascii;
}

} // namespace reveri::unicode
