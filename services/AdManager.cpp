/*
 * Provider callbacks only post work to queue_, and onFrame runs it, so a load, close, failure or
 * reward changes state here on a later drain. A load's answer goes to loaded, which either holds
 * the new advertisement or starts a delayed retry through retryLoad. loadSerial_ numbers the
 * loads, so a failure or a retry can tell whether a newer load has begun. Closing a shown
 * advertisement, or failing to show it, leads back to LoadRewardedAd.
 */
#include "services/AdManager.h"

#include <algorithm>
#include <sstream>

#include "platform/ads/AdsModule.h"
#include "platform/core/Engine.h"
#include "platform/ads/HouseAds.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "services/HouseAdPanel.h"

#ifndef TQ_AD_UNIT_ID_DEFAULT
// A build that defines this name itself replaces the value; it must be a quoted string, as it is
// returned as a const char*.
#define TQ_AD_UNIT_ID_DEFAULT "tumblequarry-rewarded-keys"
#endif
#ifndef TQ_AD_KEYWORD_DEFAULT
#define TQ_AD_KEYWORD_DEFAULT "casual-game"
#endif

namespace tq {

const char* defaultAdUnitId() { return TQ_AD_UNIT_ID_DEFAULT; }
const char* defaultAdKeyword() { return TQ_AD_KEYWORD_DEFAULT; }

namespace {
// The default text form of a double: "3", "2.5".
std::string doubleText(double v) {
    std::ostringstream s;
    // The stream's default is six significant digits: 60.0 gives "60" and 0.1234567 gives
    // "0.123457".
    s << v;
    return s.str();
}
}  // namespace

void AdManager::fields(FieldReader& f) { f.field("houseAdPanel", houseAdPanel); }

bool AdManager::callAction(std::string_view operation, float) {
    if (operation == "ShowTheRewardedAd") ShowTheRewardedAd();
    else if (operation == "LoadRewardedAd") LoadRewardedAd();
    else return false;
    return true;
}

AdsSdk* AdManager::sdk() {
    AdsModule* ads = AdsModule::of(engine());
    return ads ? &ads->sdk() : nullptr;
}

void AdManager::onCreate() {
    if (Instance) {
        // The first one lives on across scene loads and keeps its advertisement.
        duplicate_ = true;
        scene().destroy(&object());
        return;
    }
    Instance = this;
    object().keepAcrossLoads();
}

void AdManager::onStart() {
    // A duplicate that is about to be destroyed must not set up the provider or start a load of
    // its own.
    if (duplicate_) return;
    if (AdsModule* ads = AdsModule::of(engine())) {
        if (HouseAdsSdk* house = ads->house()) house->setScreen(houseAdPanel.get());
    }
    AdsSdk* s = sdk();
    if (!s) {
        engine().log().error("Rewarded ads are off: the game has no advertisement provider.");
        return;
    }
    s->initialize([] {});
    LoadRewardedAd();
}

void AdManager::onFrame() { queue_->drain(); }

void AdManager::onDestroy() {
    // A duplicate gets here with Instance pointing at the first manager, so it clears nothing. The
    // house screen is unset only while it is still this manager's panel.
    if (Instance == this) {
        Instance.reset();
        if (AdsModule* ads = AdsModule::of(engine()))
            if (HouseAdsSdk* house = ads->house(); house && house->screen() == houseAdPanel.get()) house->setScreen(nullptr);
    }
    if (rewardedAd) rewardedAd->destroy();
    rewardedAd.reset();
}

void AdManager::LoadRewardedAd() {
    // The held advertisement is given up before the new request, so until loaded stores another,
    // ShowRewardedAd returns without showing.
    if (rewardedAd) {
        rewardedAd->destroy();
        rewardedAd.reset();
    }
    engine().log().info("Loading the rewarded ad.");
    AdsSdk* s = sdk();
    if (!s) return;
    AdRequest request;
    request.addKeyword(adKeyword);
    const uint64_t serial = ++loadSerial_;
    // Raised on the provider's thread: only the queue is touched there.
    std::weak_ptr<MainThreadQueue> queue = queue_;
    // The manager owns the queue and the callback holds it weakly: once the manager is gone the
    // lock fails and no work with a dead this is posted.
    s->loadRewarded(_adUnitId, request, [queue, serial, this](std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
        if (auto q = queue.lock()) q->post([this, serial, ad, error] { loaded(serial, ad, error); });
    });
}

void AdManager::loaded(uint64_t serial, std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
    if (error || !ad) {
        engine().log().error("Rewarded ad failed to load an ad with error : " + (error ? error->describe() : std::string()));
        // Only the newest load decides about a retry, and only while nothing is held.
        if (serial != loadSerial_ || rewardedAd || retryPending_) return;
        const double wait = retrySec_;
        // The wait was read before this doubling, so repeated failures wait 2, 4, 8, 16 and 32 s,
        // then 60 s, because 64 is cut to the cap.
        retrySec_ = std::min(retrySec_ * 2.0, kRetryMaxSec);
        retryPending_ = true;
        engine().log().info("Retrying the rewarded ad load in " + doubleText(wait) + " s.");
        startRoutine(retryLoad(wait, serial));
        return;
    }
    engine().log().info("Rewarded ad loaded with response : " + ad->responseInfo());
    // An older load may still answer after a newer one; the later arrival is kept and the one held
    // before is destroyed, unless both are the same object.
    if (rewardedAd && rewardedAd != ad) rewardedAd->destroy();
    rewardedAd = std::move(ad);
    retrySec_ = kRetryFirstSec;
}

Routine AdManager::retryLoad(double waitSec, uint64_t serial) {
    co_await waitSeconds(waitSec);
    retryPending_ = false;
    // A load started meanwhile (a close, a show failure) makes this one needless.
    if (serial == loadSerial_ && !rewardedAd) LoadRewardedAd();
}

void AdManager::ShowRewardedAd() {
    if (!rewardedAd || !rewardedAd->canShowAd()) return;
    std::weak_ptr<MainThreadQueue> queue = queue_;
    rewardedAd->show([queue, this](const AdReward& reward) {
        if (auto q = queue.lock())
            q->post([this, reward] {
                engine().log().info("Rewarded ad rewarded the user. Type: " + reward.type +
                                    ", amount: " + doubleText(reward.amount) + ".");
            });
    });
}

void AdManager::RegisterReloadHandler(std::shared_ptr<RewardedAd> ad) {
    if (!ad) return;
    std::weak_ptr<MainThreadQueue> queue = queue_;
    ad->addClosedHandler([queue, this] {
        if (auto q = queue.lock())
            q->post([this] {
                engine().log().info("Rewarded Ad full screen content closed.");
                LoadRewardedAd();
            });
    });
    ad->addFailedHandler([queue, this](const AdError& error) {
        if (auto q = queue.lock())
            q->post([this, error] {
                engine().log().error("Rewarded ad failed to open full screen content with error : " + error.describe());
                LoadRewardedAd();
            });
    });
}

void AdManager::ShowTheRewardedAd() {
    ShowRewardedAd();
    // The show's callback only queues work, so rewardedAd is still the same advertisement here.
    if (rewardedAd) RegisterReloadHandler(rewardedAd);
}

}  // namespace tq
