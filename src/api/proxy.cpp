/*
 * Sends the page's API requests to the server with the token from the vault. apiRequest checks
 * path, token, method and address in that order before anything goes out, then sorts the outcome
 * into transport failure, revoked device, server error or success. A revoked device has its token
 * forgotten, so that the page is led to pair again. The JSON helpers here also serve pairing.
 */
#include "api/proxy.h"

#include "api/http_client.h"
#include "api/request_url.h"
#include "api/server_json.h"
#include "util/text.h"

namespace reveri::api {

bool checkApiPath(std::string_view path)
{
    if (path.empty() || !text::isValidUtf8(path)) return false;
    // Works on code points, not bytes, so that controls from 0x80 to 0x9F and non-ASCII white
    // space are recognised; this relies on the UTF-8 check above.
    for (char32_t c : text::decodeUtf8(path)) {
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || text::isWhiteSpace(c) || c == '#' || c == '@' || c == '\\')
            return false;
    }
    // An encoded dot ("%2e") would make a dot segment once a URL parser or the server decodes it.
    return path.starts_with("/api/v1/") && path.find("//") == std::string_view::npos &&
           path.find("..") == std::string_view::npos && text::toUpper(path).find("%2E") == std::string::npos;
}

bool isServerMethod(std::string_view upperCased)
{
    return upperCased == "GET" || upperCased == "POST" || upperCased == "PATCH" || upperCased == "DELETE";
}

const Json* stringAt(const Json& document, std::initializer_list<const char*> members)
{
    // Walks down one member at a time, giving null at a missing member or a non-object. The result
    // points into document and is valid only as long as it is.
    const Json* at = &document;
    for (const char* m : members) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(m);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at->is_string() ? at : nullptr;
}

std::string serverErrorMessage(const Json& body)
{
    if (const Json* message = stringAt(body, {"error", "message"})) return message->get<std::string>();
    return "Une erreur est survenue côté serveur.";
}

Json parseBody(bool complete, const std::string& body)
{
    if (!complete) return nullptr;
    std::optional<Json> parsed = parseServerJson(body);
    return parsed ? std::move(*parsed) : Json(nullptr);
}

Answer revokeAndFail(Vault& vault)
{
    auto entry = vault.open();
    // If the vault does not open, the token cannot be deleted, and the answer is that failure
    // instead of UNAUTHENTICATED.
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    (void)entry.value()->forget();
    return Answer::error("UNAUTHENTICATED");
}

Answer apiRequest(Services& services, const std::string& method, const std::string& path, const Json& body)
{
    if (!checkApiPath(path)) return Answer::error("Chemin d'API refusé.");
    auto entry = services.vault.open();
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    const TokenRead token = readUsableToken(*entry.value());
    if (token.kind != TokenRead::Kind::Found) return Answer::error("UNAUTHENTICATED");

    http::Request request;
    request.method = text::toUpper(method);
    if (!isServerMethod(request.method)) return Answer::error("Méthode HTTP non supportée : " + request.method);
    // Read once the request is known to go out: a missing token is still the page's cue to pair.
    const auto address = services.settings.readServerAddress();
    if (!address.ok()) return Answer::error(address.error());
    auto url = requestUrl(address.value(), path);
    if (!url) return Answer::error("OFFLINE"); // nothing can be sent to that address
    request.url = std::move(*url);
    request.headers = {"Accept: application/json", "Authorization: Bearer " + token.text};
    // A null body sends none at all, whereas an empty object is sent as "{}".
    if (!body.is_null()) request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);

    const http::Response response = http::perform(request);
    if (response.transport != http::Transport::Ok)
        return Answer::error(http::transportErrorCode(response.transport));

    // An unreadable body becomes null instead of failing here, so a 401 with an HTML page still
    // reaches the check below.
    Json answer = parseBody(response.bodyComplete, response.body);
    if (response.status == 401) return revokeAndFail(services.vault);
    // Tested before the status range, so this code revokes the device whatever status came with
    // it.
    if (const Json* code = stringAt(answer, {"error", "code"}); code && *code == "DEVICE_REVOKED")
        return revokeAndFail(services.vault);
    if (response.status < 200 || response.status > 299) return Answer::error(serverErrorMessage(answer));
    return Answer::value(std::move(answer));
}

} // namespace reveri::api
