#pragma once
// Base64 with the standard alphabet (RFC 4648 section 4), padded, no line breaks.
#include <string>
#include <string_view>

namespace reveri::util {

std::string base64Encode(std::string_view bytes);

} // namespace reveri::util
