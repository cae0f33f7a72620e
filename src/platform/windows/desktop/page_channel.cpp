#include "platform/windows/desktop/page_channel.h"

#include "platform/capture_permission.h"
#include "platform/page_origin.h"

#include <cstring>

namespace reveri::platform::windows {

ChannelMessage readChannelMessage(std::string_view json)
{
    ChannelMessage message;
    const Json parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return message;
    const auto id = parsed.find("id");
    // The page numbers its calls 1, 2, 3…: anything else is not one of them.
    if (id == parsed.end() || !id->is_number_integer()) return message;
    message.id = id->get<std::int64_t>();
    message.call = readPageCall(parsed);
    return message;
}

std::string answerMessage(std::int64_t id, const Answer& answer)
{
    Json message{{"id", id}, {"ok", answer.ok()}};
    if (answer.ok())
        message["value"] = answer.value();
    else
        message["error"] = answer.error();
    return message.dump();
}

std::string eventMessage(std::string_view event, const Json& payload)
{
    return Json{{"event", event}, {"payload", payload}}.dump();
}

bool acceptsMessageFrom(std::string_view source) { return isPageAddress(source); }

bool allowsNavigation(std::string_view uri) { return isPageAddress(uri); }

PermissionDecision decidePermission(bool microphone, std::string_view documentUri)
{
    if (!microphone) return PermissionDecision::Default;
    const CaptureRequest request{documentUri, true, false, false};
    return decideCapture(request) == CaptureDecision::Allow ? PermissionDecision::Allow : PermissionDecision::Deny;
}

PageResponse answerPageRequest(std::span<const AssetEntry> table, std::string_view uri)
{
    if (!isPageAddress(uri)) return {403, "Forbidden", "Content-Type: text/plain", {}};
    const std::string_view path = uri.substr(std::strlen(kPageOrigin));
    auto asset = serveAsset(table, path);
    if (!asset) return {500, "Internal Server Error", "Content-Type: text/plain", {}};
    return {200, "OK",
            "Content-Type: " + asset->contentType + "\r\nContent-Security-Policy: " + kContentSecurityPolicy +
                "\r\nX-Content-Type-Options: nosniff",
            std::move(asset->bytes)};
}

} // namespace reveri::platform::windows
