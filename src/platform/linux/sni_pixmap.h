#pragma once
// Pictures as the StatusNotifierItem protocol carries them.
#include <cstdint>
#include <vector>

namespace reveri::linux_desktop {

// ARGB32 pixels in network byte order, unpremultiplied, from `rgba` rows
// `stride` bytes apart holding 4 (RGBA) or 3 (RGB, opaque) bytes per pixel.
// Empty for an empty picture or another pixel layout.
std::vector<std::uint8_t> sniPixmapBytes(const std::uint8_t* rgba, int width, int height, int stride, int channels);

} // namespace reveri::linux_desktop
