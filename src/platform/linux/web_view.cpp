#include "platform/linux/web_view.h"

#include "lib/assets.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/gobject_ptr.h"

#include <libsoup/soup.h>

namespace reveri::linux_desktop {
namespace {

void serveRequest(WebKitURISchemeRequest* request, gpointer)
{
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

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* handler = static_cast<PageCallHandler*>(data);
    auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        pending->send(R"({"ok":false,"error":"Appel mal formé."})");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    (*handler)(text.get(), std::move(pending));
    return TRUE;
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media)) {
            webkit_permission_request_allow(request);
            return TRUE;
        }
    }
    return FALSE; // the web view's default handling
}

gboolean suppressContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE; // the page draws its own menu
}

} // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context)))
{
}

PageReply::~PageReply()
{
    if (reply_) {
        // A reply that was never sent still settles the page's promise.
        GObjectPtr<JSCValue> value = adopt(jsc_value_new_null(context_));
        webkit_script_message_reply_return_value(reply_, value.get());
        webkit_script_message_reply_unref(reply_);
    }
    g_object_unref(context_);
}

void PageReply::send(const std::string& envelopeJson)
{
    if (!reply_) return;
    GObjectPtr<JSCValue> value = adopt(jsc_value_new_string(context_, envelopeJson.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
}

WebKitWebView* createPageView(const std::string& dataDirectory, const std::string& cacheDirectory,
                              PageCallHandler onCall)
{
    auto dataManager = adopt(webkit_website_data_manager_new("base-data-directory", dataDirectory.c_str(),
                                                             "base-cache-directory", cacheDirectory.c_str(), nullptr));
    auto context = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
    // One small local page: no need for the browser's memory caches.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context.get(), kPageScheme, serveRequest, nullptr, nullptr);
    // Secure, so that the microphone and storage work as on https.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                          kPageScheme);

    auto content = adopt(webkit_user_content_manager_new());
    auto script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "reveri", nullptr);
    auto* handler = new PageCallHandler(std::move(onCall));
    g_signal_connect_data(content.get(), "script-message-with-reply-received::reveri", G_CALLBACK(onScriptMessage),
                          handler, [](gpointer p, GClosure*) { delete static_cast<PageCallHandler*>(p); },
                          GConnectFlags(0));

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);

    // Spoken replies start playing when they arrive, well after the click or key that asked for
    // them; the default policy would only let them play muted.
    auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), "settings", settings.get(),
                                              "website-policies", policies.get(), nullptr));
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
