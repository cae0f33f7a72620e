/*
 * Pairs this device with the server, tells whether it is paired, and unpairs it; a token in the
 * vault is what marks a paired device. pair trades the typed code for a token over HTTP and stores
 * it only once the answer has passed its checks. unpair works the other way round: it reads the
 * token, uses it to tell the server, then forgets it. So pair opens the vault after the network
 * exchange, and unpair opens it before.
 */
#include "api/pairing.h"

#include "api/http_client.h"
#include "api/proxy.h"
#include "api/request_url.h"
#include "api/server_json.h"
#include "api/vault.h"
#include "util/text.h"

#include "platform/system_name.h"
#include "platform/user_places.h"

namespace reveri::api {

namespace {

constexpr const char* kArchitecture =
#if defined(__aarch64__)
    "aarch64";
#else
    "x86_64";
#endif

// Counted from the moment of the call, so it covers opening the vault and reading the token as
// well as the request.
constexpr std::chrono::seconds kUnpairTimeout{10};

} // namespace

std::string deviceName(std::string_view typed, std::string_view hostName)
{
    std::string name = text::trimWhiteSpace(typed);
    if (!name.empty()) return name;
    // A typed name of only white space trims to empty and ends up here. The host name is checked
    // but returned untrimmed.
    if (text::isValidUtf8(hostName) && !text::isBlank(hostName)) return std::string(hostName);
    return "Mon ordinateur";
}

Json pairingRequestBody(std::string_view code, std::string_view typedName, std::string_view hostName)
{
    return Json{
        {"code", text::trimWhiteSpace(code)},
        {"device",
         {
             {"name", deviceName(typedName, hostName)},
             {"platform", platform::kSystemId},
             {"platform_version", platform::kSystemName},
             {"architecture", kArchitecture},
             {"app_version", "1.0.0"},
         }},
    };
}

// 401 and 403 count because a server that refuses the token has already dropped the device. For
// example, 204 and 401 give true, while 404 and 500 give false.
bool acknowledgesRemoval(long status) { return (status >= 200 && status <= 299) || status == 401 || status == 403; }

Answer isPaired(Services& services)
{
    auto entry = services.vault.open();
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    // A vault that cannot be read gives an error, not false, so the page does not take a paired
    // device for an unpaired one.
    auto present = tokenPresent(*entry.value());
    if (!present.ok()) return Answer::error(present.error());
    return Answer::value(present.value());
}

Answer pair(Services& services, const std::string& code, const std::string& typedName)
{
    const auto address = services.settings.readServerAddress();
    if (!address.ok()) return Answer::error(address.error());
    auto url = requestUrl(address.value(), "/api/v1/pairing/exchange");
    if (!url) return Answer::error("OFFLINE"); // nothing can be sent to that address
    const std::string host = platform::computerName();
    http::Request request;
    request.method = "POST";
    request.url = std::move(*url);
    request.headers = {"Accept: application/json"};
    // With the replace handler, invalid UTF-8 in the code or the name is written as U+FFFD; the
    // default handler would throw from dump.
    request.body = pairingRequestBody(code, typedName, host)
                       .dump(-1, ' ', false, Json::error_handler_t::replace);

    const http::Response response = http::perform(request);
    if (response.transport != http::Transport::Ok)
        return Answer::error(http::transportErrorCode(response.transport));

    // Parsing comes before the status check, since even a refusal must be JSON for its message to
    // be shown. A 502 with an HTML page therefore reports "code 502".
    std::optional<Json> parsed = response.bodyComplete ? parseServerJson(response.body) : std::nullopt;
    if (!parsed)
        return Answer::error("Réponse inattendue du serveur (code " + std::to_string(response.status) + ").");
    Json answer = std::move(*parsed);
    // A refused code is the user's to correct: nothing is deleted here.
    if (response.status < 200 || response.status > 299) return Answer::error(serverErrorMessage(answer));

    // The pointer leads into answer, so answer must not be moved or changed until the token has
    // been stored.
    const Json* token = stringAt(answer, {"data", "token"});
    if (!token) return Answer::error("Jeton absent de la réponse du serveur.");
    // Such a token would be refused on every later use: it is not stored.
    if (holdsControlCharacter(token->get_ref<const std::string&>()))
        return Answer::error("Réponse inattendue du serveur (code " + std::to_string(response.status) + ").");

    auto entry = services.vault.open();
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    const VaultOutcome stored = entry.value()->store(token->get<std::string>());
    if (stored.kind != VaultOutcome::Kind::Done) return Answer::error(vaultStoreFailure(stored.description));

    if (answer.is_object() && answer.contains("data")) return Answer::value(answer["data"]);
    return Answer::value(std::move(answer));
}

Answer unpair(Services& services, std::chrono::steady_clock::time_point calledAt)
{
    // One handle for reading and forgetting, so a locked keyring asks to be unlocked once.
    auto entry = services.vault.open();
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    bool acknowledged = false;
    const TokenRead token = readUsableToken(*entry.value());
    // If opening the vault took 4 s, 6000 ms are left for the request; after 11 s the result is
    // -1000 and the request is skipped.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(calledAt + kUnpairTimeout -
                                                                            std::chrono::steady_clock::now());
    // No time left (a zero time-out would mean none at all): the server is not told.
    if (token.kind == TokenRead::Kind::Found && left.count() > 0) {
        // Without a usable settings file no server can be told: the device stays paired until
        // the address is saved again.
        const auto address = services.settings.readServerAddress();
        if (!address.ok()) return Answer::error(address.error());
        // An address that gives no URL only skips the request: acknowledged stays false and the
        // token is still forgotten below.
        if (auto url = requestUrl(address.value(), "/api/v1/device")) {
            http::Request request;
            request.method = "DELETE";
            request.url = std::move(*url);
            request.headers = {"Accept: application/json", "Authorization: Bearer " + token.text};
            request.totalTimeout = left;
            request.statusOnly = true;
            const http::Response response = http::perform(request);
            acknowledged = response.transport == http::Transport::Ok && acknowledgesRemoval(response.status);
        }
    }

    // The device is forgotten here whatever the server said.
    const VaultOutcome forgotten = entry.value()->forget();
    // Only Failed is an error here, whereas pair insists on Done. The value returned next is false
    // when the token is gone from this device but the server has not confirmed the removal.
    if (forgotten.kind == VaultOutcome::Kind::Failed) return Answer::error(vaultForgetFailure(forgotten.description));
    return Answer::value(acknowledged);
}

} // namespace reveri::api
