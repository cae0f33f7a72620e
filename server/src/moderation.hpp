// A second opinion on the chat model's answers from a moderation model the
// operator runs (a guard model behind Ollama or llama.cpp, say), spoken to with
// the same chat completions protocol. It sees only the child's last message and
// the answer, never the conversation or the memories; it has its own time-out,
// and when it fails or answers something else than "safe" or "unsafe…", the
// local guard decides alone.
#pragma once

#include "chat_completions.hpp"

#include <optional>
#include <string_view>

namespace reveri {

// The instruction the moderation model is given.
extern const char* const kModerationInstruction;

// "safe" → false, "unsafe…" (with any category after it) → true, anything else → nothing.
std::optional<bool> read_moderation_verdict(std::string_view content);

class ModerationModel {
public:
    explicit ModerationModel(OpenAIConfig cfg) : service_(std::move(cfg)) {}
    // True when the model holds the answer unsafe for a child; nothing when it could not say.
    std::optional<bool> unsafe(std::string_view child_message, std::string_view answer) const;

private:
    ChatCompletions service_;
};

}  // namespace reveri
