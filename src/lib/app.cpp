#include "lib/app.h"

#include "lib/page_calls.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/x11_input_shape.h"
#include "util/profile.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <filesystem>

namespace reveri {
namespace {

std::string appDataFolder(const char* base) { return (std::filesystem::path(base) / kApplicationId / "webview").string(); }

void reportStartupFailure(const std::string& cause)
{
    std::fprintf(stderr, "erreur au lancement de Reveri Desktop: %s\n", cause.c_str());
}

} // namespace

Application::Application() : dispatcher_(programCommands(), CommandContext{*this, *hitRegions_}, executor_) {}

Application::~Application() = default;

int Application::run(int argc, char** argv)
{
    // Keep-above, the global pointer and key grabs are X11 facilities.
    gdk_set_allowed_backends("x11");
    linux_desktop::prepareWebProcessEnvironment();
    g_set_prgname("reveri");
    g_set_application_name("Reveri");
    const std::optional<std::string>& profileName = profile::current();
    if (!profileName) {
        reportStartupFailure(std::string(profile::kVariable) + " : nom de profil invalide");
        return 1;
    }
    // A named profile has an instance of its own beside the user's companion.
    const std::string applicationId = profile::applicationId(kApplicationId, *profileName);
    app_ = linux_desktop::adopt(gtk_application_new(applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!app_) {
        reportStartupFailure("application GTK impossible à créer");
        return 1;
    }
    g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this);

    // Before registering: the primary instance's start-up opens the display itself and, without
    // one, ends the process with GTK's own message.
    if (!gtk_init_check(&argc, &argv)) {
        reportStartupFailure("aucun affichage X11 disponible");
        return 1;
    }

    // The single-instance guard: a second launch hands over to the running
    // instance (which shows its window) and ends here with status 0.
    linux_desktop::GErrorPtr error;
    GError* raw = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw)) {
        error.reset(raw);
        reportStartupFailure(error ? error->message : "enregistrement de l’instance impossible");
        return 1;
    }
    if (g_application_get_is_remote(G_APPLICATION(app_.get()))) {
        g_application_activate(G_APPLICATION(app_.get()));
        // The hand-over is only queued: send it before the process ends, or
        // the running instance may never hear of this launch.
        auto bus = linux_desktop::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        return 0;
    }

    // Arguments are not ours to read.
    char* noArguments[] = {argv[0], nullptr};
    const int loopStatus = g_application_run(G_APPLICATION(app_.get()), 1, noArguments);
    return status_ != 0 ? status_ : loopStatus;
}

void Application::onActivate(GApplication*, gpointer data)
{
    auto* self = static_cast<Application*>(data);
    if (self->started_) {
        self->showMainWindow();
        return;
    }
    self->started_ = true;
    std::string failure;
    if (!self->createMainWindow(failure) || !self->runSetupRoutine(failure)) {
        std::fprintf(stderr, "Reveri Desktop n’a pas pu démarrer : %s\n", failure.c_str());
        self->status_ = 1;
        if (self->window_ && self->window_->window()) gtk_widget_destroy(GTK_WIDGET(self->window_->window()));
        g_application_quit(G_APPLICATION(self->app_.get()));
    }
}

bool Application::createMainWindow(std::string& failure)
{
    // Without its web process module the page would have no bridge at all.
    const std::string bridgeModules = linux_desktop::bridgeModuleDirectory();
    const std::string bridgeModule = bridgeModules + "/" + linux_desktop::kBridgeModuleFile;
    if (bridgeModules.empty() || !g_file_test(bridgeModule.c_str(), G_FILE_TEST_IS_REGULAR)) {
        failure = "module du pont introuvable : " + bridgeModule;
        return false;
    }
    WebKitWebView* view = linux_desktop::createPageView(
        appDataFolder(g_get_user_data_dir()), appDataFolder(g_get_user_cache_dir()), bridgeModules,
        [this](const std::string& message, std::shared_ptr<linux_desktop::PageReply> reply) {
            onPageCall(message, std::move(reply));
        });
    if (!view) {
        failure = "vue web impossible à créer";
        return false;
    }
    window_ = std::make_unique<linux_desktop::MainWindow>(app_.get(), view, [this](PixelSize size) {
        emitToPage("window.resized", {{"width", size.width}, {"height", size.height}});
    });
    if (!window_->window()) {
        failure = "fenêtre principale impossible à créer";
        return false;
    }
    shell_ = std::make_unique<linux_desktop::LinuxShell>(
        *window_, g_application_get_dbus_connection(G_APPLICATION(app_.get())), kApplicationId,
        [this](const std::string& text, bool pressed) {
            emitToPage("shortcut", {{"shortcut", text}, {"state", pressed ? "Pressed" : "Released"}});
        });
    webkit_web_view_load_uri(view, kPageUri);
    if (onWindowCreated) onWindowCreated(view);
    return true;
}

bool Application::runSetupRoutine(std::string& failure)
{
    const auto icons = linux_desktop::loadApplicationIcons();
    if (!icons.empty()) {
        GList* list = nullptr;
        for (const auto& icon : icons) list = g_list_append(list, icon.get());
        gtk_window_set_default_icon_list(list);
        // The default reaches only windows created after it.
        gtk_window_set_icon_list(window_->window(), list);
        g_list_free(list);
    }
    tray_ = linux_desktop::Tray::create(g_application_get_dbus_connection(G_APPLICATION(app_.get())), icons,
                                        {[this] { showMainWindow(); }, [this] { requestExit(); }}, failure);
    if (!tray_) return false;

    // Microphone requests are granted without asking; if the handler cannot be
    // installed, voice input falls back to the web view's own behaviour.
    linux_desktop::grantMicrophoneRequests(window_->view());

    inputShape_ = linux_desktop::X11InputShape::attach(window_->window(), hitRegions_,
                                                       [this] { emitToPage("press-elsewhere", Json::object()); });
    return true;
}

void Application::showMainWindow()
{
    if (!window_ || !window_->window()) return;
    window_->show();
    // The tray's D-Bus calls and a second launch carry no GDK event; window
    // managers that refuse a focus request without a time get the X server's.
    GtkWindow* window = window_->window();
    guint32 time = gtk_get_current_event_time();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (time == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(window, time);
}

void Application::requestExit()
{
    if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

void Application::onPageCall(const std::string& messageJson, std::shared_ptr<linux_desktop::PageReply> reply)
{
    const auto call = readPageCall(Json::parse(messageJson, nullptr, false));
    if (!call.ok()) {
        reply->send(Answer::error(call.error()).envelope().dump());
        return;
    }
    routePageCall(dispatcher_, shell_.get(), call.value(),
                  [reply](const Answer& answer) { reply->send(answer.envelope().dump()); });
}

void Application::emitToPage(const std::string& event, const Json& payload)
{
    if (!window_) return;
    linux_desktop::runPageScript(window_->view(),
                                 "window.__reveriEmit && window.__reveriEmit(" + Json(event).dump() + ", " +
                                     payload.dump() + ");");
}

} // namespace reveri
