// Replies from an OpenAI-compatible chat completions service.
#pragma once

#include "assistant.hpp"
#include "chat_completions.hpp"
#include "config.hpp"
#include "moderation.hpp"

#include <optional>

namespace reveri {

class OpenAIAssistant final : public AssistantBackend {
public:
    // With a moderation model's configuration, it gives a second opinion on each answer.
    explicit OpenAIAssistant(OpenAIConfig cfg, std::optional<OpenAIConfig> moderation = std::nullopt);
    ReplyOutcome reply(const ReplyRequest& request, const Understanding& understood) override;

private:
    ChatCompletions service_;
    std::optional<ModerationModel> moderation_;
};

// The system prompt given to the chat service.
std::string system_prompt(const ReplyRequest& r, const Understanding& u);

}  // namespace reveri
