#include "test_control.h"

#include "platform/linux/gobject_ptr.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace reveri::testing {
namespace {

using linux_desktop::adopt;
using linux_desktop::GCharPtr;
using linux_desktop::GObjectPtr;
using linux_desktop::retain;

struct Session {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
    WebKitWebView* view;
};

void readNext(std::shared_ptr<Session> session);

void writeLine(Session& session, const std::string& line)
{
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(session.connection.get()));
    const std::string text = line + "\n";
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
}

void onScriptDone(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<Session>> holder(static_cast<std::shared_ptr<Session>*>(data));
    std::shared_ptr<Session> session = *holder;
    GError* raw = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
    Json answer;
    if (!value) {
        answer = {{"ok", false}, {"error", raw ? raw->message : "échec"}};
        if (raw) g_error_free(raw);
    } else {
        auto owned = adopt(value);
        Json parsed = nullptr;
        if (!jsc_value_is_undefined(value)) {
            GCharPtr json(jsc_value_to_json(value, 0));
            if (json) parsed = Json::parse(json.get(), nullptr, false);
            if (parsed.is_discarded()) parsed = nullptr;
        }
        answer = {{"ok", true}, {"value", parsed}};
    }
    writeLine(*session, answer.dump());
    readNext(session);
}

void onLine(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<Session>> holder(static_cast<std::shared_ptr<Session>*>(data));
    std::shared_ptr<Session> session = *holder;
    gsize length = 0;
    GCharPtr line(g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr));
    if (!line || !session->view) return; // peer closed
    webkit_web_view_call_async_javascript_function(session->view, line.get(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   onScriptDone, new std::shared_ptr<Session>(session));
}

void readNext(std::shared_ptr<Session> session)
{
    g_data_input_stream_read_line_async(session->input.get(), G_PRIORITY_DEFAULT, nullptr, onLine,
                                        new std::shared_ptr<Session>(session));
}

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto session = std::make_shared<Session>();
    session->connection.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
    session->input = adopt(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    session->view = WEBKIT_WEB_VIEW(data);
    readNext(session);
    return TRUE;
}

// Kept unanswered until the view goes: WebKit refuses a request dropped without an answer.
using HeldRequests = std::vector<GObjectPtr<WebKitPermissionRequest>>;

gboolean holdCaptureRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data)
{
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    static_cast<HeldRequests*>(data)->push_back(retain(request));
    return TRUE;
}

bool switchedOn(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

} // namespace

void attachTestControl(Application& app)
{
    const char* path = std::getenv("REVERI_TEST_CONTROL");
    const bool mockCapture = switchedOn("REVERI_TEST_MOCK_CAPTURE");
    const bool holdCapture = switchedOn("REVERI_TEST_HOLD_CAPTURE");
    std::string socketPath = path ? path : "";
    if (socketPath.empty() && !mockCapture && !holdCapture) return;
    app.onWindowCreated = [socketPath, mockCapture, holdCapture](WebKitWebView* view) {
        // WebKit's own stand-in microphone (a tone), so recordings run without a sound card.
        if (mockCapture) webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
        // A capture permission that never comes, as from a stack that hangs. Connected before the
        // application's own handler, which it keeps from answering.
        if (holdCapture)
            g_signal_connect_data(view, "permission-request", G_CALLBACK(holdCaptureRequest), new HeldRequests,
                                  [](gpointer p, GClosure*) { delete static_cast<HeldRequests*>(p); }, GConnectFlags(0));
        if (socketPath.empty()) return;
        GSocketService* service = g_socket_service_new(); // lives for the process
        auto address = adopt(g_unix_socket_address_new(socketPath.c_str()));
        GError* raw = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(), G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
            g_printerr("test control: %s\n", raw ? raw->message : "listen failed");
            if (raw) g_error_free(raw);
            return;
        }
        g_signal_connect(service, "incoming", G_CALLBACK(onIncoming), view);
        g_socket_service_start(service);
    };
}

} // namespace reveri::testing
