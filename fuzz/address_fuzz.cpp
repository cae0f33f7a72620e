// The server address rules: what is accepted is an http(s) URL with a host,
// no credentials, query or fragment; http only for this machine; and the
// stored form reads back from the settings file as the same text.
#include "api/server_address.h"
#include "api/settings.h"
#include "check.h"
#include "util/text.h"
#include "util/url.h"

#include <cstdint>

using namespace reveri;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto typed = fuzz::asText(data, size);
    const auto normalized = api::normalizeServerAddress(typed);
    if (!normalized.ok()) {
        FUZZ_CHECK(!normalized.error().empty(), "a refusal says why");
        return 0;
    }
    const std::string& stored = normalized.value();
    FUZZ_CHECK(text::isValidUtf8(stored), "stored address is UTF-8");

    const auto parsed = url::parse(stored);
    FUZZ_CHECK(parsed && parsed->host, "stored address is a URL with a host");
    FUZZ_CHECK(parsed->scheme == "https" || (parsed->scheme == "http" && api::isLocalHost(*parsed->host)),
               "https, or http for this machine only");
    FUZZ_CHECK(parsed->username.empty() && parsed->password.empty(), "no credentials");
    FUZZ_CHECK(!parsed->query && !parsed->fragment, "no query, no fragment");

    const auto readBack = api::serverAddressFromText(api::settingsFileText(stored));
    FUZZ_CHECK(readBack.ok() && readBack.value() == stored, "the settings file gives back the stored address");
    return 0;
}
