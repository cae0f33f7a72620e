// The bare floor the app is measured against: a WebKitGTK window of the same
// kind as the companion's (RGBA, undecorated, keep-above, 460 × 620, nothing
// painted behind the page) showing one still sprite cell, or with --animated
// the same cell cycling like the idle companion (8 frames, 420 ms each).
//
// It prints one line `first-paint <paint> <time origin>` (ms since the epoch)
// when the page's paint timing names its first contentful paint: the same entry
// the benchmark reads from the app's page, so both start-up figures are taken
// the same way; the time origin is when the page's load began. WebKit
// does not count a background image as content, hence the name above the sprite.
//
//   bench_floor [--animated] [--sheet PNG]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

constexpr int kWidth = 460;
constexpr int kHeight = 620;
constexpr int kCell = 230;
constexpr int kSheetColumns = 8;
constexpr int kSheetRows = 4;
constexpr int kIdleFrames = 8;
constexpr int kIdleFrameMs = 420;

struct Floor {
    std::string page;
    std::string sheet;
};

std::string pageFor(bool animated)
{
    std::ostringstream html;
    html << R"(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
.pet { position: absolute; left: 0; bottom: 0; width: )" << kCell << "px; height: " << kCell << R"(px; }
.pet-frame { width: 100%; height: 100%; background: url("/sheet.png") no-repeat 0 0 / )"
         << kSheetColumns * kCell << "px " << kSheetRows * kCell << R"(px; }
.name { position: absolute; left: 0; bottom: )" << kCell << R"(px; width: )" << kCell << R"(px; text-align: center;
  font: 13px sans-serif; color: white; }
</style></head><body><div class="name">Didi</div><div class="pet"><div class="pet-frame" id="frame"></div></div><script>
const report = () => {
  const paints = performance.getEntriesByType("paint");
  const paint = paints.find((e) => e.name === "first-contentful-paint") ?? paints[0];
  if (!paint) return false;
  window.webkit.messageHandlers.floor.postMessage(
    `first-paint ${performance.timeOrigin + paint.startTime} ${performance.timeOrigin}`);
  return true;
};
if (!report()) {
  const observer = new PerformanceObserver(() => { if (report()) observer.disconnect(); });
  observer.observe({ type: "paint", buffered: true });
}
)";
    if (animated)
        html << "let frame = 0;\nconst cell = document.getElementById(\"frame\");\n"
             << "setInterval(() => { frame = (frame + 1) % " << kIdleFrames << "; cell.style.backgroundPosition = `${-frame * "
             << kCell << "}px 0px`; }, " << kIdleFrameMs << ");\n";
    html << "</script></body></html>";
    return html.str();
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    const auto* floor = static_cast<const Floor*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const bool isSheet = path && std::string_view(path) == "/sheet.png";
    const std::string& body = isSheet ? floor->sheet : floor->page;
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(body.size()),
                                     isSheet ? "image/png" : "text/html");
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    std::printf("%s\n", text.get());
    std::fflush(stdout);
}

// The companion window's kind, as the app builds it.
GtkWidget* companionLikeWindow()
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, "Reveri floor");
    gtk_window_set_default_size(window, kWidth, kHeight);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window { background: transparent; box-shadow: none; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return widget;
}

// The settings the app's view has that bear on cost; everything else, including
// the hardware acceleration policy, stays WebKit's default as in the app.
WebKitWebView* bareView(Floor& floor)
{
    GCharPtr data(g_build_filename(g_get_user_data_dir(), "reveri-bench-floor", nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "reveri-bench-floor", nullptr));
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context.get(), "floor", serve, &floor, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                          "floor");

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-received::floor", G_CALLBACK(onMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler(content.get(), "floor");

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings",
                                              settings.get(), "user-content-manager", content.get(), nullptr));
    const GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    return view;
}

} // namespace

int main(int argc, char** argv)
{
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    bool animated = false;
    std::string sheetPath = REVERI_FLOOR_SHEET;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--animated") {
            animated = true;
        } else if (arg == "--sheet" && i + 1 < argc) {
            sheetPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_floor [--animated] [--sheet PNG]\n");
            return 2;
        }
    }
    std::ifstream file(sheetPath, std::ios::binary);
    Floor floor{pageFor(animated), std::string(std::istreambuf_iterator<char>(file), {})};
    if (floor.sheet.empty()) {
        std::fprintf(stderr, "bench_floor: cannot read the sheet %s\n", sheetPath.c_str());
        return 1;
    }

    GtkWidget* window = companionLikeWindow();
    WebKitWebView* view = bareView(floor);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "floor://page/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
