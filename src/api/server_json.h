#pragma once
// Reading a server's JSON body with a bounded nesting depth: what the host
// later does with the value (copying it, writing the page's answer) recurses
// once per level, so a server must not choose how deep that goes.
#include "lib/answer.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace reveri::api {

inline constexpr std::size_t kMaxJsonDepth = 512;

// The deepest nesting of arrays and objects in `text` (0 for a scalar),
// counting brackets outside strings. Exact for valid JSON; an upper bound otherwise.
std::size_t jsonNestingDepth(std::string_view text);

// The JSON value of `text`; no value when it is not JSON (empty included) or
// nested deeper than kMaxJsonDepth.
std::optional<Json> parseServerJson(std::string_view text);

} // namespace reveri::api
