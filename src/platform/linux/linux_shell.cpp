#include "platform/linux/linux_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace reveri::linux_desktop {

std::string LinuxShell::shellVersion()
{
    return "GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
           std::to_string(gtk_get_micro_version()) + ", WebKitGTK " + std::to_string(webkit_get_major_version()) +
           "." + std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

std::optional<bool> LinuxShell::autostartEnabled(std::string&) { return autostart_.isEnabled(); }
ShellFailure LinuxShell::enableAutostart() { return autostart_.enable(); }
ShellFailure LinuxShell::disableAutostart() { return autostart_.disable(); }

ShellFailure LinuxShell::registerShortcuts(const std::vector<std::string>& accelerators)
{
    return shortcuts_.add(accelerators);
}
ShellFailure LinuxShell::unregisterShortcuts(const std::vector<std::string>& accelerators)
{
    return shortcuts_.remove(accelerators);
}
ShellFailure LinuxShell::unregisterAllShortcuts()
{
    shortcuts_.removeAll();
    return std::nullopt;
}
bool LinuxShell::isShortcutRegistered(const std::string& accelerator) { return shortcuts_.has(accelerator); }

} // namespace reveri::linux_desktop
