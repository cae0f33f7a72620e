// The server proxy over WinHTTP, against a loopback server of our own that
// answers each request with fixed bytes: every kind of answer the proxy turns
// into a value or an error text, the token kept or deleted in the Credential
// Manager, and a refused connection.
#include "api/http_client.h"
#include "api/proxy.h"
#include "api/services.h"
#include "api/vault.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace reveri;

struct Winsock {
    Winsock() { WSAStartup(MAKEWORD(2, 2), &data); }
    ~Winsock() { WSACleanup(); }
    WSADATA data{};
};

// A listener on 127.0.0.1 that answers every connection with `reply` once the
// request's headers and announced body have arrived (or holds it unanswered,
// for an empty reply).
class CannedServer {
public:
    explicit CannedServer(std::string reply, bool listen = true) : reply_(std::move(reply))
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!listen) return; // bound only: connections are refused
        ::listen(socket_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            // A connection of our own wakes accept(): closing the socket does not under Wine.
            const SOCKET wake = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<u_short>(port_));
            ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::closesocket(wake);
            thread_.join();
        }
        ::closesocket(socket_);
        for (const SOCKET client : held_) ::closesocket(client);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve()
    {
        for (;;) {
            const SOCKET client = ::accept(socket_, nullptr, nullptr);
            if (client == INVALID_SOCKET || stopping_) return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const auto end = request.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const auto length = request.find("Content-Length: ");
                    const std::size_t body =
                        length == std::string::npos ? 0 : std::stoul(request.substr(length + 16));
                    if (request.size() >= end + 4 + body) break;
                }
                const int n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            if (reply_.empty()) {
                held_.push_back(client); // silent: open until the server ends
                continue;
            } else {
                ::send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
                ::shutdown(client, SD_SEND);
            }
            ::closesocket(client);
        }
    }

    std::string reply_;
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<SOCKET> held_; // the serving thread's, until it ends
    std::thread thread_;
};

std::string response(int status, const std::string& body, const char* type = "application/json")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class WinHttpProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        auto entry = vault->open();
        ASSERT_TRUE(entry.ok()) << entry.error();
        token = std::move(entry.value());
        ASSERT_EQ(token->store("tok").kind, api::VaultOutcome::Kind::Done);
    }
    void TearDown() override
    {
        if (token) token->forget();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Answer request(const std::string& address)
    {
        EXPECT_EQ(services.settings.setServerAddress(address), std::nullopt);
        return api::apiRequest(services, "GET", "/api/v1/me", nullptr);
    }
    bool tokenKept() { return token->read().kind == api::TokenRead::Kind::Found; }

    Winsock winsock;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("reveri-proxy-" + std::to_string(GetCurrentProcessId()));
    // A profile of its own, so the user's entry is never touched.
    std::unique_ptr<api::Vault> vault = api::makeSystemVault(std::string("proxy-test"));
    std::unique_ptr<api::TokenEntry> token;
    api::Services services{api::SettingsFile{folder}, *vault};
};

TEST_F(WinHttpProxy, TurnsEachAnswerIntoAValueOrAnErrorText)
{
    const struct {
        const char* name;
        std::string reply;
        std::optional<Json> value; // success value, or
        const char* error;         // the error text
        bool tokenKept;
    } cases[] = {
        {"204 empty", response(204, ""), Json(nullptr), nullptr, true},
        {"200 not JSON", response(200, "<html>hi</html>", "text/html"), Json(nullptr), nullptr, true},
        {"200 JSON", response(200, R"({"data":[1]})"), Json{{"data", {1}}}, nullptr, true},
        {"500 server message", response(500, R"({"error":{"code":"X","message":"Quota dépassé"}})"), std::nullopt,
         "Quota dépassé", true},
        {"502 HTML", response(502, "<html>Bad gateway</html>", "text/html"), std::nullopt,
         "Une erreur est survenue côté serveur.", true},
        {"403 keeps the token", response(403, R"({"error":{"code":"FORBIDDEN","message":"Interdit"}})"),
         std::nullopt, "Interdit", true},
        {"body cut after the status line", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{}", Json(nullptr), nullptr,
         true},
        {"401 deletes the token", response(401, R"({"error":{"message":"Expiré"}})"), std::nullopt, "UNAUTHENTICATED",
         false},
        {"410 DEVICE_REVOKED", response(410, R"({"error":{"code":"DEVICE_REVOKED"}})"), std::nullopt,
         "UNAUTHENTICATED", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(token->store("tok").kind, api::VaultOutcome::Kind::Done);
        const CannedServer server(c.reply);
        const Answer answer = request(server.address());
        if (c.value) {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(answer.value(), *c.value);
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), c.error);
        }
        EXPECT_EQ(tokenKept(), c.tokenKept);
    }
}

// An answer longer than the transport's bound is lost like a cut one, whether
// its length is announced or it runs to the close.
TEST_F(WinHttpProxy, AnswersLongerThanTheBoundAreNull)
{
    for (const std::size_t length : {api::http::kMaxAnswerBytes, api::http::kMaxAnswerBytes + 1}) {
        for (const bool announced : {true, false}) {
            SCOPED_TRACE(testing::Message() << length << (announced ? " announced" : " up to the close"));
            std::string body = '"' + std::string(length - 2, 'a') + '"';
            // Announced over the bound, only a start is sent: the client stops at the headers,
            // and Wine keeps that connection open, so the server would never finish sending.
            if (announced && length > api::http::kMaxAnswerBytes) body.resize(65536);
            const CannedServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
                                      (announced ? "Content-Length: " + std::to_string(length) + "\r\n" : "") +
                                      "Connection: close\r\n\r\n" + body);
            const Answer answer = request(server.address());
            ASSERT_TRUE(answer.ok()) << answer.error();
            if (length <= api::http::kMaxAnswerBytes) {
                ASSERT_TRUE(answer.value().is_string());
                EXPECT_EQ(answer.value().get_ref<const std::string&>().size(), length - 2);
            } else {
                EXPECT_TRUE(answer.value().is_null()) << "a " << answer.value().type_name();
            }
            EXPECT_TRUE(tokenKept());
        }
    }
}

// A refused connection is OFFLINE. A server that accepts and never answers is
// not tried here: Wine's WinHttpReceiveResponse does not keep the receive
// time-out and waits for ever (the Linux proxy tests cover TIMEOUT).
TEST_F(WinHttpProxy, ARefusedConnectionIsOffline)
{
    const CannedServer refused("", false);
    EXPECT_EQ(request(refused.address()).error(), "OFFLINE");
    EXPECT_TRUE(tokenKept());
}

} // namespace
