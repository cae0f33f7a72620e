#pragma once
// is_paired, pair and unpair.
#include "api/services.h"
#include "lib/answer.h"

#include <chrono>
#include <string>
#include <string_view>

namespace reveri::api {

// The trimmed name, else the host name when usable, else "Mon ordinateur".
std::string deviceName(std::string_view typed, std::string_view hostName);
// The body of the pairing exchange.
Json pairingRequestBody(std::string_view code, std::string_view typedName, std::string_view hostName);

Answer isPaired(Services& services);
Answer pair(Services& services, const std::string& code, const std::string& typedName);
// The server is told within 10 seconds of `calledAt`, whatever came before.
Answer unpair(Services& services, std::chrono::steady_clock::time_point calledAt = std::chrono::steady_clock::now());

// unpair: the server no longer knows or accepts this device.
bool acknowledgesRemoval(long status);

} // namespace reveri::api
