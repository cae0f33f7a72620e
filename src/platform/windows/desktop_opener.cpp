// Links and folders open through the shell's default handlers; an item is
// shown selected in its Explorer window. No command line is ever built.
#include "files/opener.h"

#include "platform/windows/wide_text.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace reveri::files {
namespace {

using platform::windows::systemMessage;
using platform::windows::toWide;

OpenOutcome shellExecute(const std::string& target, const wchar_t* verb)
{
    const std::wstring wide = toWide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return std::nullopt;
    return systemMessage(GetLastError());
}

// The shell's item functions need COM on the calling thread.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

struct IdListFreer {
    void operator()(ITEMIDLIST* p) const { ILFree(p); }
};

class ShellOpener final : public DesktopOpener {
public:
    OpenOutcome openUri(const std::string& uri) override { return shellExecute(uri, L"open"); }

    OpenOutcome openFolder(const std::string& path) override { return shellExecute(path, L"explore"); }

    void showItem(const std::string& path, std::function<void(OpenOutcome)> done) override
    {
        const ComScope com;
        PIDLIST_ABSOLUTE raw = nullptr;
        HRESULT hr = SHParseDisplayName(toWide(path).c_str(), nullptr, &raw, 0, nullptr);
        const std::unique_ptr<ITEMIDLIST, IdListFreer> item(raw);
        if (SUCCEEDED(hr)) hr = SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
        if (SUCCEEDED(hr)) return done(std::nullopt);
        // Without a shell view to select in, the item's folder is opened instead.
        const auto slash = path.rfind('\\');
        done(slash == std::string::npos ? OpenOutcome(systemMessage(static_cast<unsigned long>(hr)))
                                        : openFolder(path.substr(0, slash)));
    }
};

} // namespace

// The shell answers SHOpenFolderAndSelectItems itself, without a separate file
// manager to wait for, so there is no time-out to apply.
std::unique_ptr<DesktopOpener> makeDesktopOpener(std::chrono::milliseconds) { return std::make_unique<ShellOpener>(); }

} // namespace reveri::files
