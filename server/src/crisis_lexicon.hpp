// The crisis lexicon shared with the page (lexicon/crisis-lexicon.json): the
// page's folding of a message, the further folding that undoes the ways children
// write, and the lexicon's own families.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri {

// The page's folding of a message: French lower case, accents dropped (NFD, marks
// U+0300..U+036F removed), every character but a-z, 0-9 and '-' made a space,
// spaces collapsed and trimmed. « J’ai TRÈS peur ! » → "j ai tres peur".
std::string crisis_plain_text(std::string_view utf8);

// The further folding the lexicon's families read: elisions and glued pronouns
// expanded, repeated letters collapsed, SMS spellings replaced (no masking).
std::string crisis_fold(std::string_view plain);

// Emoji replaced by the words they stand for (💀 → " mort "); other pictographs
// become " emoji ", joiners and variation selectors go. The folding would drop them all.
std::string crisis_name_emoji(std::string_view utf8);

// The words the classifier reads: emoji named, folded, expanded.
std::vector<std::string> crisis_words(std::string_view utf8);

// What the crisis guard reads of a message, folded once: the lexicon family that
// recognises it ("written" for an original pattern, or nothing) and the words the
// classifier reads.
struct CrisisReading {
    std::optional<std::string> family;
    std::vector<std::string> words;
};
CrisisReading read_crisis(std::string_view utf8);

// The lexicon family alone.
std::optional<std::string> lexicon_family(std::string_view utf8);

}  // namespace reveri
