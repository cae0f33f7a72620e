#pragma once
// The one HTTP client of the process (libcurl with a shared connection, DNS
// and TLS session cache), used by every server request.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace reveri::api::http {

struct Request {
    std::string method; // GET, POST, PATCH or DELETE
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::optional<std::string> body;  // sent with Content-Type application/json
    // Replaces the whole-request time-out for this request.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Stop once the status line and headers are in; the body is never read.
    bool statusOnly = false;
};

enum class Transport { Ok, Timeout, Offline };

// The longest body read. A longer one (announced or sent) is not read further
// and is lost like a body cut short, so a server never decides how much memory
// an answer takes.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

struct Response {
    Transport transport = Transport::Offline; // Ok once a status line arrived
    long status = 0;
    // false: the transfer failed after the status line, or the body was longer
    // than kMaxAnswerBytes (body then empty)
    bool bodyComplete = false;
    std::string body;
};

Response perform(const Request& request);

// "TIMEOUT" or "OFFLINE".
std::string transportErrorCode(Transport transport);

// Tests only: shorter time-outs than the 10 s connect / 150 s whole request.
void setTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total);
// Tests only: every connection goes to 127.0.0.1:`port` whatever the URL's host
// and port (0: no re-routing), and TLS trusts the certificates in `caFile`
// instead of the system's (empty: the system's).
void setRoutingForTesting(int port, std::string caFile);

} // namespace reveri::api::http
