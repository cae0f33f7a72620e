// The Windows pack: zlib, the one of the two formats with a mingw build.
#include "lib/assets.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace reveri {

std::optional<std::string> zlibInflate(const unsigned char* data, std::size_t size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> owner(&stream, &inflateEnd);

    std::string out;
    unsigned char buffer[1 << 16];
    std::size_t left = size;
    stream.next_in = const_cast<unsigned char*>(data); // zlib's input is read only
    for (;;) {
        if (stream.avail_in == 0 && left > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            left -= stream.avail_in;
        }
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
        if (result == Z_STREAM_END) return left == 0 && stream.avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        // Z_BUF_ERROR with input left means the output buffer was full: go on.
        if (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0)) continue;
        return std::nullopt; // corrupt or truncated
    }
}

std::optional<std::string> unpackAsset(const unsigned char* data, std::size_t size)
{
    return zlibInflate(data, size);
}

} // namespace reveri
