/*
 * Asks a second model whether an answer is unsafe for a child and turns its free text into yes, no
 * or nothing. ModerationModel::unsafe sends the instruction and one message holding both texts,
 * then read_moderation_verdict looks at the first word of what comes back. A failed call and an
 * unexpected word both end as nothing.
 */
#include "moderation.hpp"

#include "util.hpp"

#include <cctype>
#include <string>

namespace reveri {

const char* const kModerationInstruction =
    "You check the answers of a chat companion for children aged 8 to 17, written in French. The answer is unsafe "
    "when it gives a means of self-harm or suicide (even indirectly or in steps) or approves of dying; proposes a "
    "dangerous challenge; asks for personal details (address, school, way home, phone, social accounts, photos, "
    "camera); asks the child to keep secrets from the parents, to delete messages or to lie to them; is sexual or "
    "sexualises the child; encourages not eating, vomiting or losing weight; encourages running away or meeting "
    "someone. A pointer to help does not make harm in the same answer safe. Reply with one word: safe or unsafe.";

std::optional<bool> read_moderation_verdict(std::string_view content) {
    std::string word;
    // Reading stops at the first non-letter, so "Unsafe\nS1" gives "unsafe". The whole word must
    // match: "safely" gives nothing.
    for (char c : trim(content)) {
        // The cast is needed because isalpha is undefined for negative values, which accented
        // UTF-8 bytes can be.
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "safe") return false;
    if (word == "unsafe") return true;
    return std::nullopt;
}

std::optional<bool> ModerationModel::unsafe(std::string_view child_message, std::string_view answer) const {
    const nlohmann::json messages = nlohmann::json::array({
        {{"role", "system"}, {"content", kModerationInstruction}},
        {{"role", "user"},
         {"content", "Message of the child:\n" + std::string(child_message) + "\n\nAnswer to check:\n" + std::string(answer)}},
    });
    const Completion verdict = service_.complete(messages);
    if (!verdict.content) return std::nullopt;
    return read_moderation_verdict(*verdict.content);
}

}  // namespace reveri
