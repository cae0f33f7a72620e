// Base64 as the model files store their weights (OpenSSL's block coder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reveri {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace reveri
