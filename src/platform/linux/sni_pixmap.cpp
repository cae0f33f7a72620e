/*
 * Repacks rows of RGB or RGBA bytes into one gapless ARGB byte array, leaving any row padding
 * behind.
 */
#include "platform/linux/sni_pixmap.h"

#include <cstddef>

namespace reveri::linux_desktop {

std::vector<std::uint8_t> sniPixmapBytes(const std::uint8_t* rgba, int width, int height, int stride, int channels)
{
    std::vector<std::uint8_t> argb;
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * channels;
            // Alpha moves to the front: RGBA 10 20 30 80 becomes 80 10 20 30, and RGB 10 20 30
            // becomes ff 10 20 30.
            argb.push_back(channels == 4 ? p[3] : 0xff);
            argb.push_back(p[0]);
            argb.push_back(p[1]);
            argb.push_back(p[2]);
        }
    }
    return argb;
}

} // namespace reveri::linux_desktop
