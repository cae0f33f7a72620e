#pragma once
// Which media-capture requests the web view grants without asking: the
// microphone, for our own page, and nothing else.
#include <string_view>

namespace reveri {

struct CaptureRequest {
    // Address of the document the web view shows when the request arrives.
    std::string_view documentUri;
    bool audio = false;
    bool video = false;
    bool display = false;
};

enum class CaptureDecision {
    Allow,
    Deny,
};

CaptureDecision decideCapture(const CaptureRequest& request);

} // namespace reveri
