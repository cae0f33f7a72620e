/*
 * Starts child processes on chosen cores and reads from /proc what they cost. spawn forks and
 * executes a command with its affinity, file limit and descriptors set; capture adds a pipe and
 * waits for the end. Server runs a long-lived process and learns its port from its log, which a
 * thread goes on reading; PostgresCluster drives the PostgreSQL tools through capture.
 * raise_file_limit keeps the limit from before its first call, and spawn gives that one to the
 * children. Both classes can be stopped more than once, as their destructors stop them too.
 */
#include "processes.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace bench {

namespace {

bool child_limit_set = false;
rlimit child_limit{};

const char* kPostgresBin = "/usr/lib/postgresql/15/bin";

// Binding to port 0 lets the kernel choose an unused port, and getsockname tells which. The socket
// is closed so that the port can be bound by the server it is meant for. Returns 0 if either step
// fails.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Fields 3 and on of /proc/PID/stat (after the command's name), or nothing.
std::vector<std::string> stat_fields(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return {};
    // The last ')' is sought because the command's name may contain spaces and parentheses itself.
    // "42 (a) b) S 1" gives "S" as field 0 and the parent's pid, 1, as field 1.
    auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    std::string f;
    while (rest >> f) fields.push_back(f);
    return fields;
}

double ticks_to_seconds(const std::vector<std::string>& f) {
    // utime and stime are fields 14 and 15 of the line: 11 and 12 after the name.
    if (f.size() < 13) return 0;
    // The kernel counts in clock ticks: with 100 a second, 250 of user and 50 of system time make
    // 3 s.
    return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// Reads the affinity mask rather than the machine's number of cores, so a restriction put on this
// process is respected. Ascending; empty if the mask can't be read.
CpuSet allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CpuSet cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

// Expects ascending numbers. For {0,1,2,3,8}, j runs from 0 to 3 and gives "0-3"; i then goes to
// 4, where the run is 8 alone, and the result is "0-3,8".
std::string cpu_list(const CpuSet& cpus) {
    std::string out;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!out.empty()) out += ',';
        out += std::to_string(cpus[i]);
        if (j > i) out += '-' + std::to_string(cpus[j]);
        i = j + 1;
    }
    return out;
}

// An empty set changes nothing and counts as success. The mask applies to the calling thread and
// is inherited by threads and children created afterwards, so pin before starting them.
bool pin_self(const CpuSet& cpus) {
    if (cpus.empty()) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

void raise_file_limit(unsigned long wanted) {
    rlimit now{};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0) return;
    // Only the first call saves the limit; a second one would otherwise record the raised value as
    // the original.
    if (!child_limit_set) {
        child_limit = now;
        child_limit_set = true;
    }
    rlimit raised = now;
    if (raised.rlim_max < wanted) raised.rlim_max = wanted;  // allowed to root only
    raised.rlim_cur = std::max<rlim_t>(raised.rlim_cur, std::min<rlim_t>(wanted, raised.rlim_max));
    // Raising the hard limit fails without the privilege, and then nothing is changed; the second
    // try goes as far as the old hard limit. With 1024 soft, 4096 hard and 65536 wanted, root gets
    // 65536 and others 4096. The soft limit is never lowered.
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised.rlim_max = now.rlim_max;
        raised.rlim_cur = std::max<rlim_t>(now.rlim_cur, std::min<rlim_t>(wanted, now.rlim_max));
        setrlimit(RLIMIT_NOFILE, &raised);
    }
}

unsigned long file_limit() {
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
}

