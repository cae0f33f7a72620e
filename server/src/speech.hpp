// Running outside programs (speech synthesis, transcription) with argument
// vectors only: no shell ever sees user text.
#pragma once

#include <string>
#include <vector>

namespace reveri {

struct ProcessResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;
    std::string out;
};

// Runs argv[0] (looked up in PATH) with `input` on its standard input and
// collects its standard output; standard error is discarded.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, int timeout_seconds);

struct SpeechResult {
    bool ok = false;
    std::string mp3;
};

// French speech as MP3: espeak-ng makes a WAV file, lame encodes it.
SpeechResult synthesize_speech(const std::string& espeak, const std::string& lame, const std::string& voice,
                               const std::string& text, const std::string& tmp_dir);

// A private temporary file holding `bytes`; removed when the object goes away.
class TempFile {
public:
    TempFile(const std::string& dir, const std::string& suffix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    bool write(const std::string& bytes);

private:
    std::string path_;
};

}  // namespace reveri
