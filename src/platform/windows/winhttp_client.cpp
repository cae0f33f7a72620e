// Server requests over WinHTTP: one session for the process (its connection
// pool is shared by every request), the system's proxy settings, no redirects
// followed, and a whole-request deadline kept by shrinking the receive time-out.
#include "api/http_client.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>

namespace reveri::api::http {
namespace {

using platform::windows::toWide;
using Clock = std::chrono::steady_clock;

std::atomic<long> connectTimeoutMs{10'000};
std::atomic<long> totalTimeoutMs{150'000};
std::atomic<int> routedPort{0};

struct InternetCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using UniqueInternet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetCloser>;

HINTERNET session()
{
    static const UniqueInternet handle = [] {
        const std::wstring userAgent = toWide(std::string("Reveri/") + REVERI_VERSION);
        const wchar_t* agent = userAgent.c_str();
        // The automatic proxy (WPAD, PAC, the user's settings) where the system
        // offers it; before Windows 8.1, the machine's WinHTTP proxy.
        HINTERNET h = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
        if (!h)
            h = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                            0);
        return UniqueInternet(h);
    }();
    return handle.get();
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 1 ? 1 : static_cast<int>(left);
}

Response failure(DWORD error)
{
    Response response;
    response.transport = error == ERROR_WINHTTP_TIMEOUT ? Transport::Timeout : Transport::Offline;
    return response;
}

} // namespace

void setTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total)
{
    connectTimeoutMs = static_cast<long>(connect.count());
    totalTimeoutMs = static_cast<long>(total.count());
}

void setRoutingForTesting(int port, std::string)
{
    // Certificates are the system's here: tests route plain http only.
    routedPort = port;
}

Response perform(const Request& request)
{
    const auto deadline =
        Clock::now() + (request.totalTimeout ? *request.totalTimeout : std::chrono::milliseconds(totalTimeoutMs.load()));
    if (!session()) return failure(GetLastError());

    const std::wstring url = toWide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return failure(GetLastError());
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    const int routed = routedPort.load();
    const UniqueInternet connection(WinHttpConnect(session(), routed ? L"127.0.0.1" : host.c_str(),
                                                   routed ? static_cast<INTERNET_PORT>(routed) : parts.nPort, 0));
    if (!connection) return failure(GetLastError());
    const UniqueInternet handle(WinHttpOpenRequest(connection.get(), toWide(request.method).c_str(), path.c_str(),
                                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return failure(GetLastError());

    const int connectMs = static_cast<int>(connectTimeoutMs.load());
    const int leftMs = remainingMs(deadline);
    WinHttpSetTimeouts(handle.get(), connectMs, connectMs < leftMs ? connectMs : leftMs, leftMs, leftMs);
    // A redirect is the server's answer, as it is for every other client of ours.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    std::wstring headers;
    for (const std::string& h : request.headers) headers += toWide(h) + L"\r\n";
    if (request.body) headers += L"Content-Type: application/json\r\n";
    if (routed) headers += L"Host: " + host + L"\r\n";
    if (!headers.empty() && !WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return failure(GetLastError());

    const std::string body = request.body.value_or(std::string());
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
        !WinHttpReceiveResponse(handle.get(), nullptr))
        return failure(GetLastError());

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failure(GetLastError());

    // The status line arrived: a later failure only loses the body.
    Response response;
    response.transport = Transport::Ok;
    response.status = static_cast<long>(status);
    if (request.statusOnly) return response;
    // A connection closed before the announced length ends the reads like a
    // complete body would (Wine's WinHTTP at least): the length tells them apart.
    DWORD announced = 0;
    size = sizeof announced;
    const bool hasLength = WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                               WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX);
    // A body over the bound is lost like a cut one, announced or not, and never read further.
    if (hasLength && announced > kMaxAnswerBytes) return response;
    std::string received;
    if (hasLength) received.reserve(announced);
    for (;;) {
        int left = remainingMs(deadline);
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
        char buffer[16384];
        DWORD read = 0;
        if (Clock::now() >= deadline || !WinHttpReadData(handle.get(), buffer, sizeof buffer, &read)) return response;
        if (read == 0) break;
        if (read > kMaxAnswerBytes - received.size()) return response;
        // Grown by doubling, but never past the bound.
        if (received.size() + read > received.capacity())
            received.reserve(std::min(kMaxAnswerBytes, std::max(received.size() + read, 2 * received.capacity())));
        received.append(buffer, read);
    }
    if (hasLength && received.size() != announced) return response;
    response.bodyComplete = true;
    response.body = std::move(received);
    return response;
}

} // namespace reveri::api::http
