#include "platform/linux/linux_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace reveri::linux_desktop {
namespace {
const char* const kUnavailable = "Commande indisponible.";
}

std::string LinuxShell::shellVersion()
{
    return "GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
           std::to_string(gtk_get_micro_version()) + ", WebKitGTK " + std::to_string(webkit_get_major_version()) +
           "." + std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

std::optional<bool> LinuxShell::autostartEnabled(std::string& failure)
{
    failure = kUnavailable;
    return std::nullopt;
}
ShellFailure LinuxShell::enableAutostart() { return kUnavailable; }
ShellFailure LinuxShell::disableAutostart() { return kUnavailable; }

ShellFailure LinuxShell::registerShortcuts(const std::vector<std::string>&) { return kUnavailable; }
ShellFailure LinuxShell::unregisterShortcuts(const std::vector<std::string>&) { return kUnavailable; }
ShellFailure LinuxShell::unregisterAllShortcuts() { return kUnavailable; }
bool LinuxShell::isShortcutRegistered(const std::string&) { return false; }

} // namespace reveri::linux_desktop
