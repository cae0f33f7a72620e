// Server answers longer than the transport's bound: unreadable for every
// command, and not read past the bound (the server sees the client hang up).
#include "api/http_client.h"
#include "api/pairing.h"
#include "api/proxy.h"
#include "api/speech.h"
#include "streaming_server.h"
#include "test_support.h"

#include <chrono>
#include <functional>

namespace {

using namespace reveri;
using namespace std::chrono_literals;
using api::http::kMaxAnswerBytes;

// A 200 whose body (a JSON string) is `size` bytes, announced or ending with the connection.
std::string head(std::size_t size, bool announced)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
           (announced ? "Content-Length: " + std::to_string(size) + "\r\n" : std::string("Connection: close\r\n")) +
           "\r\n";
}

class AnswerSizeTest : public ::testing::Test {
protected:
    apitest::FakeServices fake;
    // A failure must not read for the default 150 s.
    void SetUp() override { api::http::setTimeoutsForTesting(10s, 60s); }
    void TearDown() override { api::http::setTimeoutsForTesting(10s, 150s); }
};

TEST_F(AnswerSizeTest, AnswersLongerThanTheBoundAreNullAndNotReadOn)
{
    const struct {
        std::size_t size;
        bool announced;
    } cases[] = {
        {kMaxAnswerBytes, true},      {kMaxAnswerBytes, false},     {kMaxAnswerBytes + 1, true},
        {kMaxAnswerBytes + 1, false}, {4 * kMaxAnswerBytes, true}, {4 * kMaxAnswerBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.announced ? " announced" : " up to the close"));
        apitest::StreamingServer server(head(c.size, c.announced), c.size);
        fake.pointAt(server.address());
        fake.vault.token = "tok";
        const Answer answer = api::apiRequest(fake.services, "GET", "/api/v1/me", nullptr);
        ASSERT_TRUE(answer.ok()) << answer.error();
        const auto sent = server.bodyBytesSent();
        ASSERT_TRUE(sent) << "the server never saw the end";
        if (c.size <= kMaxAnswerBytes) {
            ASSERT_TRUE(answer.value().is_string());
            EXPECT_EQ(answer.value().get_ref<const std::string&>().size(), c.size - 2);
        } else {
            EXPECT_TRUE(answer.value().is_null()) << "a " << answer.value().type_name();
            // What the kernel's buffers hold besides the bound, never the whole body.
            EXPECT_LT(*sent, 2 * kMaxAnswerBytes);
        }
        EXPECT_EQ(fake.vault.stored(), "tok");
    }
}

TEST_F(AnswerSizeTest, EveryCommandTakesAnOversizedAnswerAsUnreadable)
{
    const struct {
        const char* command;
        std::function<Answer(api::Services&)> call;
        const char* error; // nullptr: a null value
    } cases[] = {
        {"api_request", [](api::Services& s) { return api::apiRequest(s, "GET", "/api/v1/me", nullptr); }, nullptr},
        {"pair", [](api::Services& s) { return api::pair(s, "REVERI-AAAA-BBBB", "PC"); },
         "Réponse inattendue du serveur (code 200)."},
        {"speak", [](api::Services& s) { return api::speak(s, "123e4567-e89b-12d3-a456-426614174000", std::nullopt); },
         "Audio illisible."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        apitest::StreamingServer server(head(kMaxAnswerBytes + 1, false), kMaxAnswerBytes + 1);
        fake.pointAt(server.address());
        fake.vault.token = "tok";
        const Answer answer = c.call(fake.services);
        if (c.error) {
            EXPECT_EQ(answer.error(), c.error) << (answer.ok() ? "a value" : "");
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_TRUE(answer.value().is_null()) << "a " << answer.value().type_name();
        }
        EXPECT_EQ(fake.vault.stored(), "tok");
    }
}

} // namespace
