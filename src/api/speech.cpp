#include "api/speech.h"

#include "api/http_client.h"
#include "api/proxy.h"
#include "api/request_url.h"
#include "util/base64.h"

namespace reveri::api {

bool checkMessageUuid(std::string_view id)
{
    if (id.size() != 36) return false;
    for (char c : id)
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

Answer speak(Services& services, const std::string& messageUuid, const std::optional<std::string>& appearance)
{
    if (!checkMessageUuid(messageUuid)) return Answer::error("Identifiant invalide.");
    auto entry = services.vault.open();
    if (!entry.ok()) return Answer::error(vaultOpenFailure(entry.error()));
    const TokenRead token = readUsableToken(*entry.value());
    if (token.kind != TokenRead::Kind::Found) return Answer::error("UNAUTHENTICATED");

    const auto address = services.settings.readServerAddress();
    if (!address.ok()) return Answer::error(address.error());
    auto url = requestUrl(address.value(), "/api/v1/messages/" + messageUuid + "/speech");
    if (!url) return Answer::error("OFFLINE"); // nothing can be sent to that address
    http::Request request;
    request.method = "POST";
    request.url = std::move(*url);
    request.headers = {"Accept: audio/mpeg", "Authorization: Bearer " + token.text};
    const Json body{{"appearance", appearance ? Json(*appearance) : Json(nullptr)}};
    request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);

    const http::Response response = http::perform(request);
    if (response.transport != http::Transport::Ok)
        return Answer::error(http::transportErrorCode(response.transport));
    if (response.status == 401) return revokeAndFail(services.vault);
    if (response.status < 200 || response.status > 299) {
        const Json answer = parseBody(response.bodyComplete, response.body);
        if (const Json* code = stringAt(answer, {"error", "code"}); code && *code == "DEVICE_REVOKED")
            return revokeAndFail(services.vault);
        return Answer::error(serverErrorMessage(answer));
    }
    if (!response.bodyComplete) return Answer::error("Audio illisible.");
    return Answer::value(util::base64Encode(response.body));
}

} // namespace reveri::api
