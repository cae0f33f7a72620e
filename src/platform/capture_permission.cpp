#include "platform/capture_permission.h"

#include "platform/page_origin.h"

namespace reveri {

CaptureDecision decideCapture(const CaptureRequest& request)
{
    const bool microphoneOnly = request.audio && !request.video && !request.display;
    return isPageAddress(request.documentUri) && microphoneOnly ? CaptureDecision::Allow : CaptureDecision::Deny;
}

} // namespace reveri
