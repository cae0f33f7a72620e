#include "util/url.h"

#include "util/text.h"
#include "util/unicode.h"

#include <array>
#include <cstring>
#include <memory>

namespace reveri::url {

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

bool isAsciiAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isAsciiHex(char32_t c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(char32_t c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
char32_t asciiLower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool inC0Control(char32_t c) { return c <= 0x1F || c > 0x7E; }
bool inFragmentSet(char32_t c) { return inC0Control(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool inQuerySet(char32_t c) { return inC0Control(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool inSpecialQuerySet(char32_t c) { return inQuerySet(c) || c == '\''; }
bool inPathSet(char32_t c) { return inQuerySet(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool inUserinfoSet(char32_t c)
{
    return inPathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

using EncodeSet = bool (*)(char32_t);

void percentEncode(std::string& out, char32_t c, EncodeSet set)
{
    if (!set(c)) {
        text::appendUtf8(out, c);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    text::appendUtf8(bytes, c);
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
}

std::string percentEncode(std::u32string_view s, EncodeSet set)
{
    std::string out;
    for (char32_t c : s) percentEncode(out, c, set);
    return out;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

bool isForbiddenHost(char32_t c)
{
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool isForbiddenDomain(char32_t c) { return isForbiddenHost(c) || c <= 0x1F || c == '%' || c == 0x7F; }

int defaultPort(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

bool isSpecialScheme(std::string_view s)
{
    return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

// --- IPv4 -----------------------------------------------------------------

// Value of one IPv4 part; no value on failure. Values beyond 2^32 saturate.
std::optional<uint64_t> parseIpv4Number(std::string_view in)
{
    if (in.empty()) return std::nullopt;
    int radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : in) {
        int d = hexValue(static_cast<unsigned char>(c));
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * radix + d;
        if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
    }
    return value;
}

std::vector<std::string_view> splitDots(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

bool endsInANumber(std::string_view s)
{
    auto parts = splitDots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parseIpv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view s)
{
    auto parts = splitDots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view p : parts) {
        auto n = parseIpv4Number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const size_t n = numbers.size();
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
    uint64_t ipv4 = numbers.back();
    for (size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return std::to_string((ipv4 >> 24) & 255) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
           std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
}

// --- IPv6 -----------------------------------------------------------------

std::optional<std::string> parseIpv6(std::u32string_view in)
{
    std::array<uint16_t, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    size_t p = 0;
    auto c = [&]() -> char32_t { return p < in.size() ? in[p] : kEof; };
    auto at = [&](size_t k) -> char32_t { return k < in.size() ? in[k] : kEof; };

    if (c() == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++pieceIndex;
        compress = pieceIndex;
    }
    while (c() != kEof) {
        if (pieceIndex == 8) return std::nullopt;
        if (c() == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            ++pieceIndex;
            compress = pieceIndex;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && c() != kEof && isAsciiHex(c())) {
            value = value * 16 + hexValue(static_cast<unsigned char>(c()));
            ++p;
            ++length;
        }
        if (c() == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (pieceIndex > 6) return std::nullopt;
            int numbersSeen = 0;
            while (c() != kEof) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (c() == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (c() == kEof || !isAsciiDigit(c())) return std::nullopt;
                while (c() != kEof && isAsciiDigit(c())) {
                    int number = static_cast<int>(c() - '0');
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255) return std::nullopt;
                    ++p;
                }
                address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
            }
            if (numbersSeen != 4) return std::nullopt;
            break;
        } else if (c() == ':') {
            ++p;
            if (c() == kEof) return std::nullopt;
        } else if (c() != kEof) {
            return std::nullopt;
        }
        address[pieceIndex] = static_cast<uint16_t>(value);
        ++pieceIndex;
    }
    if (compress != -1) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }

    // Serialize, compressing the first longest run of two or more zero pieces.
    int bestStart = -1, bestLen = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (bestStart == i) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        uint16_t v = address[i];
        do {
            piece.insert(piece.begin(), kHex[v & 15]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// --- domains --------------------------------------------------------------

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off, as hosts of URLs use it.
std::optional<std::string> domainToAscii(const std::string& domain)
{
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    if (ascii) {
        bool punycode = false;
        for (std::string_view label : splitDots(domain))
            punycode = punycode || (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
                                    label[2] == '-' && label[3] == '-');
        if (!punycode) {
            std::string lower = domain;
            for (char& c : lower) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
            return lower;
        }
    }
    return unicode::domainToAscii(domain);
}

std::optional<std::string> parseHostCps(std::u32string_view input, bool isOpaque)
{
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']') return std::nullopt;
        return parseIpv6(input.substr(1, input.size() - 2));
    }
    if (isOpaque) {
        for (char32_t c : input)
            if (isForbiddenHost(c)) return std::nullopt;
        return percentEncode(input, inC0Control);
    }
    const std::string decoded = percentDecode(text::encodeUtf8(input));
    const std::string domain = text::encodeUtf8(text::decodeUtf8(decoded));
    auto ascii = domainToAscii(domain);
    if (!ascii) return std::nullopt;
    for (unsigned char c : *ascii)
        if (isForbiddenDomain(c)) return std::nullopt;
    if (endsInANumber(*ascii)) return parseIpv4(*ascii);
    return ascii;
}

// --- path helpers ---------------------------------------------------------

bool isWindowsDriveLetter(std::u32string_view s, bool normalizedOnly)
{
    return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || (!normalizedOnly && s[1] == '|'));
}

bool isNormalizedDriveLetter(std::string_view s)
{
    return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool isSingleDot(std::u32string_view s)
{
    return s == U"." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

bool isDoubleDot(std::u32string_view s)
{
    auto lower = [](std::u32string_view v) {
        std::u32string r(v);
        for (char32_t& c : r) c = asciiLower(c);
        return r;
    };
    const std::u32string l = lower(s);
    return l == U".." || l == U".%2e" || l == U"%2e." || l == U"%2e%2e";
}

enum class State {
    SchemeStart, Scheme, NoScheme, SpecialAuthoritySlashes, PathOrAuthority, SpecialAuthorityIgnoreSlashes,
    Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

} // namespace

bool Url::isSpecial() const { return isSpecialScheme(scheme); }

std::string Url::pathText() const
{
    if (opaquePath) return opaquePathText;
    std::string out;
    for (const std::string& seg : path) out += "/" + seg;
    return out;
}

std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    if (!host && !opaquePath && path.size() > 1 && path[0].empty()) out += "/.";
    out += pathText();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<std::string> parseHost(std::string_view input, bool isOpaque)
{
    return parseHostCps(text::decodeUtf8(input), isOpaque);
}

std::optional<Url> parse(std::string_view utf8)
{
    std::u32string raw = text::decodeUtf8(utf8);
    size_t b = 0, e = raw.size();
    while (b < e && raw[b] <= 0x20) ++b;
    while (e > b && raw[e - 1] <= 0x20) --e;
    std::u32string input;
    for (size_t i = b; i < e; ++i)
        if (raw[i] != 0x09 && raw[i] != 0x0A && raw[i] != 0x0D) input.push_back(raw[i]);

    Url url;
    State state = State::SchemeStart;
    std::u32string buffer;
    bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
    const auto n = static_cast<std::ptrdiff_t>(input.size());

    for (std::ptrdiff_t p = 0;; ++p) {
        const char32_t c = p < n ? input[p] : kEof;
        auto remainingStartsWith = [&](char32_t x) { return p + 1 < n && input[p + 1] == x; };
        const bool special = url.isSpecial();

        switch (state) {
        case State::SchemeStart:
            if (c != kEof && isAsciiAlpha(c)) {
                buffer.push_back(asciiLower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;

        case State::Scheme:
            if (c != kEof && (isAsciiAlnum(c) || c == '+' || c == '-' || c == '.')) {
                buffer.push_back(asciiLower(c));
            } else if (c == ':') {
                url.scheme = text::encodeUtf8(buffer);
                buffer.clear();
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.isSpecial()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remainingStartsWith('/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaquePath = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;

        case State::NoScheme:
            return std::nullopt; // no base URL

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remainingStartsWith('/'))
                ++p;
            else
                --p;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Authority:
            if (c == '@') {
                if (atSignSeen) buffer.insert(0, U"%40");
                atSignSeen = true;
                for (char32_t cp : buffer) {
                    if (cp == ':' && !passwordTokenSeen) {
                        passwordTokenSeen = true;
                        continue;
                    }
                    percentEncode(passwordTokenSeen ? url.password : url.username, cp, inUserinfoSet);
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (atSignSeen && buffer.empty()) return std::nullopt;
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(c);
            }
            break;

        case State::Host:
            if (c == ':' && !insideBrackets) {
                if (buffer.empty()) return std::nullopt;
                auto host = parseHostCps(buffer, !special);
                if (!host) return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::Port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --p;
                if (special && buffer.empty()) return std::nullopt;
                auto host = parseHostCps(buffer, !special);
                if (!host) return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[') insideBrackets = true;
                if (c == ']') insideBrackets = false;
                buffer.push_back(c);
            }
            break;

        case State::Port:
            if (c != kEof && isAsciiDigit(c)) {
                buffer.push_back(c);
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    uint32_t port = 0;
                    for (char32_t d : buffer) {
                        port = port * 10 + (d - '0');
                        if (port > 65535) return std::nullopt;
                    }
                    if (static_cast<int>(port) == defaultPort(url.scheme))
                        url.port.reset();
                    else
                        url.port = static_cast<uint16_t>(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return std::nullopt;
            }
            break;

        case State::File:
            url.scheme = "file";
            url.host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (isWindowsDriveLetter(buffer, false)) {
                    state = State::Path; // the buffer becomes the first path segment
                } else if (buffer.empty()) {
                    url.host = "";
                    state = State::PathStart;
                } else {
                    auto host = parseHostCps(buffer, false);
                    if (!host) return std::nullopt;
                    url.host = (*host == "localhost") ? std::string() : std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(c);
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;

        case State::Path:
            if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                const bool slash = c == '/' || (special && c == '\\');
                if (isDoubleDot(buffer)) {
                    const bool keepDrive = url.scheme == "file" && url.path.size() == 1 &&
                                           isNormalizedDriveLetter(url.path[0]);
                    if (!url.path.empty() && !keepDrive) url.path.pop_back();
                    if (!slash) url.path.emplace_back();
                } else if (isSingleDot(buffer)) {
                    if (!slash) url.path.emplace_back();
                } else {
                    if (url.scheme == "file" && url.path.empty() && isWindowsDriveLetter(buffer, false))
                        buffer[1] = ':';
                    url.path.push_back(text::encodeUtf8(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                }
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                std::string encoded;
                percentEncode(encoded, c, inPathSet);
                // Keep the encoded text as code points so the dot-segment tests see it.
                for (char32_t x : text::decodeUtf8(encoded)) buffer.push_back(x);
            }
            break;

        case State::OpaquePath:
            if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                percentEncode(url.opaquePathText, c, inC0Control);
            }
            break;

        case State::Query:
            if (c == '#' || c == kEof) {
                *url.query += percentEncode(buffer, special ? inSpecialQuerySet : inQuerySet);
                buffer.clear();
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                buffer.push_back(c);
            }
            break;

        case State::Fragment:
            if (c != kEof) percentEncode(*url.fragment, c, inFragmentSet);
            break;
        }

        if (c == kEof && p >= n) break;
    }
    return url;
}

} // namespace reveri::url
