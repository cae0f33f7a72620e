// The URL parser: a URL that parses has an ASCII serialisation without control
// characters (spaces stay only in opaque paths), and
// that serialisation parses back to itself.
#include "check.h"
#include "util/url.h"

#include <cstdint>

using namespace reveri;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = url::parse(fuzz::asText(data, size));
    if (!parsed) return 0;

    const std::string href = parsed->href();
    for (unsigned char c : href) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "serialisation is ASCII without controls");
    FUZZ_CHECK(!parsed->scheme.empty(), "a parsed URL has a scheme");
    FUZZ_CHECK(href.starts_with(parsed->scheme + ":"), "serialisation starts with the scheme");

    const auto again = url::parse(href);
    FUZZ_CHECK(again.has_value(), "serialisation parses again");
    FUZZ_CHECK(again->href() == href, "re-parsing keeps the serialisation");
    FUZZ_CHECK(again->host == parsed->host && again->port == parsed->port, "re-parsing keeps host and port");
    return 0;
}
