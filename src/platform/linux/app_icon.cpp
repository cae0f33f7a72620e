#include "platform/linux/app_icon.h"

#include "platform/linux/tray_icon_data.h"

namespace reveri::linux_desktop {

std::vector<GObjectPtr<GdkPixbuf>> loadApplicationIcons()
{
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    for (const EmbeddedPng& png : trayIconPngs()) {
        auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) continue;
        const bool written = gdk_pixbuf_loader_write(loader.get(), png.data, png.length, nullptr);
        const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
        GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        if (pixbuf) icons.push_back(retain(pixbuf));
    }
    return icons;
}

} // namespace reveri::linux_desktop