// Returns the child's pid, which the caller must wait for, or -1 if the fork failed. A command
// that can't be executed still gives a pid and shows up as exit status 127.
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<std::string> copy = argv;
    std::vector<char*> av;
    for (auto& a : copy) av.push_back(a.data());
    // execvp finds the end of the arguments by this null pointer.
    av.push_back(nullptr);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : options.cpus) CPU_SET(c, &set);
    bool pin = !options.cpus.empty();
    bool limit = child_limit_set;
    rlimit lim = child_limit;
    pid_t pid = fork();
    if (pid == 0) {
        if (pin) sched_setaffinity(0, sizeof set, &set);
        if (limit) setrlimit(RLIMIT_NOFILE, &lim);
        // dup2 gives a copy without close-on-exec, so pipe ends opened with O_CLOEXEC reach the
        // command only as its descriptor 1 or 2.
        if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
        if (options.stderr_fd >= 0) dup2(options.stderr_fd, 2);
        execvp(av[0], av.data());
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copy of
        // the parent's buffers.
        _exit(127);
    }
    return pid;
}

std::string capture(const std::vector<std::string>& argv, const SpawnOptions& options, int* status) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return {};
    SpawnOptions o = options;
    o.stdout_fd = p[1];
    pid_t pid = spawn(argv, o);
    // The parent's own write end must go, or the read below would never see the end of the stream.
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int st = -1;
    // Waits only after reading to the end; the other way round, a child with more output than the
    // pipe holds would block for ever. The status is the raw one of waitpid: 0 is a clean exit,
    // and -1 stays if the fork failed.
    if (pid > 0) waitpid(pid, &st, 0);
    if (status) *status = st;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

double cpu_seconds(pid_t pid) { return ticks_to_seconds(stat_fields("/proc/" + std::to_string(pid) + "/stat")); }

// Values that are not found keep their zeros, as for a process that has gone.
Memory memory_of(pid_t pid) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") in >> m.rss_kib;
        else if (key == "VmHWM:") in >> m.peak_kib;
        else if (key == "Threads:") in >> m.threads;
        in.ignore(1 << 20, '\n');
    }
    return m;
}

// Blocks until the server logs its address or its stderr ends. After a false return stop() still
// clears up whatever was started.
bool Server::start(const std::vector<std::string>& argv, const CpuSet& cpus) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    SpawnOptions o;
    o.cpus = cpus;
    o.stderr_fd = err[1];
    pid_ = spawn(argv, o);
    close(err[1]);
    if (pid_ <= 0) {
        close(err[0]);
        return false;
    }
    std::string seen;
    while (port_ == 0) {
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        auto at = seen.find("listening on http://127.0.0.1:");
        // The text sought has 30 characters, so the port starts there. Waiting for the newline
        // keeps a port cut by a read, such as "80" of "8080", from being taken as whole.
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) port_ = std::stoi(seen.substr(at + 30));
    }
    errfd_ = err[0];
    // Started even when no port was found, so that stop() can treat both cases alike. errfd_ has
    // to be set before, as the thread reads it.
    drain_ = std::thread([this] { drain(); });
    if (port_ == 0) std::cerr << seen;
    return port_ != 0;
}

