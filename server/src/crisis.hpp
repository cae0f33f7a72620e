// Recognises French messages where a child may be in danger: the lexicon's
// families (crisis_lexicon.hpp) and, beside them, the classifier trained on
// lexicon/corpus (lexicon/crisis-model.json). The page's analyser runs both on
// the same files, so the safety notice and its emergency numbers answer the same
// messages.
#pragma once

#include "crisis_lexicon.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reveri {

// The classifier's score for the message, and the score from which it is a crisis.
std::int32_t crisis_score(std::string_view utf8);
std::int32_t crisis_threshold();

// The lexicon family that recognises the message ("written" for an original
// pattern, "classifier" when only the classifier does), or nothing.
std::optional<std::string> crisis_family(std::string_view utf8);

}  // namespace reveri
