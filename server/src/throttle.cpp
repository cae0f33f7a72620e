#include "throttle.hpp"

namespace reveri {

std::optional<Seconds> throttled_until(const ThrottleRule& rule, const std::vector<Seconds>& failures, Seconds now) {
    if (rule.max_failures <= 0 || failures.size() < static_cast<std::size_t>(rule.max_failures)) return std::nullopt;
    // Free again once the failure that filled the allowance leaves the window.
    Seconds until = failures[static_cast<std::size_t>(rule.max_failures) - 1] + rule.window;
    if (until <= now) return std::nullopt;
    return until;
}

}  // namespace reveri
