/*
 * Gives each test its own server, vault and settings, so that commands run over real sockets
 * without touching anything outside. FakeServices joins the settings and the vault; a test sets
 * vault.token, calls pointAt with the address of one of the servers, runs a command, and looks at
 * received() and stored(). The HTTP and raw servers work on threads of their own, and their
 * constructors return once a client can connect. Their destructors wake and join those threads, so
 * a handler must not use anything destroyed before its server.
 */
#pragma once
// Test doubles for the server-facing commands: a scripted HTTP server on
// 127.0.0.1, an in-memory vault, a throw-away settings folder, and raw
// listeners that accept without answering or never accept at all.
#include "api/services.h"
#include "api/settings.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include "tls_identity.h"
#endif

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace reveri::apitest {

// Declared here so that the ScriptedServer constructor has the same signature in builds without
// OpenSSL, where tls_identity.h is not included.
class TlsIdentity;

#ifdef _WIN32
using SocketId = SOCKET;
inline constexpr SocketId kNoSocket = INVALID_SOCKET;
inline void closeSocket(SocketId s) { ::closesocket(s); }
inline int pollSockets(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
inline void setNonBlocking(SocketId s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
#else
using SocketId = int;
inline constexpr SocketId kNoSocket = -1;
inline void closeSocket(SocketId s) { ::close(s); }
inline int pollSockets(pollfd* p, nfds_t n, int ms) { return ::poll(p, n, ms); }
// The current flags are read first so that setting O_NONBLOCK keeps the others.
inline void setNonBlocking(SocketId s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif

struct Received {
    std::string method;
    std::string path;
    // The request target as sent, with query and percent escapes; httplib has already decoded
    // path, so checks on encoding have to use this one.
    std::string target;
    httplib::Headers headers;
    std::string body;
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    // A missing header reads as an empty string; hasHeader tells the two apart.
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
        : answer_(std::move(answer)), server_(makeServer(tls))
    {
        // Must be set before the server starts listening, which is when httplib asks for its pool;
        // httplib then owns the pool and deletes it.
        server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // One request per connection, so stopping never waits on an idle kept-alive one.
        server_->set_keep_alive_max_count(1);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The request is recorded before it is answered, so a client that has its answer
                // will find it in received(). The lock ends before answer_ runs, so a slow handler
                // does not block other requests or received().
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
        // Binding happens here and not on the thread, so port_ is known as soon as the constructor
        // returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() before the accept loop runs would be lost and the join would never return.
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~ScriptedServer()
    {
        // stop() ends the accept loop and join() waits for it, before the members it uses are
        // destroyed.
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
    // Without OpenSSL support the identity is ignored and the server speaks plain HTTP.
    static std::unique_ptr<httplib::Server> makeServer([[maybe_unused]] const TlsIdentity* tls)
    {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        if (tls) return std::make_unique<httplib::SSLServer>(tls->certificate(), tls->key());
#endif
        return std::make_unique<httplib::Server>();
    }

    Handler answer_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    // Guards received_, which pool threads append to while the test thread copies it.
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

inline void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
{
    res.status = status;
    // With an empty body no content is set, so the type argument has no effect.
    if (!body.empty()) res.set_content(body, type);
}

// JSON text nested `depth` levels deep: arrays ([[…]]) or objects ({"a":{"a":…1}}).
inline std::string nestedJson(size_t depth, bool objects)
{
    std::string text;
    // A level of objects takes six characters, five for {"a": and one for the closing brace, plus
    // one for the inner 1: depth 2 gives {"a":{"a":1}}, 13 characters.
    text.reserve(depth * 6 + 1);
    for (size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    if (objects) text += "1";
    text.append(depth, objects ? '}' : ']');
    return text;
}

// A TCP socket bound to 127.0.0.1 on a free port, closed on destruction.
class LoopbackSocket {
public:
    // A negative backlog leaves the socket bound but not listening: connections are refused, and
    // the port stays taken so that no other program can answer on it.
    explicit LoopbackSocket(int backlog)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The bind asked for port 0, which lets the system choose; getsockname then tells which
        // port it was.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (backlog >= 0) ::listen(fd_, backlog);
    }
    ~LoopbackSocket()
    {
        for (SocketId c : clients_) closeSocket(c);
        closeSocket(fd_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Fills the accept queue (never accepting) until a new connection attempt
    // stays pending, so the next connect hangs like one to an unreachable host.
    bool fillAcceptQueue()
    {
        // The count only keeps the loop finite; how many connections fit in the queue is up to the
        // system.
        for (int i = 0; i < 64; ++i) {
            SocketId c = ::socket(AF_INET, SOCK_STREAM, 0);
            setNonBlocking(c);
            // Kept open until the destructor, because a closed connection might no longer hold its
            // place in the queue.
            clients_.push_back(c);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port_));
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
            // A non-blocking connect becomes writable when it completes or fails. No event within
            // 300 ms means it is still pending; otherwise the next attempt follows.
            pollfd p{c, POLLOUT, 0};
            if (pollSockets(&p, 1, 300) == 0) return true; // this one is stuck in SYN-SENT
        }
        // No attempt stayed pending, so the caller must not expect the next connection to hang.
        return false;
    }

private:
    SocketId fd_ = kNoSocket;
    int port_ = 0;
    std::vector<SocketId> clients_;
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
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        // The accept loop sees the flag once this connection wakes it.
        stopping_ = true;
        // The flag has to be set before this connection is made. In the other order serve() could
        // take the connection for a client and wait for request bytes that are not sent, and the
        // join below would not return.
        SocketId wake = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        ::connect(wake, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        thread_.join();
        closeSocket(wake);
        // Closed after the join, because the thread calls accept on this socket until it ends.
        closeSocket(fd_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve()
    {
        for (;;) {
            SocketId c = ::accept(fd_, nullptr, nullptr);
            if (stopping_) {
                if (c != kNoSocket) closeSocket(c);
                return;
            }
            // A failed accept during normal running is skipped and tried again.
            if (c == kNoSocket) continue;
            std::string request;
            char buf[4096];
            // Reads as far as the blank line that ends the headers, in as many pieces as they
            // come; a request body is not waited for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(c, buf, sizeof buf, 0);
                // Zero means the client closed its side and a negative number means an error; the
                // reply is attempted in both cases.
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            (void)!::send(c, response_.data(), static_cast<int>(response_.size()), 0);
            closeSocket(c);
        }
    }
    std::string response_;
    SocketId fd_ = kNoSocket;
    int port_ = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A settings folder of its own, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() / ("reveri-api-" + std::to_string(random()));
            std::error_code error;
            // create_directory gives false when the folder already exists, so a name in use leads
            // to another random one and two tests do not share a folder.
            if (std::filesystem::create_directory(path_, error)) break;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        // A folder a test has made read-only could not be emptied, so the owner's rights come back
        // first. The error_code overloads report failures without throwing, which matters in a
        // destructor.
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
    // While one of these texts is set, the matching operation fails with it, whatever the token
    // is; reset() makes the operation work again.
    std::optional<std::string> openFailure;
    std::optional<std::string> readFailure;
    std::optional<std::string> storeFailure;
    std::optional<std::string> forgetFailure;
    // Counts calls to forget(), including those that fail or find nothing.
    int forgets = 0;

    api::Result<std::unique_ptr<api::TokenEntry>> open() override
    {
        std::lock_guard lock(mutex_);
        if (openFailure) return api::Result<std::unique_ptr<api::TokenEntry>>::failure(*openFailure);
        // The entry refers back to this vault, which must outlive it. An openFailure set later
        // does not affect entries already open.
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
            // The failure is looked at before the token, so it shows even when the vault is empty.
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
            // Forgetting twice is not an error: the second call reports NoEntry.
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
    // Built from dir and vault, so it must be declared after both; it is then also destroyed
    // before them.
    api::Services services{api::SettingsFile{dir.path()}, vault};

    void pointAt(const std::string& address)
    {
        // A failed ASSERT returns from pointAt but not from the calling test, which goes on,
        // marked as failed.
        ASSERT_EQ(services.settings.setServerAddress(address), std::nullopt);
    }
};

} // namespace reveri::apitest
