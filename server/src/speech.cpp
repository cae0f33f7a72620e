/*
 * Runs an outside program with its input and output on pipes and a deadline, and chains two such
 * runs to turn text into MP3. run_process() spawns the child, moves bytes both ways in one poll
 * loop until the output ends or time runs out, then reaps it. synthesize_speech() passes the sound
 * from the first program to the second through a TempFile. Small owner types release descriptors,
 * spawn settings and files on each early return.
 */
#include "speech.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace reveri {

namespace {

// Owns one descriptor, with -1 for none, so reset() may be called again at no cost. Copying is
// forbidden: a second close of the same number could hit a descriptor opened since.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() { posix_spawnattr_init(&attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

// `started` stays false when argv is empty or when a pipe or the spawn fails. After a time-out,
// `out` keeps what had arrived by then, so callers must look at the flags before using it.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, int timeout_seconds) {
    ProcessResult r;
    if (argv.empty()) return r;
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps these ends out of the child, whose dup2 copies on 0 and 1 do not carry
    // the flag. An inherited in_w would hold the child's own input open, and it would never see
    // the end of it.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return r;
    Fd in_r(in_pipe[0]), in_w(in_pipe[1]);
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return r;
    Fd out_r(out_pipe[0]), out_w(out_pipe[1]);

    FileActions actions;
    posix_spawn_file_actions_adddup2(&actions.fa, in_r.fd, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, out_w.fd, 1);
    posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);

    // Its own process group: a time-out ends the whole job, not just a wrapper
    // script whose decoder or recogniser would go on working for nobody.
    SpawnAttributes attributes;
    posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes.attr, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions.fa, &attributes.attr, args.data(), environ) != 0) return r;
    r.started = true;
    // The child has its copies now. Were out_w still open here, out_r would never report end of
    // file and the loop would last until the deadline.
    in_r.reset();
    out_w.reset();

    // Feed the input and drain the output together so neither side blocks.
    fcntl(in_w.fd, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) in_w.reset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    char buf[65536];
    while (out_r.fd >= 0) {
        // Worked out again on each turn, so a program that keeps producing output cannot push its
        // deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            // The negative number addresses the group, whose id is the child's pid because it was
            // spawned with group 0.
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {in_w.fd, POLLOUT, 0}};
        // The input end sits second so that it can be dropped from the count once closed, while
        // the output stays at index 0.
        int n = poll(fds, in_w.fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in_w.fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(in_w.fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // The child no longer takes input. Its output may still matter, so only this end is
            // closed and draining goes on.
            if (w < 0 && errno != EAGAIN) in_w.reset();
            if (written >= input.size()) in_w.reset();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = ::read(out_r.fd, buf, sizeof buf);
            if (got > 0) r.out.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EAGAIN) out_r.reset();
        }
    }
    in_w.reset();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, as after the time-out, has no exit code and gives -1.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// mkstemps() wants the six X right before the suffix and overwrites them in place, hence the
// writable copy and the suffix length, 4 for ".wav". On failure path_ stays empty, which ok()
// reports and the destructor skips.
TempFile::TempFile(const std::string& dir, const std::string& suffix) {
    std::string tmpl = dir + "/reveri-XXXXXX" + suffix;
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return;
    ::close(fd);
    path_ = buf.data();
}

TempFile::~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

bool TempFile::write(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

SpeechResult synthesize_speech(const std::string& espeak, const std::string& lame, const std::string& voice,
                               const std::string& text, const std::string& tmp_dir) {
    SpeechResult r;
    TempFile wav(tmp_dir, ".wav");
    if (!wav.ok()) return r;
    // The text goes through standard input, never the command line.
    auto e = run_process({espeak, "-v", voice, "-s", "165", "-w", wav.path(), "--stdin"}, text, 60);
    if (!e.started || e.exit_code != 0) return r;
    // "-" sends the MP3 to standard output, where run_process() collects it. The WAV file must
    // last until this run ends.
    auto l = run_process({lame, "--quiet", "-b", "64", wav.path(), "-"}, "", 60);
    if (!l.started || l.exit_code != 0 || l.out.empty()) return r;
    r.ok = true;
    r.mp3 = std::move(l.out);
    return r;
}

}  // namespace reveri
