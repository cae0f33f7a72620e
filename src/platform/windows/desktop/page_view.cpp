#include "platform/windows/desktop/page_view.h"

#include "lib/assets.h"
#include "platform/page_origin.h"
#include "platform/windows/desktop/com_handler.h"
#include "platform/windows/desktop/mouse_input.h"
#include "platform/windows/desktop/page_channel.h"
#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

#include <dcomp.h>
#include <shlwapi.h>
#include <wrl/client.h>

namespace reveri::platform::windows {

using Microsoft::WRL::ComPtr;

struct PageView::Parts {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2CompositionController> composition;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    ComPtr<IDCompositionDevice> device;
    ComPtr<IDCompositionTarget> target;
    ComPtr<IDCompositionVisual> visual;
    MessageHandler onMessage;
    bool mouseTracked = false;
};

namespace {

// A string the web view allocated, as UTF-8; empty on failure.
template <typename Getter>
std::string takeText(Getter get)
{
    LPWSTR raw = nullptr;
    const HRESULT hr = get(&raw);
    const CoTaskMemPtr<wchar_t> text(raw);
    return SUCCEEDED(hr) && text ? toUtf8(text.get()) : std::string();
}

std::string failureText(const char* step, HRESULT hr)
{
    return std::string(step) + " : " + systemMessage(static_cast<unsigned long>(hr));
}

HRESULT cancelOtherOrigins(ICoreWebView2NavigationStartingEventArgs* args)
{
    const std::string uri = takeText([&](LPWSTR* out) { return args->get_Uri(out); });
    if (!allowsNavigation(uri)) args->put_Cancel(TRUE);
    return S_OK;
}

// Everything the view needs once its controller exists; the first failure stops it.
HRESULT connect(PageView::Parts& parts, HWND window)
{
    HRESULT hr = parts.composition.As(&parts.controller);
    if (FAILED(hr)) return hr;
    ComPtr<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(parts.controller.As(&controller2))) controller2->put_DefaultBackgroundColor({0, 0, 0, 0});

    // The view draws into a visual of ours, under the window's composition target.
    hr = DCompositionCreateDevice(nullptr, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(parts.device.GetAddressOf()));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = parts.device->CreateTargetForHwnd(window, TRUE, &parts.target))) return hr;
    if (FAILED(hr = parts.device->CreateVisual(&parts.visual))) return hr;
    if (FAILED(hr = parts.target->SetRoot(parts.visual.Get()))) return hr;
    if (FAILED(hr = parts.composition->put_RootVisualTarget(parts.visual.Get()))) return hr;
    if (FAILED(hr = parts.device->Commit())) return hr;

    if (FAILED(hr = parts.controller->get_CoreWebView2(&parts.view))) return hr;
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(parts.view->get_Settings(&settings))) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE); // the page draws its own menu
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
    }

    EventRegistrationToken token{};
    const std::wstring filter = toWide(std::string(kPageOrigin) + "/*");
    parts.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    auto* environment = parts.environment.Get();
    parts.view->add_WebResourceRequested(
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            [environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                ComPtr<ICoreWebView2WebResourceRequest> request;
                if (FAILED(args->get_Request(&request))) return S_OK;
                const std::string uri = takeText([&](LPWSTR* out) { return request->get_Uri(out); });
                const PageResponse answer = answerPageRequest(embeddedAssets(), uri);
                ComPtr<IStream> body;
                body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                              static_cast<UINT>(answer.body.size())));
                ComPtr<ICoreWebView2WebResourceResponse> response;
                if (SUCCEEDED(environment->CreateWebResourceResponse(body.Get(), answer.status,
                                                                     toWide(answer.reason).c_str(),
                                                                     toWide(answer.headers).c_str(), &response)))
                    args->put_Response(response.Get());
                return S_OK;
            })
            .Get(),
        &token);

    // The view never leaves our page, nor shows a frame or a window of another origin.
    const auto navigation = makeHandler<ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return cancelOtherOrigins(args); });
    parts.view->add_NavigationStarting(navigation.Get(), &token);
    parts.view->add_FrameNavigationStarting(navigation.Get(), &token);
    parts.view->add_NewWindowRequested(makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                                           [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                               args->put_Handled(TRUE); // handled by opening nothing
                                               return S_OK;
                                           })
                                           .Get(),
                                       &token);

    parts.view->add_WebMessageReceived(
        makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
            [&parts](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                const std::string source = takeText([&](LPWSTR* out) { return args->get_Source(out); });
                if (!acceptsMessageFrom(source)) return S_OK;
                const std::string json = takeText([&](LPWSTR* out) { return args->get_WebMessageAsJson(out); });
                if (parts.onMessage) parts.onMessage(json);
                return S_OK;
            })
            .Get(),
        &token);

    parts.view->add_PermissionRequested(
        makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                args->get_PermissionKind(&kind);
                const std::string uri = takeText([&](LPWSTR* out) { return args->get_Uri(out); });
                switch (decidePermission(kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, uri)) {
                case PermissionDecision::Allow: args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW); break;
                case PermissionDecision::Deny: args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY); break;
                case PermissionDecision::Default: break;
                }
                return S_OK;
            })
            .Get(),
        &token);

    parts.composition->add_CursorChanged(makeHandler<ICoreWebView2CursorChangedEventHandler>(
                                             [](ICoreWebView2CompositionController* sender, IUnknown*) {
                                                 HCURSOR cursor = nullptr;
                                                 if (SUCCEEDED(sender->get_Cursor(&cursor)) && cursor) SetCursor(cursor);
                                                 return S_OK;
                                             })
                                             .Get(),
                                         &token);
    RECT bounds{};
    GetClientRect(window, &bounds);
    parts.controller->put_Bounds(bounds);
    parts.controller->put_IsVisible(TRUE);
    return parts.view->Navigate(toWide(kPageUri).c_str());
}

} // namespace

