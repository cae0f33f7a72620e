// Countdowns asked for in a message: French numbers and durations as people
// type or say them, and the reason the countdown is for.
#pragma once

#include "assistant.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri {

struct NumberMatch {
    int value;
    std::size_t next;  // index of the first word after the number
};
// The number written at words[at], in digits or in French words ("dix-sept", "soixante et onze",
// "quatre-vingt-quinze", "cent vingt", also "septante", "huitante", "nonante"); words are folded
// (lower case, no accents) and hyphens split them.
std::optional<NumberMatch> read_french_number(const std::vector<std::string>& words, std::size_t at);

struct TimerRequest {
    int minutes;         // may lie outside what a countdown accepts: the caller decides
    std::string reason;  // empty when none was given
};
// A countdown asked of the companion: a timer named ("minuteur", "chrono", "compte à rebours"…) or a
// reminder asked for ("rappelle-moi", "préviens-moi"…), with its duration. A duration in ordinary
// talk ("je pars dans 10 minutes") asks for nothing.
std::optional<TimerRequest> read_timer_request(std::string_view raw, const std::vector<Token>& tokens);

}  // namespace reveri
