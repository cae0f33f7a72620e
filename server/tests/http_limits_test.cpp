// The HTTP layer against clients that misbehave, through raw sockets: idle
// kept-alive connections hold no worker, slow clients are closed, oversized
// headers and bodies are refused from the headers, and a close is a close.
#include "raw_connection.hpp"
#include "server_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

using namespace reveri::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string get(const std::string& path, const std::string& token, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n" + extra + "\r\n";
}

std::string post(const std::string& path, const std::string& token, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void allow_descriptors(rlim_t n) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    if (files.rlim_cur < n) {
        files.rlim_cur = std::min(n, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

// A thousand kept-alive connections, each idle after its answer, cost no worker: a new
// request is answered at once, a posted message with its reply, and each of the
// thousand is still served on its own connection afterwards.
TEST(Connections, IdleKeptAliveConnectionsHoldNoWorker) {
    constexpr int kIdle = 1000;
    allow_descriptors(kIdle + 256);
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];

    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<Raw>(s.port()));
        ASSERT_TRUE(idle.back()->ok()) << i;
        ASSERT_TRUE(idle.back()->send(get("/api/v1/me", t)));
    }
    for (int i = 0; i < kIdle; ++i) {
        auto a = idle[i]->read_answer();
        ASSERT_TRUE(a) << "no answer on connection " << i;
        ASSERT_EQ(a->status, 200) << a->body;
        EXPECT_FALSE(a->closes());
    }

    Raw fresh(s.port());
    json body = {{"content", "bonjour !"}, {"client_uuid", fresh_uuid()}};
    ASSERT_TRUE(fresh.send(post("/api/v1/conversations/" + conv + "/messages", t, body.dump())));
    auto posted = fresh.read_answer();
    ASSERT_TRUE(posted) << s.errors();
    EXPECT_EQ(posted->status, 201) << posted->body;
    EXPECT_EQ(posted->data()["data"]["assistant_message"]["status"], "completed");

    for (int i = 0; i < kIdle; i += 111) {
        ASSERT_TRUE(idle[i]->send(get("/api/v1/me", t))) << i;
        auto a = idle[i]->read_answer();
        ASSERT_TRUE(a) << "connection " << i << " was dropped";
        EXPECT_EQ(a->status, 200);
    }
}

// A client that sends its headers or its body a little at a time is closed once the
// time allowed for them has passed, however steadily it trickles; others are served meanwhile.
TEST(Connections, SlowClientsAreClosed) {
    ServerProcess s{json{{"http_header_seconds", 1}, {"http_body_seconds", 1}}};
    std::string t = s.pair();
    struct Case {
        const char* what;
        std::string start, drip;
    };
    const std::vector<Case> cases = {
        {"headers", "GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: 1\r\n"},
        {"body",
         "POST /api/v1/conversations HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + t +
             "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{",
         " "},
    };
    for (const auto& c : cases) {
        Raw slow(s.port());
        ASSERT_TRUE(slow.send(c.start)) << c.what;
        auto other = std::async(std::launch::async, [&] { return s.call("GET", "/api/v1/me", nullptr, t).status; });
        // Far below the 20 s given here, a steady trickle keeps the old server's reads alive forever.
        EXPECT_TRUE(slow.dripped_until_closed(c.drip, 100ms, 20s)) << c.what;
        EXPECT_EQ(other.get(), 200) << c.what;
    }
}

// Too many header lines, or headers too long, are refused with 431 from what was read,
// and the server goes on serving.
TEST(Limits, OversizedHeadersGive431) {
    ServerProcess s;
    std::string t = s.pair();
    std::string many;
    for (int i = 0; i < 200; ++i) many += "X-Field-" + std::to_string(i) + ": 1\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"200 header lines", get("/api/v1/me", t, many)},
        {"one long header", get("/api/v1/me", t, "X-Long: " + std::string(32 * 1024, 'a') + "\r\n")},
        {"a long target", get("/api/v1/me?q=" + std::string(32 * 1024, 'a'), t)},
    };
    for (const auto& [what, request] : cases) {
        Raw c(s.port());
        c.send(request);
        auto a = c.read_answer();
        ASSERT_TRUE(a) << what;
        EXPECT_EQ(a->status, 431) << what;
        EXPECT_EQ(a->data()["error"]["code"], "HEADERS_TOO_LARGE") << what;
        EXPECT_TRUE(c.closed_by_server()) << what;
    }
    EXPECT_EQ(s.call("GET", "/api/v1/me", nullptr, t).status, 200);
}

