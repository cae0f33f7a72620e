// Recognises French messages that announce suicide, self-harm, abuse or a threat,
// with the lexicon the page's analyser uses (lexicon/crisis-lexicon.json), so the
// safety notice and the page's emergency numbers answer the same messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reveri {

// The page's folding of a message: French lower case, accents dropped (NFD, marks
// U+0300..U+036F removed), every character but a-z, 0-9 and '-' made a space,
// spaces collapsed and trimmed. « J’ai TRÈS peur ! » → "j ai tres peur".
std::string crisis_plain_text(std::string_view utf8);

// The further folding the lexicon's families read: elisions and glued pronouns
// expanded, repeated letters collapsed, SMS spellings replaced (no masking).
std::string crisis_fold(std::string_view plain);

// The lexicon family that recognises the message ("written" for an original
// pattern), or nothing.
std::optional<std::string> crisis_family(std::string_view utf8);

}  // namespace reveri
