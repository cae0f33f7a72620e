// A server body on its way to the page: parsed (null when unreadable), then
// sent either as the value or as the server's error message. Both envelopes
// serialise without throwing, and their text reads back to itself.
#include "api/proxy.h"
#include "check.h"
#include "lib/answer.h"

#include <cstdint>

using namespace reveri;

namespace {

void checkEnvelope(const Answer& answer)
{
    const std::string text = answer.envelope().dump();
    const Json back = Json::parse(text, nullptr, false);
    FUZZ_CHECK(!back.is_discarded() && back.is_object(), "the envelope text is a JSON object");
    FUZZ_CHECK(back.at("ok") == answer.ok(), "the envelope says whether it succeeded");
    FUZZ_CHECK(back.dump() == text, "the envelope text reads back to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(fuzz::asText(data, size));
    const Json parsed = api::parseBody(true, body);
    FUZZ_CHECK(api::parseBody(false, body).is_null(), "an incomplete body is null");

    checkEnvelope(Answer::value(parsed));
    const std::string message = api::serverErrorMessage(parsed);
    FUZZ_CHECK(!message.empty(), "a failure always has a message");
    checkEnvelope(Answer::error(message));
    return 0;
}
