#pragma once
// A loopback server that answers with a status line and headers of the test's
// choosing, then streams a body of a given size (a JSON string of 'a's) at the
// pace the client reads it, or sends no body at all and holds the connection.
// It counts what the client took before it hung up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace reveri::apitest {

class StreamingServer {
public:
    // `head` is everything up to and including the blank line; `bodySize` 0: no
    // body, the connection stays open until the client closes it.
    StreamingServer(std::string head, std::size_t bodySize) : head_(std::move(head)), bodySize_(bodySize)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 4);
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamingServer()
    {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
    }
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Body bytes the kernel accepted before the client hung up or the body was
    // all sent; nothing when that has not happened within `wait`.
    std::optional<std::size_t> bodyBytesSent(std::chrono::seconds wait = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex_);
        if (!doneChanged_.wait_for(lock, wait, [this] { return done_; })) return std::nullopt;
        return sent_;
    }

private:
    // Waits until `fd` is ready for `events` or the server is ending (false).
    bool ready(int fd, short events)
    {
        pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
        return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }

    void serve()
    {
        if (!ready(listener_, POLLIN)) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && ready(client, POLLIN)) {
            const auto n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::size_t sent = 0;
        if (::send(client, head_.data(), head_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head_.size())) {
            if (bodySize_ == 0) {
                // Held open until the client closes its end (a read of 0) or the server ends.
                while (ready(client, POLLIN) && ::recv(client, buf, sizeof buf, 0) > 0) {
                }
            }
            std::string piece(64 * 1024, 'a');
            while (sent < bodySize_ && ready(client, POLLOUT)) {
                const std::size_t n = std::min(piece.size(), bodySize_ - sent);
                piece.assign(n, 'a');
                if (sent == 0) piece.front() = '"';
                if (sent + n == bodySize_) piece.back() = '"';
                const auto put = ::send(client, piece.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                if (put <= 0) break; // the client hung up
                sent += static_cast<std::size_t>(put);
            }
        }
        {
            std::lock_guard lock(mutex_);
            sent_ = sent;
            done_ = true;
        }
        doneChanged_.notify_all();
        // Closed only now: the client sees the end of a body sent in full.
        ::close(client);
    }

    std::string head_;
    std::size_t bodySize_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::size_t sent_ = 0;
    std::thread thread_;
};

} // namespace reveri::apitest
