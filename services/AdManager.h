#pragma once
// Keeps one rewarded advertisement loaded and shows it on request; after a close or a show
// failure it loads the next one, and a failed load is tried again after a bounded back-off.
// It grants nothing itself: the key reward room grants its keys when it asks for a show.
//
// Threads: the provider raises its callbacks and events on a thread of its own. Each handler
// here only posts the work to a queue that onFrame drains, so the held advertisement, the
// retry state and the log are touched on the frame loop alone.
//
// Lifetime: the first AdManager survives scene loads; a copy in a reloaded scene destroys its
// own object at once.
#include <memory>
#include <string>

#include "platform/ads/Ads.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "services/MainThreadQueue.h"

namespace tq {

class HouseAdPanel;

// The build's ad unit identifier and request keyword (-DTQ_AD_UNIT_ID=..., -DTQ_AD_KEYWORD=...).
const char* defaultAdUnitId();
const char* defaultAdKeyword();

class AdManager : public Component {
public:
    static inline Ref<AdManager> Instance;

    // First wait after a failed load, doubled after each further failure up to the cap.
    static constexpr double kRetryFirstSec = 2.0;
    static constexpr double kRetryMaxSec = 60.0;

    std::string _adUnitId = defaultAdUnitId();
    std::string adKeyword = defaultAdKeyword();
    // The loaded advertisement: none before the first load answers or after a failed one.
    std::shared_ptr<RewardedAd> rewardedAd;
    // Where house advertisements are presented.
    Ref<HouseAdPanel> houseAdPanel;

    void LoadRewardedAd();
    void ShowRewardedAd();
    void RegisterReloadHandler(std::shared_ptr<RewardedAd> ad);
    // For scene controls: a show, then reload handlers on what is held.
    void ShowTheRewardedAd();

    // Seconds the next retry waits (kRetryFirstSec after a success).
    double nextRetrySec() const { return retrySec_; }
    bool retryPending() const { return retryPending_; }
    // Callbacks waiting for the next frame.
    size_t queuedCallbacks() const { return queue_->pending(); }

    std::string_view typeName() const override { return "AdManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onDestroy() override;

private:
    void loaded(uint64_t serial, std::shared_ptr<RewardedAd> ad, std::optional<AdError> error);
    Routine retryLoad(double waitSec, uint64_t serial);
    AdsSdk* sdk();

    std::shared_ptr<MainThreadQueue> queue_ = std::make_shared<MainThreadQueue>();
    bool duplicate_ = false;
    uint64_t loadSerial_ = 0;
    double retrySec_ = kRetryFirstSec;
    bool retryPending_ = false;
};

}  // namespace tq
