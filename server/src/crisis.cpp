#include "crisis.hpp"

#include "crisis_lexicon_data.hpp"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <regex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reveri {

namespace {

struct Family {
    std::string name;
    std::vector<std::regex> patterns;
};

struct Lexicon {
    std::unordered_map<std::string, std::string> words;
    std::vector<std::pair<std::regex, std::string>> token_rules;
    std::vector<std::regex> written;
    std::vector<std::regex> exclusions;
    std::vector<Family> families;
};

// The page compiles the same sources with JavaScript's RegExp; the lexicon keeps to
// the part of the ECMAScript syntax both engines read alike.
std::regex compile(const std::string& source) { return std::regex(source, std::regex::ECMAScript | std::regex::optimize); }

Lexicon load() {
    const auto j = nlohmann::json::parse(kCrisisLexiconJson);
    Lexicon lex;
    for (const auto& [word, expansion] : j.at("words").items()) lex.words.emplace(word, expansion.get<std::string>());
    for (const auto& rule : j.at("tokenRules"))
        lex.token_rules.emplace_back(compile(rule.at(0).get<std::string>()), rule.at(1).get<std::string>());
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
    static const Lexicon lex = load();
    return lex;
}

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
    if (auto it = lex.words.find(word); it != lex.words.end()) return it->second;
    for (const auto& [pattern, replacement] : lex.token_rules) {
        if (!std::regex_search(word, pattern)) continue;
        // A rule splits off a pronoun; what it leaves may itself be a known spelling.
        const std::string split = std::regex_replace(word, pattern, replacement, std::regex_constants::format_first_only);
        std::string out;
        std::size_t start = 0;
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

bool any_match(const std::vector<std::regex>& patterns, const std::string& text) {
    for (const auto& p : patterns)
        if (std::regex_search(text, p)) return true;
    return false;
}

}  // namespace

std::string crisis_plain_text(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getFrench());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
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
        out += expand_word(lex, collapse_repeats(word));
        word.clear();
    };
    for (char c : plain) {
        if (c == ' ' || c == '-') flush();
        else word += c;
    }
    flush();
    return out;
}

std::optional<std::string> crisis_family(std::string_view utf8) {
    const Lexicon& lex = lexicon();
    const std::string plain = crisis_plain_text(utf8);
    if (any_match(lex.written, plain)) return "written";
    std::string masked = crisis_fold(plain);
    for (const auto& p : lex.exclusions) masked = std::regex_replace(masked, p, " . ");
    if (any_match(lex.written, masked)) return "written";
    for (const auto& family : lex.families)
        if (any_match(family.patterns, masked)) return family.name;
    return std::nullopt;
}

}  // namespace reveri
