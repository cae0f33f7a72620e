#pragma once
// The application icon, decoded from the PNGs compiled into the program.
#include "platform/linux/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace reveri::linux_desktop {

// Smallest first; empty when the program was built without artwork.
std::vector<GObjectPtr<GdkPixbuf>> loadApplicationIcons();

// One icon as a StatusNotifierItem pixmap: ARGB32 pixels in network byte
// order, unpremultiplied; `rgba` rows are `stride` bytes apart and hold 4
// (RGBA) or 3 (RGB, opaque) bytes per pixel.
std::vector<std::uint8_t> sniPixmapBytes(const std::uint8_t* rgba, int width, int height, int stride, int channels);

} // namespace reveri::linux_desktop
