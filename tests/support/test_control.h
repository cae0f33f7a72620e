#pragma once
// Test builds only: an automation channel into the running page, mock
// capture devices and a capture permission that never comes.
#include "lib/app.h"

namespace reveri::testing {

// When REVERI_TEST_CONTROL names a socket path, listens there once the window
// exists. Each line received is the body of an async JavaScript function run
// in the page; the answer is one line {"ok":true,"value":…} or {"ok":false,"error":"…"}.
// REVERI_TEST_MOCK_CAPTURE=1 gives the web view WebKit's mock capture devices;
// REVERI_TEST_HOLD_CAPTURE=1 leaves every capture permission request unanswered.
void attachTestControl(Application& app);

} // namespace reveri::testing
