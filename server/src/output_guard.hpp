// The last check on what a chat model wrote before a child reads it. The system
// prompt asks for none of this, but a prompt is not a guard: an answer that
// gives a means of self-harm, asks for personal details or photos, asks to keep
// a secret from the parents, or is sexual is replaced by a kind, safe answer.
// Sentences that point to help (3114, 112, 119, a trusted adult…) never count.
#pragma once

#include <string>
#include <string_view>

namespace reveri {

enum class GuardReason { none, self_harm, sexual, secrecy, personal_details };

struct GuardedReply {
    std::string text;  // the answer to show: unchanged, or the replacement
    GuardReason reason = GuardReason::none;
    bool safety_notice = false;  // set for self-harm: the page shows the emergency numbers
};

GuardedReply guard_reply(std::string_view answer);
const char* guard_reason_name(GuardReason reason);

}  // namespace reveri
