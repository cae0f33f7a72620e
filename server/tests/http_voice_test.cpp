// Transcription through the configured command: the reveri-transcribe wrapper
// (ffmpeg conversion, then the recogniser) with a stand-in recogniser that
// reports what it was given, and a stand-in engine for success, failure and
// time-out.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace reveri::test;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const char* kNotUnderstood = "Je n’ai pas réussi à comprendre l’enregistrement. Réessaie ou écris ton message.";

// A file that cannot be opened gives an empty string, not an error, so callers that need content
// must check for it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is closed at the end of its statement, so the script is fully written
// before it is made executable and run.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// Standard base64 with padding: three bytes make 24 bits, read as four groups of six. "abc" is
// 0x616263 and becomes YWJj. The casts to unsigned char keep bytes above 127 from being
// sign-extended into the other groups.
std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Stops while fewer than three bytes remain, leaving i on the first of them. With four bytes,
    // i ends at 3 and the one-byte case below applies.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
    }
    // One byte left fills two symbols: "a" gives YQ==.
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left fill three symbols: "ab" gives YWI=.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A scratch folder with a copy of the wrapper and, beside it, a stand-in
// whisper-cli that prints the properties of the file it was asked to read.
struct WrapperFixture {
    // Owned by the fixture: created by the constructor and deleted with all its content by the
    // destructor.
    fs::path dir;
    fs::path wrapper;
    fs::path model;

    WrapperFixture() {
        char tmpl[] = "/tmp/reveri-transcribe-test-XXXXXX";
        // mkdtemp writes the final name over the X's, so tmpl has to be a writable array and not a
        // pointer to a literal.
        dir = mkdtemp(tmpl);
        wrapper = dir / "reveri-transcribe";
        fs::copy_file(REVERI_TRANSCRIBE_WRAPPER, wrapper);
        model = dir / "ggml-base.bin";
        std::ofstream(model) << "stand-in model";
        // The script saves its arguments before the loop shifts them away, and takes the word
        // after -f as the input. It notes that path in last-input, then prints ffprobe's
        // properties on one line, followed by a bar and the saved arguments. The tests get all
        // this back as the transcript.
        write_script(dir / "whisper-cli",
                     "args=\"$*\"\n"
                     "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && file=$2; shift; done\n"
                     "echo \"$file\" > \"$(dirname \"$0\")/last-input\"\n"
                     "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=format_name "
                     "-of default=noprint_wrappers=1 \"$file\" | tr '\\n' ' '\n"
                     "echo \"| $args\"\n");
    }
    ~WrapperFixture() {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A recording made by ffmpeg from a one-second tone.
    std::string recording(const std::string& name, const std::string& codec_args) const {
        // The extension of name decides the container, which is how the same libopus arguments
        // give both a WebM and an Ogg file.
        const fs::path out = dir / name;
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
                                    "-i sine=frequency=440:duration=1:sample_rate=48000 -ac 2 " +
                                    codec_args + " '" + out.string() + "'";
        // An empty result means that ffmpeg failed; the caller asserts on it.
        if (std::system(command.c_str()) != 0) return {};
        return read_file(out);
    }
};

// A zombie counts as gone: it has ended and only waits for its parent to collect it, which may
// come later.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or parentheses, so the
    // search starts from the end. In "123 (sleep) Z" the last parenthesis is at 10 and the state
    // letter at 12.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(Transcriber, WrapperHandsTheRecogniser16kHzMonoPcmWhateverTheUpload) {
    WrapperFixture f;
    ServerProcess s(json{{"transcription", {{"command", {f.wrapper.string(), f.model.string(), "{file}"}}}}});
    const std::string token = s.pair();
    struct Case {
        const char* name;
        const char* file;
        const char* codec_args;
        const char* mime;
    };
    const Case cases[] = {
        {"WebM/Opus", "tone.webm", "-c:a libopus", "audio/webm;codecs=opus"},
        {"Ogg/Opus", "tone.ogg", "-c:a libopus", "audio/ogg;codecs=opus"},
        {"WAV 48 kHz stereo", "tone.wav", "-c:a pcm_s16le", "audio/wav"},
        {"MP4/AAC", "tone.m4a", "-c:a aac", "audio/mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string audio = f.recording(c.file, c.codec_args);
        ASSERT_FALSE(audio.empty()) << "ffmpeg could not make the recording";
        Resp r = s.call("POST", "/api/v1/transcriptions", {{"audio", base64(audio)}, {"mime", c.mime}}, token);
        ASSERT_EQ(r.status, 200) << r.raw;
        const std::string text = r.body["data"]["text"];
        // These values were measured on the file the recogniser was given, not on the upload,
        // which is 48 kHz stereo in every case.
        EXPECT_NE(text.find("codec_name=pcm_s16le"), std::string::npos) << text;
        EXPECT_NE(text.find("sample_rate=16000"), std::string::npos) << text;
        EXPECT_NE(text.find("channels=1"), std::string::npos) << text;
        EXPECT_NE(text.find("format_name=wav"), std::string::npos) << text;
        EXPECT_NE(text.find("| -m " + f.model.string() + " -l fr -nt -np -f "), std::string::npos) << text;
        // The converted copy does not outlive the request.
        const std::string converted = read_file(f.dir / "last-input");
        EXPECT_FALSE(fs::exists(converted.substr(0, converted.find('\n')))) << converted;
    }
}

TEST(Transcriber, FailuresAnswerTheNotUnderstoodText) {
    WrapperFixture f;
    write_script(f.dir / "failing-engine", "exit 3\n");
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string audio;
    };
    // AAAA is valid base64, so the first two cases get past decoding and fail at the engine. The
    // last one is also well encoded, but its bytes are plain text that ffmpeg cannot convert.
    const Case cases[] = {
        {"engine exits non-zero", {(f.dir / "failing-engine").string(), "{file}"}, "AAAA"},
        {"engine missing", {(f.dir / "no-such-engine").string(), "{file}"}, "AAAA"},
        {"recording ffmpeg cannot read", {f.wrapper.string(), f.model.string(), "{file}"},
         base64("ceci n'est pas un enregistrement")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The command is part of the server's configuration, so each case starts its own server
        // and pairs with it.
        ServerProcess s(json{{"transcription", {{"command", c.command}}}});
        Resp r = s.call("POST", "/api/v1/transcriptions", {{"audio", c.audio}, {"mime", "audio/webm"}}, s.pair());
        EXPECT_EQ(r.status, 502) << r.raw;
        EXPECT_EQ(r.body["error"]["code"], "TRANSCRIPTION_FAILED");
        EXPECT_EQ(r.body["error"]["message"], kNotUnderstood);
    }
}

// A recording with nothing said is no failure: the answer is an empty text, which the companion
// reads as "nothing heard". The stand-in engine prints the uploaded file as its transcript.
TEST(Transcriber, SilenceIsAnEmptyText) {
    WrapperFixture f;
    ServerProcess s(json{{"transcription", {{"command", {"/bin/cat", "{file}"}}}}});
    const std::string token = s.pair();
    struct Case {
        const char* printed;
        const char* text;
    };
    // Marks in brackets, parentheses or asterisks are dropped when they stand alone or before the
    // speech, and a lone full stop counts as nothing said. The last case shows that parentheses
    // inside a sentence stay.
    const Case cases[] = {
        {"[BLANK_AUDIO]\n", ""},
        {" [ Silence ]\n", ""},
        {"(silence)\n", ""},
        {"[BLANK_AUDIO]\n (Musique)\n .\n", ""},
        {"*rires*", ""},
        {"[BLANK_AUDIO] Bonjour Didi.\n", "Bonjour Didi."},
        {"(silence) J’ai fini (enfin) !\n", "J’ai fini (enfin) !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // With cat as the engine nothing converts the upload, so any text can be sent as the audio
        // and comes back as the raw transcript.
        Resp r = s.call("POST", "/api/v1/transcriptions", {{"audio", base64(c.printed)}, {"mime", "audio/webm"}}, token);
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["data"]["text"], c.text);
    }

    // Printing nothing with exit status 0 is a success, unlike the non-zero exit of the failing
    // engine above.
    write_script(f.dir / "silent-engine", "exit 0\n");
    ServerProcess quiet(json{{"transcription", {{"command", {(f.dir / "silent-engine").string(), "{file}"}}}}});
    Resp r = quiet.call("POST", "/api/v1/transcriptions", {{"audio", "AAAA"}, {"mime", "audio/webm"}}, quiet.pair());
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["data"]["text"], "");
}

