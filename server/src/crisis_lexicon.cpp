/*
 * Reduces a message to plain words and searches them with the patterns of the embedded lexicon.
 * The text passes through fixed stages: emoji become words, then accents and case go, then
 * spellings are expanded. The order matters, since the second stage would drop emoji and the third
 * expects only a-z, 0-9, '-' and spaces. read_crisis() looks for the written patterns in the
 * results of both the second and third stages, but for the families in the third only, once the
 * exclusions are masked. The lexicon is parsed and compiled at first use and only read afterwards.
 */
#include "crisis_lexicon.hpp"

#include "crisis_lexicon_data.hpp"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reveri {

namespace {

// The page compiles the same sources with JavaScript's RegExp; the lexicon keeps to
// the syntax both engines read alike (groups, classes, \b, \w, \d, bounded and lazy
// repeats, negative lookahead) over ASCII text. ICU's engine rather than std::regex:
// std::regex took 3.7 ms for a short message and half a second for a long one.
using Pattern = std::unique_ptr<icu::RegexPattern>;

struct Family {
    std::string name;
    std::vector<Pattern> patterns;
};

// The vectors keep the order of the JSON arrays, and it counts: the first token rule that matches
// a word decides its expansion, and the first family that matches names the reading.
struct Lexicon {
    std::unordered_map<std::string, std::string> words;
    std::unordered_map<UChar32, std::string> emoji;
    std::vector<std::pair<Pattern, icu::UnicodeString>> token_rules;
    std::vector<Pattern> written;
    std::vector<Pattern> exclusions;
    std::vector<Family> families;
};

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

Pattern compile(const std::string& source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    Pattern p(icu::RegexPattern::compile(unicode(source), 0, where, status));
    // The lexicon is part of the program: a pattern that does not compile is a build fault.
    if (U_FAILURE(status) || !p) throw std::logic_error("crisis lexicon: bad pattern " + source);
    return p;
}

Lexicon load() {
    const auto j = nlohmann::json::parse(kCrisisLexiconJson);
    Lexicon lex;
    for (const auto& [word, expansion] : j.at("words").items()) lex.words.emplace(word, expansion.get<std::string>());
    for (const auto& [symbol, word] : j.at("emoji").items()) {
        const icu::UnicodeString s = unicode(symbol);
        // crisis_name_emoji() looks up one code point at a time, so a key of two, such as a heart
        // followed by U+FE0F, could never be found.
        if (s.countChar32() != 1) throw std::logic_error("crisis lexicon: emoji key of several characters " + symbol);
        lex.emoji.emplace(s.char32At(0), word.get<std::string>());
    }
    for (const auto& rule : j.at("tokenRules"))
        lex.token_rules.emplace_back(compile(rule.at(0).get<std::string>()), unicode(rule.at(1).get<std::string>()));
    for (const auto& p : j.at("written")) lex.written.push_back(compile(p.get<std::string>()));
    for (const auto& p : j.at("exclusions")) lex.exclusions.push_back(compile(p.get<std::string>()));
    for (const auto& f : j.at("families")) {
        Family family{f.at("name").get<std::string>(), {}};
        for (const auto& p : f.at("patterns")) family.patterns.push_back(compile(p.get<std::string>()));
        lex.families.push_back(std::move(family));
    }
    return lex;
}

const Lexicon& lexicon() {
    // Initialised once even when several threads arrive together; they can then share the compiled
    // patterns because each search makes its own matcher.
    static const Lexicon lex = load();
    return lex;
}

// The matcher refers to the text without copying it, so the text must outlive it, as it does
// within this call. An ICU error reads as no match.
bool found(const Pattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

bool any_match(const std::vector<Pattern>& patterns, const icu::UnicodeString& text) {
    for (const auto& p : patterns)
        if (found(p, text)) return true;
    return false;
}

// `by` is an ICU replacement template, in which $1 stands for the first group. On an ICU error the
// text comes back unchanged.
icu::UnicodeString replaced(const Pattern& pattern, const icu::UnicodeString& text, const icu::UnicodeString& by, bool all) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = all ? m->replaceAll(by, status) : m->replaceFirst(by, status);
    return U_SUCCESS(status) ? out : text;
}

// Only a-z collapse: "peuuur" gives "peur" while "100" stays. Real double letters go too, "elle"
// becoming "ele", so a key of `words` or a token rule must be spelled with single letters to
// match.
std::string collapse_repeats(std::string_view word) {
    std::string out;
    for (char c : word)
        if (out.empty() || c != out.back() || c < 'a' || c > 'z') out.push_back(c);
    return out;
}

std::string known_or_same(const Lexicon& lex, const std::string& word) {
    auto it = lex.words.find(word);
    return it == lex.words.end() ? word : it->second;
}

std::string expand_word(const Lexicon& lex, const std::string& word) {
    // A whole word found in the table wins over the token rules, and its expansion is not looked
    // up again.
    if (auto it = lex.words.find(word); it != lex.words.end()) return it->second;
    const icu::UnicodeString text = unicode(word);
    for (const auto& [pattern, replacement] : lex.token_rules) {
        if (!found(pattern, text)) continue;
        // A rule splits off a pronoun; what it leaves may itself be a known spelling.
        const std::string split = utf8(replaced(pattern, text, replacement, false));
        std::string out;
        std::size_t start = 0;
        // For "a b" the passes take [0,1) and [2,3), then start is 4, past the size of 3, and the
        // loop ends.
        while (start <= split.size()) {
            std::size_t end = split.find(' ', start);
            if (end == std::string::npos) end = split.size();
            if (!out.empty()) out += ' ';
            out += known_or_same(lex, split.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    return word;
}


// Joiners, variation selectors and skin tones only dress the emoji before them.
bool emoji_dressing(UChar32 c) { return c == 0x200d || c == 0xfe0e || c == 0xfe0f || (c >= 0x1f3fb && c <= 0x1f3ff); }

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

std::string crisis_name_emoji(std::string_view message) {
    const Lexicon& lex = lexicon();
    const icu::UnicodeString text = unicode(message);
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        // Dropped without leaving a space, so the parts of a joined emoji are named one by one and
        // a stray joiner does not cut a word in two.
        if (emoji_dressing(c)) continue;
        // The spaces keep the name apart from letters typed against the emoji.
        // Extended_Pictographic is tested rather than the Emoji property, which also holds for the
        // digits 0-9.
        if (auto it = lex.emoji.find(c); it != lex.emoji.end()) out += unicode(" " + it->second + " ");
        else if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) out += unicode(" emoji ");
        else out += c;
    }
    return utf8(out);
}

std::vector<std::string> crisis_words(std::string_view message) {
    // The same stages as in read_crisis(), so crisis_score() and crisis_family() give the
    // classifier the same words; a change to one must be made to the other.
    return split_words(crisis_fold(crisis_plain_text(crisis_name_emoji(message))));
}

std::string crisis_plain_text(std::string_view message) {
    icu::UnicodeString text = unicode(message);
    text.toLower(icu::Locale::getFrench());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        // NFD splits "è" into "e" and U+0300, which lets the loop below keep the letter and drop
        // the mark. A letter without a decomposition, such as "œ", becomes a gap: "cœur" gives "c
        // ur".
        icu::UnicodeString decomposed = nfd->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(decomposed);
    }
    std::string out;
    bool gap = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (c >= 0x300 && c <= 0x36f) continue;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            // The space is written only before the next kept character, which trims both ends and
            // merges runs: " a, b! " gives "a b".
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out += static_cast<char>(c);
        } else {
            gap = true;
        }
    }
    return out;
}

