#pragma once
// What crosses WebView2's message channel and how the page's own requests are
// answered, without any WebView2 type: the adapter only moves these texts.
#include "lib/answer.h"
#include "lib/assets.h"
#include "lib/page_calls.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reveri::platform::windows {

// A posted message, read: the page's call number and the call. A message
// without a usable number cannot be answered and is dropped (`id` empty); one
// with a number but no usable call is answered with `call`'s error text.
struct ChannelMessage {
    std::optional<std::int64_t> id;
    api::Result<PageCall> call = api::Result<PageCall>::failure(kMalformedCallText);
};
ChannelMessage readChannelMessage(std::string_view json);

// {id, ok, value} or {id, ok: false, error}.
std::string answerMessage(std::int64_t id, const Answer& answer);
// {event, payload}.
std::string eventMessage(std::string_view event, const Json& payload);

// Messages count only from our page's documents.
bool acceptsMessageFrom(std::string_view source);
// The web view may only ever show our page.
bool allowsNavigation(std::string_view uri);

enum class PermissionDecision { Allow, Deny, Default };
// The microphone is granted to our page and refused to anything else; every
// other kind keeps the web view's own handling.
PermissionDecision decidePermission(bool microphone, std::string_view documentUri);

struct PageResponse {
    int status = 200;
    std::string reason;
    std::string headers; // "Name: value" lines joined by CRLF
    std::string body;
};
// The answer to a request of the web view for `uri` from `table`: 403 outside
// our origin, 500 when the table cannot be read.
PageResponse answerPageRequest(std::span<const AssetEntry> table, std::string_view uri);

} // namespace reveri::platform::windows
