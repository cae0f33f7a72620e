// reveri-server: the reference account server of Reveri Desktop.
#include "api.hpp"
#include "cli.hpp"
#include "config.hpp"
#include "openai_backend.hpp"
#include "store.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

using namespace reveri;
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME. With neither, the
// folder is relative to the working directory, so starting from another place means another data
// folder.
std::string default_data_dir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/reveri-server";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/reveri-server";
    return "reveri-data";
}

// The server waits for a database that is down, starting or locked, and says so; a
// command gives up at once.
std::unique_ptr<Store> open_store(const std::string& database, bool wait) {
    // The wait grows 1, 2, 4 and then stays at 5 seconds, since 4 doubled is cut to 5. There is no
    // limit on the number of tries.
    auto delay = std::chrono::seconds(1);
    for (;;) {
        try {
            return std::make_unique<Store>(database);
        } catch (const DbError& e) {
            // DbFault::other marks a fault that waiting is not expected to cure, so even the
            // server rethrows it, and main prints it and ends with 1.
            if (!wait || e.fault == DbFault::other) throw;
            std::cerr << "reveri-server : base de données indisponible (" << e.what() << "), nouvel essai dans "
                      << delay.count() << " s" << std::endl;
            std::this_thread::sleep_for(delay);
            delay = std::min(delay * 2, std::chrono::seconds(5));
        }
    }
}

// Makes the folder and its parents, then replaces its mode with owner-only access. This applies to
// a folder that already exists too, so group or other access an operator had given it is taken
// away at each start.
bool prepare_dir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return fs::is_directory(dir);
}

// Runs the server until a signal or its own end. The configuration is taken by value because the
// command line overrides parts of it here. Returns 2 when the setup is wrong, 1 when the port
// cannot be taken and 0 after a clean stop.
int serve(const Options& o, Config cfg, Store& store, const std::string& data_dir) {
    if (o.listen) cfg.listen = *o.listen;
    if (o.tls_cert) {
        // Certificate and key are replaced as a pair, so a certificate from the command line is
        // never joined to the key of the configuration file.
        cfg.tls_cert = o.tls_cert;
        cfg.tls_key = o.tls_key;
    }
    auto hp = parse_listen(cfg.listen);
    if (!hp) {
        std::cerr << "reveri-server : adresse d’écoute invalide : " << cfg.listen << "\n";
        return 2;
    }

    // Signals are taken by one thread so that the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the threads below are started: a new thread inherits this mask, and one
    // that left SIGTERM unblocked could take it with the default action, ending the process
    // without the clean stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Each connection holds a descriptor: the usual soft limit of 1,024 is below what
    // thousands of kept-alive connections need, and the hard limit is ours to take.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    bool tls = cfg.tls_cert && cfg.tls_key;
    http::Options options;
    options.host = hp->host;
    options.port = hp->port;
    if (tls) {
        options.tls_cert = cfg.tls_cert;
        options.tls_key = cfg.tls_key;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Without a configured value, half the cores are used, within 1 to 4: 1 core gives 0, raised
    // to 1; 6 cores give 3; 16 give 8, cut to 4.
    options.io_threads = cfg.http_io_threads > 0 ? cfg.http_io_threads : std::clamp(cores / 2, 1, 4);
    options.pool_threads = cfg.http_threads;
    options.pool_queue = cfg.http_queue;
    options.limits.idle = std::chrono::seconds(cfg.http_idle_seconds);
    options.limits.header = std::chrono::seconds(cfg.http_header_seconds);
    options.limits.body = std::chrono::seconds(cfg.http_body_seconds);
    http::Server server(options);

    SystemClock system_clock;
    OffsetClock test_clock;
    // The cast gives both arms a common type: the two clock classes are siblings, and the
    // conditional would not compile without it.
    const Clock& clock = o.test_clock ? static_cast<const Clock&>(test_clock) : system_clock;
    std::unique_ptr<AssistantBackend> backend;
    // Any other value than "openai" selects the rule-based assistant, which is given no service
    // configuration.
    if (cfg.assistant == "openai") backend = std::make_unique<OpenAIAssistant>(cfg.openai, cfg.moderation);
    else backend = std::make_unique<RuleAssistant>();

    std::string tmp = data_dir + "/tmp";
    if (!prepare_dir(tmp)) {
        std::cerr << "reveri-server : dossier temporaire impossible à créer : " << tmp << "\n";
        return 2;
    }
    Api api(cfg, store, clock, o.test_clock ? &test_clock : nullptr, tmp, std::move(backend));
    api.install(server);

    // The certificate is read before the port is taken, so an unreadable one ends the start
    // without ever listening.
    if (tls && !server.load_tls()) {
        std::cerr << "reveri-server : certificat ou clé TLS illisible\n";
        return 2;
    }
    auto port = server.bind();
    if (!port) {
        std::cerr << "reveri-server : impossible d’écouter sur " << cfg.listen << "\n";
        return 1;
    }
    // Workers start only once the port is held. The early returns above therefore have no workers
    // to stop.
    api.start_workers();

    // sigwait takes the signals blocked above, and an ordinary thread may then call stop, which a
    // signal handler could not safely do. The lambda refers to locals of this function, so the
    // thread must be joined before returning.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    log_event("info", "server started",
              {{"assistant", cfg.assistant}, {"tls", tls}, {"test_clock", o.test_clock}, {"data", data_dir}});
    std::cerr << "listening on " << (tls ? "https" : "http") << "://" << hp->host << ":" << *port << std::endl;
    server.run();
    api.stop_workers();
    // Wake the signal thread if the server ended on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // If the server ended by itself, the waiter takes the SIGTERM just sent and calls stop on a
    // server whose run has already returned, so stop must accept that. Leaving the thread unjoined
    // would terminate the process in its destructor.
    waiter.join();
    log_event("info", "server stopped");
    return 0;
}

}  // namespace

