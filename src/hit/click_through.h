#pragma once
// When the main window lets mouse input through: the decision of one pass and
// the poller that repeats it every 30 ms.
#include "hit/hit_regions.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace reveri::hit {

inline constexpr std::chrono::milliseconds kPollPeriod{30};
inline constexpr double kRegionMargin = 3.0;
inline constexpr double kSmallestScale = 0.5;
inline constexpr double kUnreadableScale = 1.0;

struct ScreenPoint {
    double x = 0, y = 0;
};
struct ScreenOrigin {
    int x = 0, y = 0;
};

// What the window and pointer answered this pass; nothing for a failed read.
struct PassReadings {
    std::optional<bool> visible;
    std::optional<bool> leftButtonHeld;
    std::optional<ScreenPoint> pointer;      // physical pixels
    std::optional<ScreenOrigin> clientArea;  // physical pixels
    std::optional<double> scale;             // physical per logical pixel
};

// The click-through switch to request this pass (true: let input through), or
// nothing when the window stays as it is. `ignoring` is what was last asked.
std::optional<bool> decideSwitch(const std::vector<HitRegion>& regions, const PassReadings& readings, bool ignoring);

// What the poller needs from the desktop. Reads answer nothing on failure.
class ClickThroughWindow {
public:
    virtual ~ClickThroughWindow() = default;
    virtual bool findMainWindow() = 0;
    virtual std::optional<bool> isVisible() = 0;
    virtual std::optional<ScreenOrigin> innerPosition() = 0;
    virtual std::optional<double> scaleFactor() = 0;
    virtual std::optional<ScreenPoint> pointerPosition() = 0;
    virtual std::optional<bool> leftButtonHeld() = 0;
    virtual bool setClickThrough(bool on) = 0;
};

class ClickThroughPoller {
public:
    ClickThroughPoller(std::shared_ptr<const HitRegions> regions, std::shared_ptr<ClickThroughWindow> window);

    // One pass without the sleep.
    void runPass();
    bool ignoring() const { return ignoring_; }

private:
    std::shared_ptr<const HitRegions> regions_;
    std::shared_ptr<ClickThroughWindow> window_;
    // A new window receives mouse input.
    bool ignoring_ = false;
};

// Starts the poller on its own thread for the rest of the process; it owns a
// share of the store and the window and is never joined.
void startClickThroughPoller(std::shared_ptr<const HitRegions> regions, std::shared_ptr<ClickThroughWindow> window);

} // namespace reveri::hit
