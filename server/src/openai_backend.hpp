// Replies from an OpenAI-compatible chat completions service.
#pragma once

#include "assistant.hpp"
#include "config.hpp"

namespace reveri {

class OpenAIAssistant final : public AssistantBackend {
public:
    explicit OpenAIAssistant(OpenAIConfig cfg);
    ReplyOutcome reply(const ReplyRequest& request, const Understanding& understood) override;

private:
    OpenAIConfig cfg_;
    std::string origin_, prefix_, key_;
};

// The system prompt given to the chat service.
std::string system_prompt(const ReplyRequest& r, const Understanding& u);

}  // namespace reveri
