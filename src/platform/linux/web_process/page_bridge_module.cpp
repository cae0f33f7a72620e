// Loaded by WebKit into the web process that renders the window. This is the
// only place that knows which frame and which document a call comes from, so
// the bridge is decided here: it exists only in the main frame's document when
// that document is our page, and each call checks again that the function
// called belongs to the main frame's current document at our origin. Calls
// from anywhere else never reach the window; the window checks its own view
// address as well.
#include "platform/linux/bridge_script.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/page_origin.h"

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

namespace {

using namespace reveri;
using namespace reveri::linux_desktop;

WebKitWebExtension* gExtension = nullptr;

const char* const kRefused = "Appel refusé : ce document n’est pas la page de Reveri.";

// Where one installed channel was given: the page and its main frame.
struct Channel {
    guint64 pageId;
    GWeakRef frame;

    Channel(guint64 page, WebKitFrame* mainFrame) : pageId(page) { g_weak_ref_init(&frame, mainFrame); }
    ~Channel() { g_weak_ref_clear(&frame); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
};

// Is `context` the JavaScript context of the main frame's current document, at our origin?
bool isPageDocument(Channel& channel, WebKitWebPage* page, JSCContext* context)
{
    const char* pageUri = webkit_web_page_get_uri(page);
    if (!pageUri || !isPageAddress(pageUri)) return false;
    auto frame = adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&channel.frame)));
    if (!frame || !webkit_frame_is_main_frame(frame.get())) return false;
    const char* uri = webkit_frame_get_uri(frame.get());
    if (!uri || !isPageAddress(uri)) return false;
    auto current = adopt(webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
    return current.get() == context;
}

// The two ends of one call's promise.
struct PendingCall {
    GObjectPtr<JSCValue> resolve;
    GObjectPtr<JSCValue> reject;

    void settle(bool ok, const std::string& text)
    {
        JSCValue* end = ok ? resolve.get() : reject.get();
        if (!end) return;
        auto result = adopt(jsc_value_function_call(end, G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
    }
};

void capturePromiseEnds(JSCValue* resolve, JSCValue* reject, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    call->resolve = retain(resolve);
    call->reject = retain(reject);
}

void onAnswer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* raw = nullptr;
    auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw));
    GErrorPtr error(raw);
    if (!answer) {
        call->settle(false, std::string("Hôte injoignable : ") + (error ? error->message : "pas de réponse"));
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(answer.get());
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        call->settle(false, "Réponse de l’hôte illisible.");
        return;
    }
    call->settle(true, g_variant_get_string(parameters, nullptr));
}

// post(message): JSON text to the window, a promise of its JSON answer.
JSCValue* post(JSCValue* message, gpointer data)
{
    auto& channel = *static_cast<Channel*>(data);
    JSCContext* context = jsc_value_get_context(message);
    auto call = std::make_unique<PendingCall>();
    JSCValue* promise = jsc_value_new_promise(context, capturePromiseEnds, call.get());

    WebKitWebPage* page = gExtension ? webkit_web_extension_get_page(gExtension, channel.pageId) : nullptr;
    if (!page || !isPageDocument(channel, page, context)) {
        call->settle(false, kRefused);
        return promise;
    }
    if (!jsc_value_is_string(message)) {
        call->settle(false, "Appel mal formé.");
        return promise;
    }
    GCharPtr text(jsc_value_to_string(message));
    WebKitUserMessage* outgoing = webkit_user_message_new(kCallMessage, g_variant_new_string(text.get()));
    webkit_web_page_send_message_to_view(page, outgoing, nullptr, onAnswer, call.release());
    return promise;
}

void installBridge(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || !isPageAddress(uri)) return;

    auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto channel = adopt(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(post),
                                                new Channel(webkit_web_page_get_id(page), frame),
                                                [](gpointer p) { delete static_cast<Channel*>(p); }, JSC_TYPE_VALUE,
                                                1, JSC_TYPE_VALUE));
    auto installer = adopt(jsc_context_evaluate(context.get(), kBridgeInstaller, -1));
    if (!installer || !jsc_value_is_function(installer.get())) return;
    auto done = adopt(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, channel.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context.get());
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    gExtension = extension;
    // Only the page's own world: scripts the window runs itself use it too.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(installBridge), nullptr);
}
