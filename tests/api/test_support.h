#pragma once
// Test doubles for the server-facing commands: a scripted HTTP server on
// 127.0.0.1, an in-memory vault, a throw-away settings folder, and raw
// listeners that accept without answering or never accept at all.
#include "api/services.h"
#include "api/settings.h"
#include "tls_identity.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reveri::apitest {

struct Received {
    std::string method;
    std::string path;
    std::string target;
    httplib::Headers headers;
    std::string body;
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An HTTP server on 127.0.0.1 answering every method and path with `answer`;
// HTTPS with the given identity.
class ScriptedServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ScriptedServer(Handler answer, size_t threads = 8, const TlsIdentity* tls = nullptr)
        : answer_(std::move(answer)),
          server_(tls ? std::make_unique<httplib::SSLServer>(tls->certificate(), tls->key())
                      : std::make_unique<httplib::Server>())
    {
        server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // One request per connection, so stopping never waits on an idle kept-alive one.
        server_->set_keep_alive_max_count(1);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                received_.push_back({req.method, req.path, req.target, req.headers, req.body});
            }
            answer_(req, res);
        };
        server_->Get(".*", handle);
        server_->Post(".*", handle);
        server_->Patch(".*", handle);
        server_->Delete(".*", handle);
        server_->Put(".*", handle);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() before the accept loop runs would be lost and the join would never return.
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~ScriptedServer()
    {
        server_->stop();
        thread_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<Received> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    Handler answer_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

inline void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
{
    res.status = status;
    if (!body.empty()) res.set_content(body, type);
}

// JSON text nested `depth` levels deep: arrays ([[…]]) or objects ({"a":{"a":…1}}).
inline std::string nestedJson(size_t depth, bool objects)
{
    std::string text;
    text.reserve(depth * 6 + 1);
    for (size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    if (objects) text += "1";
    text.append(depth, objects ? '}' : ']');
    return text;
}

// A TCP socket bound to 127.0.0.1 on a free port, closed on destruction.
class LoopbackSocket {
public:
    explicit LoopbackSocket(int backlog)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (backlog >= 0) ::listen(fd_, backlog);
    }
    ~LoopbackSocket()
    {
        for (int c : clients_) ::close(c);
        ::close(fd_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Fills the accept queue (never accepting) until a new connection attempt
    // stays pending, so the next connect hangs like one to an unreachable host.
    bool fillAcceptQueue()
    {
        for (int i = 0; i < 64; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            clients_.push_back(c);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port_));
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) return true; // this one is stuck in SYN-SENT
        }
        return false;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

// Answers every connection with the same raw bytes, then closes it.
class RawServer {
public:
    explicit RawServer(std::string response) : response_(std::move(response))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        ::pipe(stop_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(fd_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve()
    {
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(p, 2, -1);
            if (p[1].revents) return;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            (void)!::write(c, response_.data(), response_.size());
            ::close(c);
        }
    }
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A settings folder of its own, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "reveri-api-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The vault in memory, with switchable failures.
class MemoryVault final : public api::Vault {
public:
    std::optional<std::string> token;
    std::optional<std::string> openFailure;
    std::optional<std::string> readFailure;
    std::optional<std::string> storeFailure;
    std::optional<std::string> forgetFailure;
    int forgets = 0;

    api::Result<std::unique_ptr<api::TokenEntry>> open() override
    {
        std::lock_guard lock(mutex_);
        if (openFailure) return api::Result<std::unique_ptr<api::TokenEntry>>::failure(*openFailure);
        return api::Result<std::unique_ptr<api::TokenEntry>>::success(std::make_unique<Entry>(*this));
    }
    std::optional<std::string> stored() const
    {
        std::lock_guard lock(mutex_);
        return token;
    }

private:
    class Entry final : public api::TokenEntry {
    public:
        explicit Entry(MemoryVault& v) : v_(v) {}
        api::TokenRead read() override
        {
            std::lock_guard lock(v_.mutex_);
            if (v_.readFailure) return {api::TokenRead::Kind::Failed, *v_.readFailure};
            if (!v_.token) return {api::TokenRead::Kind::NoEntry, {}};
            return {api::TokenRead::Kind::Found, *v_.token};
        }
        api::VaultOutcome store(const std::string& t) override
        {
            std::lock_guard lock(v_.mutex_);
            if (v_.storeFailure) return {api::VaultOutcome::Kind::Failed, *v_.storeFailure};
            v_.token = t;
            return {api::VaultOutcome::Kind::Done, {}};
        }
        api::VaultOutcome forget() override
        {
            std::lock_guard lock(v_.mutex_);
            ++v_.forgets;
            if (v_.forgetFailure) return {api::VaultOutcome::Kind::Failed, *v_.forgetFailure};
            if (!v_.token) return {api::VaultOutcome::Kind::NoEntry, {}};
            v_.token.reset();
            return {api::VaultOutcome::Kind::Done, {}};
        }

    private:
        MemoryVault& v_;
    };
    mutable std::mutex mutex_;
};

// Services over a throw-away settings folder and the in-memory vault.
struct FakeServices {
    TempDir dir;
    MemoryVault vault;
    api::Services services{api::SettingsFile{dir.path()}, vault};

    void pointAt(const std::string& address)
    {
        ASSERT_EQ(services.settings.setServerAddress(address), std::nullopt);
    }
};

} // namespace reveri::apitest
