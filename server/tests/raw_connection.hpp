// One TCP connection to the test server driven by hand, for what an HTTP client
// library would not send: trickles, oversized headers, bodies announced and withheld.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace reveri::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Answer {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
    nlohmann::json data() const {
        nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
        return j.is_discarded() ? nlohmann::json(nullptr) : j;
    }
    bool closes() const { return head.find("Connection: close") != std::string::npos; }
};

class Raw {
public:
    explicit Raw(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool ok() const { return fd_ >= 0; }

    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One whole answer (headers and Content-Length body), or nothing when the
    // connection ends first or `limit` passes.
    std::optional<Answer> read_answer(Clock::duration limit = 20s) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto a = take_answer()) return a;
            if (!fill(deadline)) return std::nullopt;
        }
    }

    // True once the server has ended the connection (what it sends first is dropped).
    bool closed_by_server(Clock::duration limit = 20s) {
        auto deadline = Clock::now() + limit;
        while (fill(deadline)) pending_.clear();
        return eof_;
    }

    // Sends `piece` every `every` until the server ends the connection; false when it
    // still stands after `limit`.
    bool dripped_until_closed(const std::string& piece, Clock::duration every, Clock::duration limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (!send(piece)) return true;
            auto pause = Clock::now() + every;
            while (fill(pause)) pending_.clear();
            if (eof_) return true;
        }
        return false;
    }

private:
    // False at the deadline or at the end of the connection.
    bool fill(Clock::time_point deadline) {
        if (eof_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    std::optional<Answer> take_answer() {
        auto end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) return std::nullopt;
        Answer a;
        a.head = pending_.substr(0, end + 2);
        std::size_t length = 0;
        std::string lower = a.head;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        if (pending_.size() < end + 4 + length) return std::nullopt;
        a.body = pending_.substr(end + 4, length);
        a.status = std::atoi(a.head.c_str() + 9);
        pending_.erase(0, end + 4 + length);
        return a;
    }

    int fd_;
    std::string pending_;
    bool eof_ = false;
};

}  // namespace reveri::test
