#pragma once
// The advertisement provider that ships: house advertisements, which promote the game's own
// content instead of a network's. It behaves like a network SDK where the game can tell: a
// load answers after a delay, a share of loads find no fill, a share of shows fail, and every
// callback and event is raised on the provider's own worker thread.
//
// Showing needs a screen to present on (an AdScreen, set by the game's house-ad panel). The
// screen runs the advertisement on the frame loop and tells the presentation when the viewer
// has earned the reward and when the advertisement was closed; the provider raises the reward
// callback and the closed event for them on its worker.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ads/Ads.h"

namespace tq {

struct HouseAdsSettings {
    // Seconds (real time) from a load request to its answer.
    double loadDelaySec = 2.0;
    // Share of loads that find no advertisement, 0..1.
    double loadFailRate = 0.0;
    // Share of shows that fail to present, 0..1.
    double showFailRate = 0.0;
    // Seconds the viewer watches before the reward is earned (game time, on the screen).
    double countdownSec = 5.0;
    uint64_t seed = 1;
};

// One showing of an advertisement, handed to the screen. Calls come from the frame loop.
class AdPresentation {
public:
    virtual ~AdPresentation() = default;
    virtual double countdownSec() const = 0;
    // The viewer watched to the end of the countdown (once; later calls do nothing).
    virtual void rewardEarned() = 0;
    // The viewer closed the advertisement, early or not (once).
    virtual void closed() = 0;
};

// Where house advertisements are presented (the game's full-screen panel).
class AdScreen {
public:
    virtual ~AdScreen() = default;
    // Starts presenting; false when the screen cannot present now.
    virtual bool present(std::shared_ptr<AdPresentation> presentation) = 0;
};

class HouseAdsSdk : public AdsSdk {
public:
    explicit HouseAdsSdk(HouseAdsSettings settings);
    // Stops the worker; whatever it had not raised yet is dropped.
    ~HouseAdsSdk() override;
    HouseAdsSdk(const HouseAdsSdk&) = delete;
    HouseAdsSdk& operator=(const HouseAdsSdk&) = delete;

    void initialize(std::function<void()> onDone) override;
    void loadRewarded(const std::string& adUnitId, const AdRequest& request, RewardedAdLoaded onLoaded) override;

    // The screen shows are presented on (nullptr: none; shows then fail). Frame loop only.
    void setScreen(AdScreen* screen) { screen_ = screen; }
    AdScreen* screen() const { return screen_; }
    const HouseAdsSettings& settings() const { return settings_; }
    // The share of loads that find no fill from the next load on. Frame loop only.
    void setLoadFailRate(double share) { settings_.loadFailRate = share; }

    // Error codes, as a network SDK would give them.
    static constexpr int kErrorNoFill = 3;
    static constexpr int kErrorAlreadyShown = 11;
    static constexpr int kErrorPresentation = 12;

    // The worker thread and its timed queue; advertisements hold it weakly, so one that
    // outlives the provider raises nothing.
    struct Worker;

private:
    HouseAdsSettings settings_;
    AdScreen* screen_ = nullptr;
    uint64_t nextAdSerial_ = 1;
    std::shared_ptr<Worker> worker_;
};

}  // namespace tq
