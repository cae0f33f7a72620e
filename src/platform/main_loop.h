#pragma once
// Running the calling thread's event loop until something has happened: what
// tools without a window do while an answer that comes later is on its way.
#include <functional>

namespace reveri::platform {

// Handles the thread's pending events until `done()` is true.
void runEventsUntil(const std::function<bool()>& done);

} // namespace reveri::platform
