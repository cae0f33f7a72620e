#include "platform/capture_permission.h"

namespace reveri {

CaptureDecision decideCapture(const CaptureRequest& request)
{
    // reveri://app/ is the only origin our page is served from; another host of
    // the scheme, or any other document, is someone else's.
    constexpr std::string_view pageOrigin = "reveri://app/";
    const bool ourPage = request.documentUri.starts_with(pageOrigin);
    const bool microphoneOnly = request.audio && !request.video && !request.display;
    return ourPage && microphoneOnly ? CaptureDecision::Allow : CaptureDecision::Deny;
}

} // namespace reveri
