#include "transcript.hpp"

#include "assistant.hpp"
#include "util.hpp"

#include <algorithm>
#include <array>

namespace reveri {

namespace {

// Sounds a transcriber may name between parentheses or asterisks instead of words.
bool names_a_sound(std::string_view inner) {
    static const std::array<std::string_view, 14> sounds = {
        "silence", "blank audio", "musique", "music", "bruit", "bruits", "rires", "rire",
        "applaudissements", "pause", "inaudible", "sound", "noise", "toux"};
    // Folding splits "BLANK_AUDIO" into "blank audio".
    std::string folded = normalize_text(inner);
    return std::find(sounds.begin(), sounds.end(), folded) != sounds.end();
}

}  // namespace

std::string spoken_text(std::string_view output) {
    std::string out;
    std::size_t i = 0;
    while (i < output.size()) {
        char open = output[i];
        char close = open == '[' ? ']' : open == '(' ? ')' : open == '*' ? '*' : '\0';
        std::size_t end = close ? output.find(close, i + 1) : std::string_view::npos;
        // Square brackets hold only annotations; parentheses and asterisks also hold words.
        if (end != std::string_view::npos &&
            (open == '[' || names_a_sound(output.substr(i + 1, end - i - 1)))) {
            i = end + 1;
            while (i < output.size() && (output[i] == ' ' || output[i] == '\t')) ++i;
            continue;
        }
        out.push_back(output[i++]);
    }
    // Punctuation left alone is no more speech than the marks were.
    if (normalize_text(out).empty()) return {};
    return trim(out);
}

}  // namespace reveri