// Runs on its own thread until the pipe closes. `pending` keeps an unfinished line for the next
// read.
void Server::drain() {
    std::string pending;
    char buf[65536];
    ssize_t n;
    while ((n = read(errfd_, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        std::size_t start = 0, end;
        while ((end = pending.find('\n', start)) != std::string::npos) {
            std::string_view line(pending.data() + start, end - start);
            // A plain text search spares parsing the lines that aren't errors.
            if (line.find("\"level\":\"error\"") != std::string_view::npos) {
                // Parses without exceptions; a line that isn't a JSON object is counted under its
                // raw text.
                auto j = nlohmann::json::parse(line, nullptr, false);
                std::string what = j.is_object() ? j.value("msg", "") : std::string(line);
                if (j.is_object() && j.contains("error") && j["error"].is_string()) what += ": " + j["error"].get<std::string>();
                std::lock_guard l(mutex_);
                ++errors_[what.substr(0, 160)];
            }
            start = end + 1;
        }
        pending.erase(0, start);
    }
}

std::map<std::string, int> Server::errors() {
    std::lock_guard l(mutex_);
    return errors_;
}

bool Server::running(std::string* how) {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means still running. The call that sees the end also reaps the process, so
    // only that one fills `how`.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // Forgotten at once, because the system may give the pid to another process, which stop()
    // would then signal.
    pid_ = -1;
    if (how)
        *how = WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    return false;
}

void Server::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The order matters: the server's end closes the pipe, which ends drain's read, and only after
    // the join is the descriptor free to be closed.
    if (drain_.joinable()) drain_.join();
    if (errfd_ >= 0) close(errfd_);
    errfd_ = -1;
    port_ = 0;
}

std::vector<std::string> PostgresCluster::as_owner(std::vector<std::string> argv) const {
    // The server refuses to run as root.
    if (geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    return argv;
}

std::string PostgresCluster::start(const CpuSet& cpus, int max_connections) {
    if (access((std::string(kPostgresBin) + "/initdb").c_str(), X_OK) != 0) {
        std::cerr << "PostgreSQL is not installed (no " << kPostgresBin << "/initdb)\n";
        return {};
    }
    char tmpl[] = "/tmp/reveri-bench-pg-XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    dir_ = tmpl;
    if (geteuid() == 0) {
        passwd* pw = getpwnam("postgres");
        // mkdtemp makes the directory for root alone; the postgres user, who runs initdb, must be
        // able to write in it.
        if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            std::cerr << "no postgres user to run the cluster\n";
            return {};
        }
    }
    SpawnOptions o;
    o.cpus = cpus;
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    o.stderr_fd = devnull;
    int status = 0;
    capture(as_owner({std::string(kPostgresBin) + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "-A", "trust", "-E",
                      "UTF8", "--no-locale"}),
            o, &status);
    if (status != 0) {
        close(devnull);
        std::cerr << "initdb failed\n";
        return {};
    }
    int port = free_port();
    // -k puts the Unix socket in the private directory instead of the system's, which may be
    // missing or not writable.
    std::string settings = "-p " + std::to_string(port) + " -k " + dir_ + " -c listen_addresses=127.0.0.1";
    if (max_connections > 0) settings += " -c max_connections=" + std::to_string(max_connections);
    // -w waits up to 60 s until connections are accepted. -l matters to capture as well: without
    // it the server left running would hold the output pipe open, and the read would not end.
    capture(as_owner({std::string(kPostgresBin) + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "60",
                      "-o", settings, "start"}),
            o, &status);
    close(devnull);
    if (status != 0) {
        std::cerr << "PostgreSQL did not start (log: " << dir_ << "/log)\n";
        return {};
    }
    // Set only once the server is up; stop() takes a non-empty URL as the sign that there is a
    // server to shut down.
    url_ = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
    return url_;
}

void PostgresCluster::stop() {
    if (dir_.empty()) return;
    if (!url_.empty()) {
        int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        SpawnOptions o;
        o.stderr_fd = devnull;
        // "fast" ends open sessions instead of waiting for the clients to leave. The data
        // directory is removed only after this has returned.
        capture(as_owner({std::string(kPostgresBin) + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"}), o);
        close(devnull);
    }
    std::error_code ec;
    // The error code keeps a failed removal from throwing, which matters as the destructor calls
    // this.
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
    url_.clear();
}

double PostgresCluster::cpu_seconds() const {
    std::ifstream pidfile(dir_ + "/data/postmaster.pid");
    std::string first;
    // The first line of postmaster.pid is the postmaster's pid; without the file the result is 0.
    if (!std::getline(pidfile, first)) return 0;
    const std::string postmaster = first;
    double total = bench::cpu_seconds(std::stoi(postmaster));
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return total;
    while (dirent* e = readdir(proc.get())) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        auto f = stat_fields(std::string("/proc/") + e->d_name + "/stat");
        // Field 1 after the name is the parent's pid: backends are direct children of the
        // postmaster, so one level is enough. A process that ends during the scan gives no fields
        // and is passed over.
        if (f.size() > 1 && f[1] == postmaster) total += ticks_to_seconds(f);
    }
    return total;
}

std::string PostgresCluster::setting(const std::string& name) const {
    if (url_.empty()) return {};
    // -At prints the bare value, without a header or alignment.
    return capture({std::string(kPostgresBin) + "/psql", "-At", "-d", url_, "-c", "SHOW " + name});
}

}  // namespace bench
