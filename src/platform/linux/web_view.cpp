#include "platform/linux/web_view.h"

#include "lib/assets.h"
#include "platform/linux/bridge_script.h"
#include "platform/capture_permission.h"
#include "platform/linux/gobject_ptr.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>

namespace reveri::linux_desktop {
namespace {

constexpr const char* kRefusedEnvelope =
    R"({"ok":false,"error":"Appel refusé : ce document n’est pas la page de Reveri."})";
constexpr const char* kMalformedEnvelope = R"({"ok":false,"error":"Appel mal formé."})";

void serveRequest(WebKitURISchemeRequest* request, gpointer)
{
    // Only reveri://app is ours: other hosts of the scheme would be other origins.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !isPageAddress(uri)) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not this application's page"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serveAsset(embeddedAssets(), path ? path : "/");
    if (!asset) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset table unreadable"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(body));
    g_bytes_unref(body);

    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Calls come only from the web process module, which sends them for our
// page's main frame alone; the view's own address is checked again here.
gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
    auto pending = std::make_shared<PageReply>(message);
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !isPageAddress(uri)) {
        pending->send(kRefusedEnvelope);
        return TRUE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        pending->send(kMalformedEnvelope);
        return TRUE;
    }
    (*static_cast<PageCallHandler*>(data))(g_variant_get_string(parameters, nullptr), std::move(pending));
    return TRUE;
}

// The view never leaves our page: every navigation elsewhere (a script's
// location change, a form, a link, a dropped link or file, a frame of another
// origin) and every new window is refused. Links leave through open_external.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && isPageAddress(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE; // responses of our own loads
    }
}

// WebKit's error page would be a document of the failed address: show none.
gboolean suppressErrorPage(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE; // the web view's default handling
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    const CaptureRequest capture{uri ? uri : "", webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                                 webkit_user_media_permission_is_for_video_device(media) != FALSE,
                                 webkit_user_media_permission_is_for_display_device(media) != FALSE};
    if (decideCapture(capture) == CaptureDecision::Allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean suppressContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE; // the page draws its own menu
}

// Turns the WebKit feature `identifier` off, where this WebKit knows it.
void disableFeature(WebKitSettings* settings, const char* identifier)
{
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(all);
}

// What the web process may hold before WebKit gives memory back. By default WebKit only acts near
// the machine's RAM size (at most 3 GB), so a companion left running kept every decoded sprite sheet
// its memory cache allowed: up to a quarter of 96 MB of sheets no element showed any more, dropped
// only when that quarter overflowed, then filled again (part of the 25 to 30 MiB the web process
// rose and fell by every twenty minutes under constant use). Above the first threshold,
// checked every 30 s, WebKit drops the sheets nothing shows, empties its font and style caches and
// trims the allocator; above the second it also throws away the decoded sheets on screen (decoded
// again at the next frame) and compiled scripts. The first stands above what the companion holds
// awake with its sheets decoded (about 80 MiB of private memory) so an ordinary day never
// crosses it; nothing is ever killed.
struct MemoryPressureDeleter {
    void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};

std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureDeleter> webProcessMemoryPolicy()
{
    constexpr guint kLimitMegabytes = 256;
    constexpr double kReleaseUnusedAt = 0.4; // about 102 MiB
    constexpr double kReleaseAllAt = 0.8;    // about 205 MiB
    constexpr double kCheckEverySeconds = 30;
    std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureDeleter> settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), kLimitMegabytes);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), kReleaseUnusedAt);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), kReleaseAllAt);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), kCheckEverySeconds);
    return settings;
}

} // namespace