PageView::PageView(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

PageView::~PageView()
{
    if (parts_ && parts_->controller) parts_->controller->Close();
}

void PageView::create(const WebView2Loader& loader, HWND window, const std::wstring& dataFolder,
                      MessageHandler onMessage, Ready ready)
{
    auto parts = std::make_shared<std::unique_ptr<Parts>>(std::make_unique<Parts>());
    (*parts)->onMessage = std::move(onMessage);
    auto finish = std::make_shared<Ready>(std::move(ready));
    auto fail = [finish](const std::string& failure) {
        if (*finish) (*finish)(nullptr, failure);
        *finish = nullptr;
    };
    const HRESULT hr = loader.createEnvironment()(
        nullptr, dataFolder.c_str(), nullptr,
        makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [parts, finish, fail, window](HRESULT result, ICoreWebView2Environment* environment) {
                if (FAILED(result) || !environment) {
                    fail(failureText("environnement WebView2 impossible à créer", result));
                    return S_OK;
                }
                (*parts)->environment = environment;
                ComPtr<ICoreWebView2Environment3> composing;
                const HRESULT asked = (*parts)->environment.As(&composing);
                if (FAILED(asked)) {
                    fail(failureText("ce moteur WebView2 ne sait pas afficher par composition", asked));
                    return S_OK;
                }
                const HRESULT started = composing->CreateCoreWebView2CompositionController(
                    window, makeHandler<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler>(
                                [parts, finish, fail, window](HRESULT made, ICoreWebView2CompositionController* controller) {
                                    if (FAILED(made) || !controller) {
                                        fail(failureText("vue web impossible à créer", made));
                                        return S_OK;
                                    }
                                    (*parts)->composition = controller;
                                    const HRESULT connected = connect(**parts, window);
                                    if (FAILED(connected)) {
                                        fail(failureText("vue web impossible à préparer", connected));
                                        return S_OK;
                                    }
                                    if (*finish) (*finish)(std::unique_ptr<PageView>(new PageView(std::move(*parts))), {});
                                    *finish = nullptr;
                                    return S_OK;
                                })
                                .Get());
                if (FAILED(started)) fail(failureText("vue web impossible à créer", started));
                return S_OK;
            })
            .Get());
    if (FAILED(hr)) fail(failureText("environnement WebView2 impossible à créer", hr));
}

void PageView::post(const std::string& json)
{
    if (parts_->view) parts_->view->PostWebMessageAsJson(toWide(json).c_str());
}

void PageView::fitTo(HWND window)
{
    RECT bounds{};
    GetClientRect(window, &bounds);
    parts_->controller->put_Bounds(bounds);
}

void PageView::focus() { parts_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

bool PageView::handleInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        HCURSOR cursor = nullptr;
        if (SUCCEEDED(parts_->composition->get_Cursor(&cursor)) && cursor) {
            SetCursor(cursor);
            return true;
        }
        return false;
    }
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const auto input = mouseInputFor(message, wParam, lParam, origin);
    if (!input) return false;
    if (message == WM_MOUSEMOVE && !parts_->mouseTracked) {
        // Ask for WM_MOUSELEAVE, so the page hears the pointer leave.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        parts_->mouseTracked = TrackMouseEvent(&track) != FALSE;
    }
    if (message == WM_MOUSELEAVE) parts_->mouseTracked = false;
    if (startsPress(message)) SetCapture(window);
    if (endsPress(message)) ReleaseCapture();
    parts_->composition->SendMouseInput(static_cast<COREWEBVIEW2_MOUSE_EVENT_KIND>(input->kind),
                                        static_cast<COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS>(input->keys), input->data,
                                        input->point);
    return true;
}

} // namespace reveri::platform::windows
