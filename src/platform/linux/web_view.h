#pragma once
// The page's web view: private scheme serving the embedded assets under the
// page's security policy, the bridge, the origin lock, persistent storage.
#include "platform/page_origin.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace reveri::linux_desktop {

// One pending answer to the page. `send` must run on the main thread, once.
class PageReply {
public:
    explicit PageReply(WebKitUserMessage* call);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    void send(const std::string& envelopeJson);

private:
    WebKitUserMessage* call_;
};

// The page's call: raw JSON text {name, args} and its reply.
using PageCallHandler = std::function<void(const std::string& messageJson, std::shared_ptr<PageReply> reply)>;

inline constexpr const char* kBridgeModuleFile = "libreveri-page-bridge.so";

// Where the web process module that gives the page its bridge is:
// "webkit-extensions" beside this executable when it is there (the build
// tree), else the installed library folder (e.g. /usr/lib/<arch>/reveri for
// /usr/bin/reveri).
std::string bridgeModuleDirectory();

// Chooses how the web process paints and allocates, through its environment: call
// before any other thread runs (the web process inherits it when it starts). A
// value the user already set is kept.
void prepareWebProcessEnvironment();

// Creates the web view; the returned widget is floating (owned by its container once added).
// Only our page's main frame at reveri://app can ever call `onCall`; the view
// never leaves that origin (no navigation elsewhere, no new window, no frame
// of another origin, dropped links and files ignored).
WebKitWebView* createPageView(const std::string& dataDirectory, const std::string& cacheDirectory,
                              const std::string& bridgeModuleDirectory, PageCallHandler onCall);

// Grants microphone requests of our page at once and refuses every other capture
// request; other kinds of permission keep the default handling.
bool grantMicrophoneRequests(WebKitWebView* view);

// Runs `script` in the page's main world; failures are ignored.
void runPageScript(WebKitWebView* view, const std::string& script);

} // namespace reveri::linux_desktop
