#pragma once
// speak: the audio of one assistant message, as Base64 text.
#include "api/services.h"
#include "lib/answer.h"

#include <optional>
#include <string>
#include <string_view>

namespace reveri::api {

// 36 characters among '-', digits and hexadecimal letters (hyphen positions are free).
bool checkMessageUuid(std::string_view id);

Answer speak(Services& services, const std::string& messageUuid, const std::optional<std::string>& appearance);

} // namespace reveri::api
