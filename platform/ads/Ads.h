#pragma once
// Rewarded video advertisements, shaped like a mobile advertising SDK: initialise once, build
// a request with keywords, load an advertisement for an ad unit (the answer comes later),
// ask whether it can show, show it with a reward callback, listen for its closed and failed
// events, destroy it when done.
//
// Threads. Calls into the SDK may come from the frame loop's thread. Like a real SDK, an
// implementation raises its completion callbacks, reward callbacks and events on a thread of
// its own: a handler must not touch game state directly; it hands the work to the frame loop
// (see services/MainThreadQueue.h). A RewardedAd may be queried from any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

struct AdError {
    int code = 0;
    std::string message;
    // "code 3: no fill" - what the log shows.
    std::string describe() const;
};

struct AdReward {
    std::string type;
    double amount = 0;
};

struct AdRequest {
    std::vector<std::string> keywords;
    AdRequest& addKeyword(std::string keyword);
};

class RewardedAd {
public:
    virtual ~RewardedAd() = default;
    // A printable description of the answer that filled this advertisement.
    virtual std::string responseInfo() const = 0;
    // True while the advertisement can be shown now (false once shown or destroyed).
    virtual bool canShowAd() const = 0;
    // Presents the full-screen advertisement; onReward is raised when the viewer earns the
    // reward. An advertisement that cannot show raises its failed event instead.
    virtual void show(std::function<void(const AdReward&)> onReward) = 0;
    // Adds a handler of the closed event (raised once the viewer closes the advertisement).
    virtual void addClosedHandler(std::function<void()> handler) = 0;
    // Adds a handler of the failed event (raised when the advertisement cannot be presented).
    virtual void addFailedHandler(std::function<void(const AdError&)> handler) = 0;
    // Releases it; nothing of it is raised afterwards.
    virtual void destroy() = 0;
};

using RewardedAdLoaded = std::function<void(std::shared_ptr<RewardedAd> ad, std::optional<AdError> error)>;

class AdsSdk {
public:
    virtual ~AdsSdk() = default;
    // Called once before the first load; onDone is raised when the SDK is ready.
    virtual void initialize(std::function<void()> onDone) = 0;
    // Loads a rewarded advertisement; onLoaded later receives an advertisement or an error
    // (either may be missing).
    virtual void loadRewarded(const std::string& adUnitId, const AdRequest& request, RewardedAdLoaded onLoaded) = 0;
};

}  // namespace tq
