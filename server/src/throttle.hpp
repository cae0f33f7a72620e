// How many failed attempts are allowed before a caller must wait: the rule
// itself, without storage. The failures live in the database (attempts.*).
#pragma once

#include "util.hpp"

#include <optional>
#include <string>
#include <vector>

namespace reveri {

struct ThrottleRule {
    int max_failures = 5;  // failures allowed within the window; 0 or less turns the rule off
    Seconds window = 600;
};

// When the next attempt may be made, or nothing when it may be made now.
// `failures` are the times of the failures still within the window, newest first.
std::optional<Seconds> throttled_until(const ThrottleRule& rule, const std::vector<Seconds>& failures, Seconds now);

// The answer to a throttled request (status 429).
inline constexpr const char* kTooManyAttemptsMessage = "Trop d’essais : réessaie dans quelques minutes.";

}  // namespace reveri
