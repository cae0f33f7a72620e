#pragma once
// The application icon, decoded from the PNGs compiled into the program.
#include "platform/linux/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace reveri::linux_desktop {

// Smallest first; empty when the program was built without artwork.
std::vector<GObjectPtr<GdkPixbuf>> loadApplicationIcons();

} // namespace reveri::linux_desktop
