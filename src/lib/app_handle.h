#pragma once
// What a command may ask of the running application. The desktop build hands
// in the real window and event loop; the terminal tool and tests a null one.
namespace reveri {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void requestExit() = 0;
    // False when no desktop application runs (terminal tool): commands that
    // need the window answer an error then.
    virtual bool hasWindow() const = 0;
};

class NullApp final : public AppHandle {
public:
    void requestExit() override { exitRequested = true; }
    bool hasWindow() const override { return false; }
    bool exitRequested = false;
};

} // namespace reveri
