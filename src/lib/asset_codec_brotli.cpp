// The Linux pack: Brotli.
#include "lib/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace reveri {

std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size)
{
    using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::string out;
    std::size_t availableIn = size;
    const uint8_t* nextIn = data;
    unsigned char buffer[1 << 16];
    for (;;) {
        std::size_t availableOut = sizeof buffer;
        uint8_t* nextOut = buffer;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availableOut);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt; // corrupt or truncated
    }
}

std::optional<std::string> unpackAsset(const unsigned char* data, std::size_t size)
{
    return brotliDecompress(data, size);
}

} // namespace reveri
