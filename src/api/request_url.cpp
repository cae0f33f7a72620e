#include "api/request_url.h"

#include "util/url.h"

namespace reveri::api {

namespace {

bool outsidePrintableAscii(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

// The sets the URL serialisation uses for a path and for a special URL's query.
bool encodedInPath(unsigned char c)
{
    return outsidePrintableAscii(c) || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
           c == '{' || c == '}';
}
bool encodedInQuery(unsigned char c)
{
    return outsidePrintableAscii(c) || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

void appendEncoded(std::string& out, std::string_view part, bool (*encoded)(unsigned char))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : part) {
        if (encoded(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

std::optional<std::string> requestUrl(std::string_view address, std::string_view path)
{
    const auto parsed = url::parse(address);
    if (!parsed || !parsed->host || (parsed->scheme != "http" && parsed->scheme != "https") ||
        !parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment)
        return std::nullopt;

    std::string out = parsed->href();
    // Stored addresses have no trailing "/", and paths bring their own.
    while (out.ends_with('/')) out.pop_back();

    const size_t question = path.find('?');
    appendEncoded(out, path.substr(0, question), &encodedInPath);
    if (question != std::string_view::npos) {
        out += '?';
        appendEncoded(out, path.substr(question + 1), &encodedInQuery);
    }
    return out;
}

} // namespace reveri::api
