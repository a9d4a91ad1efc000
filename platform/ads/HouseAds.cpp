/*
 * Answers load requests after a delay with an advertisement or a no-fill error, and turns what the
 * screen reports about a showing into reward, closed and failed callbacks. Each callback is posted
 * to the worker's runner and called from there, not from inside the call that caused it. A showing
 * reaches the screen as a presentation object, whose reports travel back through the advertisement
 * to the game's handlers. The provider owns the worker, while advertisements and queued loads hold
 * it weakly.
 */
#include "platform/ads/HouseAds.h"

#include <mutex>
#include <random>
#include <vector>

#include "platform/core/TaskRunner.h"

namespace tq {

std::string AdError::describe() const { return "code " + std::to_string(code) + ": " + message; }

AdRequest& AdRequest::addKeyword(std::string keyword) {
    keywords.push_back(std::move(keyword));
    return *this;
}

// The provider's tasks on the platform's runner (its own thread on the desktop, the page's
// timers in a browser), and the random source of its decisions.
struct HouseAdsSdk::Worker {
    explicit Worker(uint64_t seed) : runner(makeTaskRunner()), random(seed) {}

    void post(double delaySec, std::function<void()> fn) { runner->post(delaySec, std::move(fn)); }
    void stop() { runner->stop(); }
    // A share in [0, 1) for the provider's random decisions; any thread.
    double draw() {
        // Loads and shows draw from this one generator, which is not safe for concurrent use by
        // itself; the order of draws decides which request gets which share of a seed's sequence.
        std::lock_guard lock(randomMutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(random);
    }

    std::unique_ptr<TaskRunner> runner;
    std::mutex randomMutex;
    std::mt19937_64 random;
};

namespace {

using Worker = HouseAdsSdk::Worker;

class HouseRewardedAd : public RewardedAd, public std::enable_shared_from_this<HouseRewardedAd> {
public:
    HouseRewardedAd(std::weak_ptr<Worker> worker, HouseAdsSdk& sdk, std::string info)
        : worker_(std::move(worker)), sdk_(&sdk), info_(std::move(info)) {}

    std::string responseInfo() const override { return info_; }

    bool canShowAd() const override {
        std::lock_guard lock(mutex_);
        return !shown_ && !destroyed_;
    }

    void show(std::function<void(const AdReward&)> onReward) override {
        bool refused = false;
        {
            // Testing and setting shown_ under one lock lets a single call through. A refused call
            // leaves onReward_ alone, so the first showing keeps its callback.
            std::lock_guard lock(mutex_);
            refused = shown_ || destroyed_;
            if (!refused) {
                shown_ = true;
                onReward_ = std::move(onReward);
            }
        }
        if (refused) return raiseFailed({HouseAdsSdk::kErrorAlreadyShown, "the ad has already been shown"});
        // From here on the advertisement is spent: shown_ stays true even if presenting fails
        // below, so another try needs a new load.
        const double failRate = sdk_->settings().showFailRate;
        AdScreen* screen = sdk_->screen();
        if (!screen) return raiseFailed({HouseAdsSdk::kErrorPresentation, "no screen to present the ad on"});
        auto self = shared_from_this();
        // A rate of 0 draws nothing and leaves the random sequence as it was. At 0.25, a draw of
        // 0.1 fails and 0.25 itself passes; at 1 every draw fails, as draws stay below 1.
        if (failRate > 0.0 && drawShare() < failRate)
            return raiseFailed({HouseAdsSdk::kErrorPresentation, "the ad could not be presented"});
        if (!screen->present(std::make_shared<Presentation>(self, sdk_->settings().countdownSec)))
            raiseFailed({HouseAdsSdk::kErrorPresentation, "the screen is busy"});
    }

    void addClosedHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(std::move(handler));
    }
    void addFailedHandler(std::function<void(const AdError&)> handler) override {
        std::lock_guard lock(mutex_);
        failed_.push_back(std::move(handler));
    }
    void destroy() override {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
        closed_.clear();
        failed_.clear();
        onReward_ = nullptr;
    }

