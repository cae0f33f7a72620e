// What a transcriber printed, as the words the user said.
#pragma once

#include <string>
#include <string_view>

namespace reveri {

// The transcriber's output without the marks it prints for what is not speech (whisper.cpp writes
// "[BLANK_AUDIO]", "[ Silence ]", "(silence)", "(Musique)"… for a recording with nothing said):
// empty when nothing but such marks and punctuation remain, so a silent recording reads as
// "nothing heard" rather than as a failure.
std::string spoken_text(std::string_view output);

}  // namespace reveri
