#include "api/server_address.h"

#include "util/text.h"
#include "util/url.h"

namespace reveri::api {

const std::string_view kDefaultApiUrl = REVERI_DEFAULT_API_URL;

bool isLocalHost(std::string_view host)
{
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

Result<std::string> normalizeServerAddress(std::string_view typed)
{
    // Spaces and slashes may alternate at the end ("https://h/ /"): strip both until neither is
    // left, so that the stored address normalises to itself when the settings file is read back.
    std::string address(typed);
    for (std::string previous; previous != address;) {
        previous = address;
        address = text::trimWhiteSpace(address);
        while (!address.empty() && address.back() == '/') address.pop_back();
    }

    const auto parsed = url::parse(address);
    if (!parsed)
        return Result<std::string>::failure("Adresse du serveur invalide (exemple : " + std::string(kExampleApiUrl) +
                                            ").");
    if (!parsed->host) return Result<std::string>::failure("Adresse du serveur invalide.");

    const bool local = isLocalHost(*parsed->host);
    if (parsed->scheme == "http") {
        if (!local)
            return Result<std::string>::failure(
                "Une adresse https:// est obligatoire (http n'est accepté que pour localhost).");
    } else if (parsed->scheme != "https") {
        return Result<std::string>::failure("Adresse du serveur invalide.");
    }

    if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment)
        return Result<std::string>::failure("L'adresse du serveur ne doit contenir ni identifiants, ni paramètres.");

    // The typed text is kept as is (letter case, port, path prefix), not the URL's serialization.
    return Result<std::string>::success(std::move(address));
}

} // namespace reveri::api