// Exit codes: 2 for a bad command line, configuration or folder, 1 for a failure while working, 0
// for success. Results go to stdout and errors to stderr, so a script can capture a pairing code
// alone.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage();
        return 0;
    }
    ParseResult parsed = parse_args(args);
    if (!parsed.options) {
        std::cerr << "reveri-server : " << parsed.error << "\n" << usage();
        return 2;
    }
    const Options& o = *parsed.options;
    ConfigResult cfg = load_config(o.config_file);
    if (!cfg.config) {
        std::cerr << "reveri-server : " << cfg.error << "\n";
        return 2;
    }
    std::string data_dir = o.data_dir.value_or(default_data_dir());
    if (!prepare_dir(data_dir)) {
        std::cerr << "reveri-server : dossier de données impossible à créer : " << data_dir << "\n";
        return 2;
    }
    try {
        // The command line wins over the configuration file; SQLite in the data folder by default.
        std::string database = o.database.value_or(cfg.config->database.value_or(data_dir + "/reveri.db"));
        const Config& c = *cfg.config;
        DatabaseLimits limits{c.database_connections, std::chrono::milliseconds(c.database_timeout_ms),
                              std::chrono::seconds(c.database_connect_timeout_seconds)};
        // The schema's migrations may take long on a large database: no statement limit for them.
        DatabaseLimits migrating = limits;
        migrating.statement = std::chrono::milliseconds(0);
        // The order matters: the unlimited settings must be in force while the store is opened,
        // and the normal ones must be back before any command or request runs.
        set_database_limits(migrating);
        std::unique_ptr<Store> opened = open_store(database, o.command == "serve");
        set_database_limits(limits);
        Store& store = *opened;
        Seconds now = SystemClock{}.now();
        if (o.command == "serve") return serve(o, *cfg.config, store, data_dir);

        if (o.command == "pair-code") {
            Account a = store.ensure_account(o.account, cfg.config->companion_name, now);
            std::cout << store.create_pairing_code(a.id, now, 600) << std::endl;
            return 0;
        }
        // Comes before the account lookup because this command names a device and needs no
        // account.
        if (o.command == "revoke-device") {
            if (!store.revoke_device(o.device, now)) {
                std::cerr << "reveri-server : appareil inconnu ou déjà retiré\n";
                return 1;
            }
            std::cout << "appareil retiré\n";
            return 0;
        }
        // Of the commands left, only "account" goes through ensure_account. The others look the
        // name up and end with 1 when it is unknown.
        auto account = o.command == "account" ? store.ensure_account(o.account, cfg.config->companion_name, now)
                                              : store.account_by_name(o.account);
        if (!account) {
            std::cerr << "reveri-server : compte inconnu : " << o.account << "\n";
            return 1;
        }
        if (o.command == "devices") {
            for (const auto& d : store.devices(account->id))
                std::cout << d.uuid << "\t" << d.name << "\t" << (d.revoked_at ? "retiré" : "actif") << "\n";
            return 0;
        }
        // account
        auto& db = store.db();
        // Each option touches its own column; one that was not given leaves the stored value
        // alone.
        if (o.companion) db.prepare("UPDATE accounts SET companion_name = ? WHERE id = ?").bind(*o.companion, account->id).run();
        if (o.level) db.prepare("UPDATE accounts SET settings_level = ? WHERE id = ?").bind(*o.level, account->id).run();
        // A grant that conflicts with a stored row is skipped, so the command can be repeated.
        for (const auto& g : o.grant)
            db.prepare("INSERT INTO exclusive_grants(account_id, appearance, label) VALUES(?, ?, 'Compagnon') "
                       "ON CONFLICT DO NOTHING")
                .bind(account->id, g)
                .run();
        // Read again because the earlier copy still holds the values from before the updates.
        auto a = store.account_by_id(account->id);
        std::cout << a->name << "\t" << a->companion_name << "\t" << a->settings_level << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "reveri-server : " << e.what() << "\n";
        return 1;
    }
}
