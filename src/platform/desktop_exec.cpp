#include "platform/desktop_exec.h"

namespace reveri::platform {

namespace {

struct Word {
    std::string text;
    bool quoted = false;
};

std::optional<std::vector<Word>> splitWords(std::string_view exec)
{
    std::vector<Word> words;
    std::optional<Word> current;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (current) words.push_back(std::move(*current));
            current.reset();
            continue;
        }
        if (!current) current.emplace();
        if (c != '"') {
            current->text += c;
            continue;
        }
        current->quoted = true;
        for (++i;; ++i) {
            if (i >= exec.size()) return std::nullopt; // unterminated
            const char q = exec[i];
            if (q == '"') break;
            const bool escapes = q == '\\' && i + 1 < exec.size() &&
                                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' ||
                                  exec[i + 1] == '\\');
            if (escapes) ++i;
            current->text += exec[i];
        }
    }
    if (current) words.push_back(std::move(*current));
    return words;
}

// %% gives %, every other field code gives nothing.
std::string expandFieldCodes(const std::string& word, bool& hadFieldCode)
{
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%' || i + 1 >= word.size()) {
            out += word[i];
            continue;
        }
        ++i;
        if (word[i] == '%')
            out += '%';
        else
            hadFieldCode = true;
    }
    return out;
}

} // namespace

std::optional<std::vector<std::string>> execArguments(std::string_view exec)
{
    auto words = splitWords(exec);
    if (!words || words->empty()) return std::nullopt;
    std::vector<std::string> arguments;
    for (size_t i = 0; i < words->size(); ++i) {
        const Word& word = (*words)[i];
        bool hadFieldCode = false;
        std::string expanded = expandFieldCodes(word.text, hadFieldCode);
        if (i == 0 && (hadFieldCode || expanded.empty())) return std::nullopt;
        // A bare field code with nothing to stand for leaves no argument behind.
        if (hadFieldCode && expanded.empty() && !word.quoted) continue;
        arguments.push_back(std::move(expanded));
    }
    return arguments;
}

} // namespace reveri::platform
