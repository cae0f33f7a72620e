#pragma once
// Test builds only: an automation channel into the running page.
#include "lib/app.h"

namespace reveri::testing {

// When REVERI_TEST_CONTROL names a socket path, listens there once the window
// exists. Each line received is the body of an async JavaScript function run
// in the page; the answer is one line {"ok":true,"value":…} or {"ok":false,"error":"…"}.
void attachTestControl(Application& app);

} // namespace reveri::testing
