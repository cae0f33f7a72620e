#pragma once
// WebView2's callbacks are COM objects with one Invoke method. makeHandler
// wraps a function in such an object of our own: reference counted, freed
// with its last reference, owned by the ComPtr it is returned in.
#include "platform/windows/desktop/webview2_sdk.h"

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace reveri::platform::windows {

template <typename Interface, typename Signature>
class FunctionHandler;

template <typename Interface, typename... Args>
class FunctionHandler<Interface, HRESULT(Args...)> final : public Interface {
public:
    explicit FunctionHandler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

private:
    ~FunctionHandler() = default;
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> function_;
};

template <typename Method>
struct InvokeSignature;
template <typename Class, typename... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> {
    using Type = HRESULT(Args...);
};

template <typename Interface, typename Function>
Microsoft::WRL::ComPtr<Interface> makeHandler(Function&& function)
{
    using Signature = typename InvokeSignature<decltype(&Interface::Invoke)>::Type;
    Microsoft::WRL::ComPtr<Interface> handler;
    handler.Attach(new FunctionHandler<Interface, Signature>(std::forward<Function>(function)));
    return handler;
}

} // namespace reveri::platform::windows
