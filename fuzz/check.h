#pragma once
// Invariant checks for the fuzz targets: a broken one aborts, so libFuzzer
// records the input as a finding.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                                                       \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            std::fprintf(stderr, "invariant broken (%s:%d): %s\n", __FILE__, __LINE__, what);            \
            std::abort();                                                                                 \
        }                                                                                                 \
    } while (false)

namespace reveri::fuzz {

inline std::string_view asText(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace reveri::fuzz
