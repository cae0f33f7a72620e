// The page's API paths: an accepted path has no way out of the API prefix,
// neither as written nor once a URL parser has read it behind the address.
#include "api/proxy.h"
#include "check.h"
#include "util/text.h"
#include "util/url.h"

#include <cstdint>

using namespace reveri;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = fuzz::asText(data, size);
    if (!api::checkApiPath(path)) return 0;

    FUZZ_CHECK(path.starts_with("/api/v1/"), "accepted paths are under /api/v1/");
    FUZZ_CHECK(text::isValidUtf8(path), "accepted paths are UTF-8");
    for (std::string_view banned : {"..", "//", "#", "@", "\\"})
        FUZZ_CHECK(path.find(banned) == std::string_view::npos, "no .., //, #, @ or backslash");
    for (char32_t c : text::decodeUtf8(path))
        FUZZ_CHECK(c > 0x20 && c != 0x7F && !text::isWhiteSpace(c), "no control or space character");

    // Behind a server address with a path prefix, as a request URL is built.
    const std::string base = "https://server.example/prefix";
    const auto request = url::parse(base + std::string(path));
    FUZZ_CHECK(request.has_value(), "address + accepted path is a URL");
    FUZZ_CHECK(request->host == "server.example" && !request->port, "the path cannot change the server");
    FUZZ_CHECK(!request->fragment, "the path cannot add a fragment");
    FUZZ_CHECK(request->pathText().starts_with("/prefix/api/v1/"), "the path stays under the API prefix");
    return 0;
}
