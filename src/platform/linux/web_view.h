#pragma once
// The page's web view: private scheme serving the embedded assets under the
// page's security policy, the injected bridge, persistent storage.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace reveri::linux_desktop {

inline constexpr const char* kPageScheme = "reveri";
inline constexpr const char* kPageUri = "reveri://app/index.html";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; media-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

// One pending answer to the page. `send` must run on the main thread, once.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    void send(const std::string& envelopeJson);

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The page's call: raw JSON text {name, args} and its reply.
using PageCallHandler = std::function<void(const std::string& messageJson, std::shared_ptr<PageReply> reply)>;

// Creates the web view; the returned widget is floating (owned by its container once added).
WebKitWebView* createPageView(const std::string& dataDirectory, const std::string& cacheDirectory,
                              PageCallHandler onCall);

// Grants microphone requests of our page at once and refuses every other capture
// request; other kinds of permission keep the default handling.
bool grantMicrophoneRequests(WebKitWebView* view);

// Runs `script` in the page's main world; failures are ignored.
void runPageScript(WebKitWebView* view, const std::string& script);

} // namespace reveri::linux_desktop