std::string crisis_fold(std::string_view plain) {
    const Lexicon& lex = lexicon();
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        // Repeats collapse before the lookup, so a stretched spelling finds the same entry as the
        // plain one.
        out += expand_word(lex, collapse_repeats(word));
        word.clear();
    };
    for (char c : plain) {
        if (c == ' ' || c == '-') flush();
        else word += c;
    }
    // No separator follows the last word, which would be lost without this.
    flush();
    return out;
}

CrisisReading read_crisis(std::string_view text) {
    const Lexicon& lex = lexicon();
    const std::string plain = crisis_plain_text(crisis_name_emoji(text));
    const std::string folded = crisis_fold(plain);
    // The words are taken before masking: the classifier also reads what the exclusions hide from
    // the patterns.
    CrisisReading reading{std::nullopt, split_words(folded)};
    // Tried on the unmasked text first, so no exclusion can silence a written pattern that matches
    // the message as typed.
    if (any_match(lex.written, unicode(plain))) {
        reading.family = "written";
        return reading;
    }
    icu::UnicodeString masked = unicode(folded);
    // The dot stands where the excluded words were, so that a pattern of words joined by spaces
    // cannot match across the hole.
    static const icu::UnicodeString blank(" . ");
    for (const auto& p : lex.exclusions) masked = replaced(p, masked, blank, true);
    // The second try catches messages that fit a written pattern only once their spelling has been
    // expanded.
    if (any_match(lex.written, masked)) {
        reading.family = "written";
        return reading;
    }
    for (const auto& family : lex.families)
        if (any_match(family.patterns, masked)) {
            reading.family = family.name;
            return reading;
        }
    return reading;
}

std::optional<std::string> lexicon_family(std::string_view text) { return read_crisis(text).family; }

}  // namespace reveri
