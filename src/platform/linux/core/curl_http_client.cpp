#include "api/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>

namespace reveri::api::http {

namespace {

std::atomic<long> connectTimeoutMs{10'000};
std::atomic<long> totalTimeoutMs{150'000};

struct TestRouting {
    std::mutex mutex;
    int port = 0;
    std::string caFile;
};
TestRouting& testRouting()
{
    static TestRouting routing;
    return routing;
}

// The share handle with one mutex per kind of shared data.
class Share {
public:
    Share() : handle_(curl_share_init())
    {
        if (!handle_) return;
        bool ok = curl_share_setopt(handle_.get(), CURLSHOPT_LOCKFUNC, &Share::lock) == CURLSHE_OK &&
                  curl_share_setopt(handle_.get(), CURLSHOPT_UNLOCKFUNC, &Share::unlock) == CURLSHE_OK &&
                  curl_share_setopt(handle_.get(), CURLSHOPT_USERDATA, this) == CURLSHE_OK;
        for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            ok = ok && curl_share_setopt(handle_.get(), CURLSHOPT_SHARE, data) == CURLSHE_OK;
        // Without a usable share every request gets its own connection: slower, still correct.
        if (!ok) handle_.reset();
    }
    CURLSH* get() const { return handle_.get(); }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Share*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Share*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].unlock();
    }
    struct Cleanup {
        void operator()(CURLSH* s) const { curl_share_cleanup(s); }
    };
    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> mutexes_;
    std::unique_ptr<CURLSH, Cleanup> handle_;
};

// Created once for the whole process. Requests hold a reference, so one still
// running on a worker thread at exit keeps the share alive.
std::shared_ptr<Share> sharedClient()
{
    static std::once_flag once;
    static std::shared_ptr<Share> client;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        client = std::make_shared<Share>();
    });
    return client;
}

struct EasyCleanup {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    CURL* easy = nullptr;
    std::string body;
    bool statusOnly = false;
};

// Returning less than was given aborts the transfer (CURLE_WRITE_ERROR).
size_t collect(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<Sink*>(userdata);
    const size_t length = size * count;
    if (sink->statusOnly) return 0; // the body is not wanted
    std::string& body = sink->body;
    if (length > kMaxAnswerBytes - body.size()) return 0;
    // Grown by doubling, but never past the bound.
    if (body.size() + length > body.capacity())
        body.reserve(std::min(kMaxAnswerBytes, std::max(body.size() + length, 2 * body.capacity())));
    body.append(data, length);
    return length;
}

// A status-only request ends at the blank line after a final status: a server
// that announces a body and never sends it is not waited for. (A 1xx block ends
// with a blank line too, and the real answer follows it.)
size_t headerLine(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<Sink*>(userdata);
    const size_t length = size * count;
    if (!sink->statusOnly) return length;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 ? 0 : length;
}

} // namespace

void setTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total)
{
    connectTimeoutMs = static_cast<long>(connect.count());
    totalTimeoutMs = static_cast<long>(total.count());
}

void setRoutingForTesting(int port, std::string caFile)
{
    TestRouting& routing = testRouting();
    std::lock_guard lock(routing.mutex);
    routing.port = port;
    routing.caFile = std::move(caFile);
}

Response perform(const Request& request)
{
    const std::shared_ptr<Share> share = sharedClient();
    Response response;
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) return response;
    CURL* e = easy.get();

    std::unique_ptr<curl_slist, ListFree> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    for (const std::string& h : request.headers) addHeader(h);
    if (request.body)
        addHeader("Content-Type: application/json");
    else
        addHeader("Content-Type:"); // no body: no Content-Type either
    addHeader("Expect:");
    // A server that expects a PATCH to carry content would otherwise read until the connection closes.
    if (!request.body && request.method == "PATCH") addHeader("Content-Length: 0");

    Sink sink;
    sink.easy = e;
    sink.statusOnly = request.statusOnly;

    if (share->get()) curl_easy_setopt(e, CURLOPT_SHARE, share->get());
    std::unique_ptr<curl_slist, ListFree> connectTo;
    std::string caFile;
    {
        TestRouting& routing = testRouting();
        std::lock_guard lock(routing.mutex);
        if (routing.port != 0)
            connectTo.reset(curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(routing.port)).c_str()));
        caFile = routing.caFile;
    }
    if (connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo.get());
    if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs.load());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     request.totalTimeout ? static_cast<long>(request.totalTimeout->count()) : totalTimeoutMs.load());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &headerLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
    // An announced length over the bound ends the transfer before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));

    if (request.body) {
        // Any method may carry a body; curl sends it the way it sends a POST's.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);

    if (status >= 200) {
        // The status line arrived: a later failure only loses the body.
        response.transport = Transport::Ok;
        response.status = status;
        response.bodyComplete = code == CURLE_OK;
        if (response.bodyComplete) response.body = std::move(sink.body);
        return response;
    }
    long osErrno = 0;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
    const bool timedOut = code == CURLE_OPERATION_TIMEDOUT || osErrno == ETIMEDOUT;
    response.transport = timedOut ? Transport::Timeout : Transport::Offline;
    return response;
}

} // namespace reveri::api::http