// A body over its route's limit is refused with 413 from its headers: the answer comes
// before any of the body is sent. A recording has a larger limit, offered only to a
// known device.
TEST(Limits, BodiesOverTheRouteLimitAreRefusedFromTheHeaders) {
    ServerProcess s;
    std::string t = s.pair();
    auto announce = [](const std::string& path, const std::string& token, std::size_t length) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    struct Case {
        const char* what;
        std::string path, token;
        std::size_t length;
        int status;
    };
    const std::vector<Case> cases = {
        {"JSON route, 1 MiB", "/api/v1/conversations", t, 1 << 20, 413},
        {"JSON route, 1 MiB, no token", "/api/v1/conversations", "", 1 << 20, 413},
        {"recording, no device", "/api/v1/transcriptions", "inconnu", 1 << 20, 401},
        {"recording over its limit", "/api/v1/transcriptions", t, 64u << 20, 413},
    };
    for (const auto& c : cases) {
        Raw r(s.port());
        ASSERT_TRUE(r.send(announce(c.path, c.token, c.length))) << c.what;
        auto a = r.read_answer();
        ASSERT_TRUE(a) << c.what << ": no answer before the body";
        EXPECT_EQ(a->status, c.status) << c.what;
        if (c.status == 413) {
            EXPECT_EQ(a->data()["error"]["code"], "TOO_LARGE") << c.what;
            EXPECT_EQ(a->data()["error"]["message"], "Requête trop volumineuse.") << c.what;
        }
        EXPECT_TRUE(a->closes()) << c.what;
        EXPECT_TRUE(r.closed_by_server()) << c.what;
    }

    // Within its own limit, a device's recording is read whole (this server transcribes nothing).
    json audio = {{"audio", std::string(1 << 20, 'A')}, {"mime", "audio/webm"}};
    Raw r(s.port());
    ASSERT_TRUE(r.send(post("/api/v1/transcriptions", t, audio.dump())));
    auto a = r.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 501) << a->body;
}

// Bodies without a length (chunked), far over the limit and sent at once on several
// connections, are cut at the limit: the server's memory stays near its idle figure.
TEST(Limits, ChunkedBodiesAreCutAtTheLimit) {
    ServerProcess s;
    std::string t = s.pair();
    long before = rss_kib(s.pid());
    ASSERT_GT(before, 0);
    constexpr int kClients = 4;
    std::vector<std::future<std::optional<Answer>>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [&s, &t] {
            Raw r(s.port());
            r.send("POST /api/v1/conversations HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + t +
                   "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
            std::string chunk = "10000\r\n" + std::string(0x10000, '[') + "\r\n";
            // 24 MiB, stopped as soon as the server stops reading.
            for (int n = 0; n < 384 && r.send(chunk); ++n) {
            }
            return r.read_answer();
        }));
    }
    for (auto& c : clients) {
        auto a = c.get();
        // The answer may be lost when the server closes while the client still sends.
        if (a) {
            EXPECT_EQ(a->status, 413) << a->body;
        }
    }
    long after = rss_kib(s.pid());
    EXPECT_LT(after - before, 64 * 1024) << "RSS went from " << before << " KiB to " << after << " KiB";
    EXPECT_EQ(s.call("GET", "/api/v1/me", nullptr, t).status, 200);
}

// The server closes a connection after an answer that says so, whether the client asked
// for it or the server decided (a refusal), even when the client keeps its end open.
TEST(Connections, ConnectionCloseIsHonoured) {
    ServerProcess s;
    std::string t = s.pair();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"asked by the client", get("/api/v1/me", t, "Connection: close\r\n")},
        {"HTTP/1.0 without keep-alive", "GET /api/v1/me HTTP/1.0\r\nAuthorization: Bearer " + t + "\r\n\r\n"},
        {"a refusal", "GET /api/v1/me HTTP/1.1\r\nX-Long: " + std::string(32 * 1024, 'a') + "\r\n\r\n"},
    };
    for (const auto& [what, request] : cases) {
        Raw c(s.port());
        ASSERT_TRUE(c.send(request)) << what;
        auto a = c.read_answer();
        ASSERT_TRUE(a) << what;
        EXPECT_NE(a->status, 0) << what;
        EXPECT_TRUE(c.closed_by_server()) << what;
    }
    // Without it, the connection serves the next request.
    Raw kept(s.port());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(kept.send(get("/api/v1/me", t)));
        auto a = kept.read_answer();
        ASSERT_TRUE(a) << i;
        EXPECT_EQ(a->status, 200);
    }
}

// With a certificate and key, the server speaks HTTPS.
TEST(Tls, RequestsAreServedOverHttps) {
    char tmpl[] = "/tmp/reveri-tls-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + dir +
                      "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        ServerProcess s{json{{"tls", {{"cert", dir + "/cert.pem"}, {"key", dir + "/key.pem"}}}}};
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        ASSERT_TRUE(ctx);
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        int fd = -1;
        {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(s.port()));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        SSL_set_fd(ssl.get(), fd);
        ASSERT_EQ(SSL_connect(ssl.get()), 1);
        std::string request = "GET /api/v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        std::string got;
        char buf[4096];
        int n;
        while ((n = SSL_read(ssl.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        close(fd);
        EXPECT_EQ(got.rfind("HTTP/1.1 404", 0), 0u) << got;
        EXPECT_NE(got.find("NOT_FOUND"), std::string::npos) << got;
    }
    std::filesystem::remove_all(dir);
}
