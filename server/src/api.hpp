// HTTP interface of the account server.
#pragma once

#include "assistant.hpp"
#include "config.hpp"
#include "store.hpp"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace reveri {

// One structured line on standard error; callers never pass secrets.
void log_event(const std::string& level, const std::string& message, nlohmann::json fields = nlohmann::json::object());

struct HttpError {
    int status;
    std::string code;
    std::string message;
};

class Api {
public:
    // test_clock is set only when the server runs with --test-clock.
    Api(Config cfg, Store& store, const Clock& clock, OffsetClock* test_clock, std::string tmp_dir,
        std::unique_ptr<AssistantBackend> backend);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    void install(httplib::Server& server);
    void start_workers();
    void stop_workers();

    struct Ctx;
    using Fn = std::function<void(Ctx&)>;

private:
    void route(httplib::Server& s, const std::string& method, const std::string& pattern, bool auth, Fn fn);
    void handle(const httplib::Request& req, httplib::Response& res, bool auth, const Fn& fn);

    void enqueue_reply(std::int64_t message_id, bool wait);
    void wait_reply(std::int64_t message_id, std::unique_lock<std::mutex>& db_lock);
    void worker_loop();
    void process_reply(std::int64_t message_id);

    // handlers
    void pairing_exchange(Ctx&);
    void delete_device(Ctx&);
    void heartbeat(Ctx&);
    void me(Ctx&);
    void list_conversations(Ctx&);
    void create_conversation(Ctx&);
    void update_conversation(Ctx&);
    void delete_conversation(Ctx&);
    void list_messages(Ctx&);
    void post_message(Ctx&);
    void get_message(Ctx&);
    void retry_message(Ctx&);
    void speech(Ctx&);
    void list_folders(Ctx&);
    void create_folder(Ctx&);
    void update_folder(Ctx&);
    void delete_folder(Ctx&);
    void list_memories(Ctx&);
    void create_memory(Ctx&);
    void update_memory(Ctx&);
    void delete_memory(Ctx&);
    void pin_memory(Ctx&, bool pinned);
    void list_candidates(Ctx&);
    void confirm_candidate(Ctx&);
    void delete_candidate(Ctx&);
    void transcription(Ctx&);
    void needs(Ctx&);
    void feed(Ctx&);
    void play(Ctx&);
    void progress(Ctx&);
    void exclusive(Ctx&);
    void get_app_settings(Ctx&);
    void patch_app_settings(Ctx&);
    void list_friends(Ctx&);
    void friend_code(Ctx&);
    void add_friend(Ctx&);
    void remove_friend(Ctx&, bool block);
    void visit_friend(Ctx&);
    void visits(Ctx&);
    void test_clock(Ctx&);

    nlohmann::json app_settings_json(const Account& a);
    nlohmann::json friend_json(const std::string& link_uuid, std::int64_t other_id, Seconds now);
    nlohmann::json message_by_id(std::int64_t id);

    Config cfg_;
    Store& store_;
    const Clock& clock_;
    OffsetClock* test_clock_;
    std::string tmp_dir_;
    std::unique_ptr<AssistantBackend> backend_;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::int64_t> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;

    std::mutex done_mutex_;
    std::condition_variable done_cv_;
    std::multiset<std::int64_t> waiting_;
    std::set<std::int64_t> done_;
};

}  // namespace reveri