void prepareWebProcessEnvironment()
{
    // The page repaints one 230 px sprite cell a few times a second. Skia's GPU painting costs
    // GL contexts and a texture copy of every picture (about 60 MiB), and under Mesa's software
    // GL it keeps compiling shaders; CPU painting does the same cell for a fraction of the time.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // glibc serves a block below its mmap threshold from the allocating thread's arena, and
    // raises that threshold to the size of each mapped block freed (up to 32 MiB). The web
    // process frees a steady stream of tile and texture buffers (128 KiB to a few MiB) on its
    // compositor and painting threads, so after a few minutes they all came from arenas, whose
    // holes between live blocks stay resident: those arenas grew from 20 to 40 MiB over the first
    // half hour of use. A fixed threshold keeps such buffers in mappings of their own, given back
    // when freed. The network process inherits it too, where it changes nothing measurable.
    g_setenv("MALLOC_MMAP_THRESHOLD_", "131072", FALSE);
    // JavaScriptCore waits for its heap to reach 32 MiB (or twice what was live) before a full
    // collection. The page's garbage (each bridge call's JSON, bubbles and panels built and
    // dropped) survives the young collections and piled up 25 to 30 MiB between two full ones,
    // the saw-teeth of a long run. With a 1 MiB floor the threshold is twice what was live, as
    // for JavaScriptCore's small heaps: teeth of a few MiB, a chat exchange with the log full
    // costs about half as much, and no CPU that the benchmarks can see.
    g_setenv("JSC_largeHeapSize", "1048576", FALSE);
    // The page's scripts are a user interface: short handlers, a few small loops, nothing that
    // runs long. JavaScriptCore's compilers (the baseline JIT, and the optimizing DFG and FTL
    // above it) kept compiling them and their inline caches as they got hot, and what they left
    // behind grew with use for hours: used every 10 s, the web process rose about ten times as
    // fast with them as without. The interpreter keeps the ball and the stars at 60 frames a
    // second and idle at the same CPU; the page's start takes about 5 ms longer.
    g_setenv("JSC_useJIT", "0", FALSE);
}

PageReply::PageReply(WebKitUserMessage* call) : call_(WEBKIT_USER_MESSAGE(g_object_ref(call))) {}

PageReply::~PageReply()
{
    // A reply that was never sent still settles the page's promise (as unreadable).
    if (call_) send("null");
}

void PageReply::send(const std::string& envelopeJson)
{
    if (!call_) return;
    webkit_user_message_send_reply(call_, webkit_user_message_new(kAnswerMessage,
                                                                  g_variant_new_string(envelopeJson.c_str())));
    g_object_unref(call_);
    call_ = nullptr;
}

std::string bridgeModuleDirectory()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const auto beside = executable.parent_path() / "webkit-extensions";
    if (std::filesystem::is_regular_file(beside / kBridgeModuleFile, error)) return beside.string();
    // Installed: the library folder relative to the executable's, so a moved prefix still works.
    return (executable.parent_path() / REVERI_INSTALLED_BRIDGE_DIR).lexically_normal().string();
}

WebKitWebView* createPageView(const std::string& dataDirectory, const std::string& cacheDirectory,
                              const std::string& bridgeModuleDirectory, PageCallHandler onCall)
{
    auto dataManager = adopt(webkit_website_data_manager_new("base-data-directory", dataDirectory.c_str(),
                                                             "base-cache-directory", cacheDirectory.c_str(), nullptr));
    auto memoryPolicy = webProcessMemoryPolicy();
    auto context = adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dataManager.get(),
                                                         "memory-pressure-settings", memoryPolicy.get(), nullptr)));
    // Not DOCUMENT_VIEWER, although the page never browses: without a memory cache every new
    // element that shows a sprite sheet (a visitor, a friend's avatar, a picker thumbnail) loads
    // and decodes the sheet again, and the web process never gives those copies back (6.5 MiB
    // per visit, hour after hour). DOCUMENT_BROWSER shares one decoded sheet, for a few MiB.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context.get(), kPageScheme, serveRequest, nullptr, nullptr);
    // Secure, so that the microphone and storage work as on https.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                          kPageScheme);

    webkit_web_context_set_web_extensions_directory(context.get(), bridgeModuleDirectory.c_str());

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    // The page draws with CSS only.
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    // A scrollable box (the chat log, a panel) scrolled on the compositor gets a layer as tall as
    // its whole content, painted in 512 px tiles that are never given back: each chat message
    // kept about 0.4 MiB that way. Scrolled on the page's own thread, only what shows is painted.
    disableFeature(settings.get(), "AsyncOverflowScrolling");

    // Spoken replies start playing when they arrive, well after the click or key that asked for
    // them; the default policy would only let them play muted.
    auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings",
                                              settings.get(), "website-policies", policies.get(), nullptr));
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(onUserMessage),
                          new PageCallHandler(std::move(onCall)),
                          [](gpointer p, GClosure*) { delete static_cast<PageCallHandler*>(p); }, GConnectFlags(0));
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(suppressErrorPage), nullptr);
    const GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    g_signal_connect(view, "context-menu", G_CALLBACK(suppressContextMenu), nullptr);
    return view;
}

bool grantMicrophoneRequests(WebKitWebView* view)
{
    if (!view) return false;
    return g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr) > 0;
}

void runPageScript(WebKitWebView* view, const std::string& script)
{
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

} // namespace reveri::linux_desktop