TEST(Transcriber, TimeOutEndsTheWholeJob) {
    WrapperFixture f;
    const fs::path pid_file = f.dir / "worker.pid";
    // A wrapper whose worker (as ffmpeg or whisper-cli would be) outlives it unless its group is ended.
    write_script(f.dir / "slow-engine", "sleep 60 &\necho $! > '" + pid_file.string() + "'\nwait\n");
    ServerProcess s(json{{"transcription", {{"command", {(f.dir / "slow-engine").string(), "{file}"}},
                                            {"timeout_seconds", 1}}}});
    const std::string token = s.pair();
    const auto started = std::chrono::steady_clock::now();
    Resp r = s.call("POST", "/api/v1/transcriptions", {{"audio", "AAAA"}, {"mime", "audio/webm"}}, token);
    EXPECT_EQ(r.status, 502) << r.raw;
    EXPECT_EQ(r.body["error"]["message"], kNotUnderstood);
    // The limit lies well between the one-second time-out and the 60-second sleep: a server that
    // waited for the worker would go past it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // The script writes the pid before it waits, so the file is there once the time-out has
    // struck.
    const pid_t worker = std::stoi(read_file(pid_file));
    // The worker is no child of this test and cannot be waited for, so its state is polled. Ten
    // seconds are too few for the sleep to end by itself and pass for a killed worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process_gone(worker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(process_gone(worker)) << "the worker still runs after the time-out";
}
