// The web view grants the microphone to our page alone, and never a camera or
// the screen, even to our page.
#include "platform/capture_permission.h"

#include <gtest/gtest.h>

namespace reveri {
namespace {

TEST(CapturePermission, MicrophoneForOurPageOnly)
{
    struct Case {
        const char* uri;
        bool audio, video, display;
        CaptureDecision expected;
    };
    const Case cases[] = {
        {"reveri://app/index.html", true, false, false, CaptureDecision::Allow},
        {"reveri://app/", true, false, false, CaptureDecision::Allow},
        {"reveri://app/index.html", true, true, false, CaptureDecision::Deny},
        {"reveri://app/index.html", false, true, false, CaptureDecision::Deny},
        {"reveri://app/index.html", false, false, true, CaptureDecision::Deny},
        {"reveri://app/index.html", false, false, false, CaptureDecision::Deny},
        {"reveri://other/index.html", true, false, false, CaptureDecision::Deny},
        {"reveri://app.example/", true, false, false, CaptureDecision::Deny},
        {"reveri://app", true, false, false, CaptureDecision::Deny},
        {"http://127.0.0.1:8787/", true, false, false, CaptureDecision::Deny},
        {"https://app/", true, false, false, CaptureDecision::Deny},
        {"about:blank", true, false, false, CaptureDecision::Deny},
        {"data:text/html,reveri://app/", true, false, false, CaptureDecision::Deny},
        {"", true, false, false, CaptureDecision::Deny},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decideCapture({c.uri, c.audio, c.video, c.display}), c.expected)
            << c.uri << " audio " << c.audio << " video " << c.video << " display " << c.display;
    }
}

} // namespace
} // namespace reveri
