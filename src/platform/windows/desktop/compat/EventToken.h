#pragma once
// The WebView2 header includes "EventToken.h"; mingw spells it eventtoken.h.
#include <eventtoken.h>
