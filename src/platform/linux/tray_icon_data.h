#pragma once
// The application icon at a few sizes, as PNG files compiled into the program.
#include <cstddef>
#include <span>

namespace reveri::linux_desktop {

struct EmbeddedPng {
    int size; // width and height in pixels
    const unsigned char* data;
    std::size_t length;
};

// Smallest first; empty when the build had no artwork.
std::span<const EmbeddedPng> trayIconPngs();

} // namespace reveri::linux_desktop
