// One request to an OpenAI-compatible chat completions service (a hosted model,
// Ollama, llama.cpp's server…): the text of its first choice, or why there is none.
#pragma once

#include "config.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace reveri {

struct Completion {
    std::optional<std::string> content;  // trimmed, never empty when present
    std::string error;                   // when there is no content
};

class ChatCompletions {
public:
    explicit ChatCompletions(OpenAIConfig cfg);
    // `messages` as the protocol has them ({role, content}…); one whole answer, never streamed.
    Completion complete(const nlohmann::json& messages) const;
    const OpenAIConfig& config() const { return cfg_; }

private:
    OpenAIConfig cfg_;
    std::string origin_, prefix_, key_;
};

}  // namespace reveri