    // From the presentation, on the frame loop.
    void earned() {
        // The task holds the advertisement alive until it runs, and checks destroyed_ only then,
        // so a destroy() made in between still silences it. The callback is copied out and called
        // unlocked, because a handler that calls destroy() would otherwise lock the same mutex
        // twice.
        post([self = shared_from_this()] {
            std::function<void(const AdReward&)> fn;
            {
                std::lock_guard lock(self->mutex_);
                if (self->destroyed_) return;
                fn = self->onReward_;
            }
            if (fn) fn(AdReward{"keys", 3.0});
        });
    }
    void wasClosed() {
        post([self = shared_from_this()] {
            std::vector<std::function<void()>> handlers;
            {
                std::lock_guard lock(self->mutex_);
                if (self->destroyed_) return;
                handlers = self->closed_;
            }
            for (auto& h : handlers) h();
        });
    }

private:
    // Holds its advertisement strongly, so a showing can still report after the game has dropped
    // its own pointer.
    class Presentation : public AdPresentation {
    public:
        Presentation(std::shared_ptr<HouseRewardedAd> ad, double countdownSec)
            : ad_(std::move(ad)), countdownSec_(countdownSec) {}
        double countdownSec() const override { return countdownSec_; }
        void rewardEarned() override {
            // Closing before the countdown ends forfeits the reward: a report that comes after
            // closed() is ignored.
            if (earned_ || closed_) return;
            earned_ = true;
            ad_->earned();
        }
        void closed() override {
            if (closed_) return;
            closed_ = true;
            ad_->wasClosed();
        }

    private:
        std::shared_ptr<HouseRewardedAd> ad_;
        double countdownSec_;
        bool earned_ = false, closed_ = false;
    };

    void post(std::function<void()> fn) {
        if (auto w = worker_.lock()) w->post(0.0, std::move(fn));
    }
    double drawShare() {
        auto w = worker_.lock();
        // Without a worker the share is 1.0, which is not below any rate in 0..1, so no random
        // failure is chosen.
        return w ? w->draw() : 1.0;
    }
    void raiseFailed(AdError error) {
        post([self = shared_from_this(), error] {
            std::vector<std::function<void(const AdError&)>> handlers;
            {
                std::lock_guard lock(self->mutex_);
                if (self->destroyed_) return;
                handlers = self->failed_;
            }
            for (auto& h : handlers) h(error);
        });
    }

    std::weak_ptr<Worker> worker_;
    HouseAdsSdk* sdk_;
    // Never changes after construction, so responseInfo() reads it without the lock.
    const std::string info_;
    mutable std::mutex mutex_;
    bool shown_ = false, destroyed_ = false;
    std::function<void(const AdReward&)> onReward_;
    std::vector<std::function<void()>> closed_;
    std::vector<std::function<void(const AdError&)>> failed_;
};

}  // namespace

HouseAdsSdk::HouseAdsSdk(HouseAdsSettings settings)
    : settings_(settings), worker_(std::make_shared<Worker>(settings.seed)) {}

HouseAdsSdk::~HouseAdsSdk() { worker_->stop(); }

void HouseAdsSdk::initialize(std::function<void()> onDone) {
    worker_->post(0.0, [fn = std::move(onDone)] {
        if (fn) fn();
    });
}

void HouseAdsSdk::loadRewarded(const std::string& adUnitId, const AdRequest& request, RewardedAdLoaded onLoaded) {
    std::string keywords;
    // Keywords "a" and "b" for unit "u" give "house ad #1 for u [a,b]" on the first load.
    for (const auto& k : request.keywords) keywords += (keywords.empty() ? "" : ",") + k;
    const std::string info = "house ad #" + std::to_string(nextAdSerial_++) + " for " + adUnitId + " [" + keywords + "]";
    // A strong pointer in the queued task would form a cycle, since the worker owns the runner
    // that holds the task.
    std::weak_ptr<Worker> weak = worker_;
    // Copied now, so the task does not read settings_ on another thread while the frame loop may
    // change it.
    const double failRate = settings_.loadFailRate;
    HouseAdsSdk* sdk = this;
    worker_->post(settings_.loadDelaySec, [weak, failRate, sdk, info, fn = std::move(onLoaded)] {
        auto w = weak.lock();
        if (!w || !fn) return;
        if (failRate > 0.0 && w->draw() < failRate) {
            fn(nullptr, AdError{kErrorNoFill, "no fill"});
            return;
        }
        // The provider outlives this task: its destructor stops the worker before it goes.
        fn(std::make_shared<HouseRewardedAd>(weak, *sdk, info), std::nullopt);
    });
}

}  // namespace tq
