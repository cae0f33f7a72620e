// Figures for api_request: 2,000 sequential calls through the dispatcher next
// to the same requests made directly with libcurl on one reused connection,
// then 100 concurrent calls. Prints figures only; run it inside scripts/headless
// (it pairs against its own local server, so the vault holds a token).
#include "api/commands.h"
#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/thread_pool_executor.h"

#include <curl/curl.h>
#include <httplib.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace reveri;
using Clock = std::chrono::steady_clock;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* what, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("%-44s n=%-5zu median %8.1f us   p99 %8.1f us\n", what, samples.size(), median, p99);
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

size_t heapInUse() { return mallinfo2().uordblks; }

} // namespace

int main()
{
    const std::string body = R"({"data":{"id":1,"name":"Didi","items":[1,2,3]}})";
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Without it the answer's body waits for the client's delayed ACK (~40 ms) on a reused connection.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.Post("/api/v1/pairing/exchange", [](auto&, auto& res) {
        res.set_content(R"({"data":{"token":"bench-token"}})", "application/json");
    });
    server.Get("/api/v1/.*", [&](auto&, auto& res) { res.set_content(body, "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);

    NullApp app;
    hit::HitRegions regions;
    ThreadPoolExecutor pool(16);
    Dispatcher dispatcher(programCommands(), CommandContext{app, regions}, pool);
    auto call = [&](std::string_view name, const Json& args) {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Answer> answer;
        dispatcher.dispatch(name, args, [&](const Answer& a) {
            std::lock_guard lock(m);
            answer = a;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    };

    if (!call("set_api_url", {{"url", address}}).ok() ||
        !call("pair", {{"code", "BENCH"}, {"deviceName", "bench"}}).ok()) {
        std::fprintf(stderr, "could not pair with the local server (run inside scripts/headless)\n");
        server.stop();
        serving.join();
        return 1;
    }

    {
        std::vector<double> vaultOnly;
        for (int i = 0; i < 200; ++i) {
            auto t0 = Clock::now();
            (void)call("is_paired", Json::object());
            vaultOnly.push_back(us(Clock::now() - t0));
        }
        report("is_paired (the vault read alone)", vaultOnly);
        // What each read leaves on the heap: a companion reads the token on
        // every request for weeks, so this must stay near zero.
        constexpr int kReads = 2000;
        const size_t before = heapInUse();
        for (int i = 0; i < kReads; ++i) (void)call("is_paired", Json::object());
        const double kept = static_cast<double>(heapInUse()) - static_cast<double>(before);
        std::printf("heap kept per vault read: %.1f bytes (over %d reads)\n", kept / kReads, kReads);
    }

    constexpr int kSequential = 2000;
    const Json args = {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}};
    std::vector<double> bridged, direct;

    // Direct: one easy handle, one kept-alive connection, same headers.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    const std::string url = address + "/api/v1/me";
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);

    // Interleaved, so both see the same machine load.
    for (int i = 0; i < 50; ++i) {
        (void)call("api_request", args);
        curl_easy_perform(easy.get());
    }
    for (int i = 0; i < kSequential; ++i) {
        auto t0 = Clock::now();
        const Answer a = call("api_request", args);
        auto t1 = Clock::now();
        curl_easy_perform(easy.get());
        auto t2 = Clock::now();
        if (!a.ok()) {
            std::fprintf(stderr, "api_request failed: %s\n", a.error().c_str());
            break;
        }
        bridged.push_back(us(t1 - t0));
        direct.push_back(us(t2 - t1));
    }
    report("api_request through the dispatcher", bridged);
    report("libcurl directly, reused connection", direct);
    std::sort(bridged.begin(), bridged.end());
    std::sort(direct.begin(), direct.end());
    std::printf("overhead ratio (median): %.2fx   (p99): %.2fx\n", bridged[bridged.size() / 2] / direct[direct.size() / 2],
                bridged[bridged.size() * 99 / 100] / direct[direct.size() * 99 / 100]);

    // 100 concurrent calls.
    constexpr int kConcurrent = 100;
    std::mutex m;
    std::condition_variable cv;
    std::vector<double> latencies;
    int failures = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kConcurrent; ++i) {
        const auto issued = Clock::now();
        dispatcher.dispatch("api_request", args, [&, issued](const Answer& a) {
            std::lock_guard lock(m);
            latencies.push_back(us(Clock::now() - issued));
            failures += a.ok() ? 0 : 1;
            cv.notify_one();
        });
    }
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return latencies.size() == kConcurrent; });
    }
    const double wall = us(Clock::now() - start);
    report("100 concurrent api_request (16 workers)", latencies);
    std::printf("100 concurrent: all answered in %.1f ms, %d failed\n", wall / 1000.0, failures);

    (void)call("unpair", Json::object());
    server.stop();
    serving.join();
    return 0;
}
