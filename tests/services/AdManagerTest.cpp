// Rewarded advertisements: the house-ad provider's threads, the advertisement manager's hand
// over of every callback to the frame loop, load failures retried with a bounded back-off,
// and the one manager that survives scene reloads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/ads/AdsModule.h"
#include "platform/ads/HouseAds.h"
#include "platform/core/Log.h"
#include "services/AdManager.h"
#include "services/MainThreadQueue.h"
#include "support/GameHarness.h"

namespace tq::test {
namespace {

using namespace std::chrono_literals;

// Tests rewarded ads from the provider's callbacks up to the manager inside a running game.
// HouseAdsSdk answers on a thread of its own, so its tests guard shared results with a mutex or
// atomics and poll with waitFor. MainThreadQueue is tested alone as the way work crosses to one
// draining thread. The AdManagerGame tests run a whole game through GameHarness: retry waits pass
// in game time while load answers arrive in real time, so their loops both step frames and sleep.
template <typename Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The predicate is tested before the deadline, so it runs at least once, and a result that
    // arrives during the last sleep still counts. It runs on the calling thread and must do its
    // own locking for data another thread writes.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A screen that presents nothing but remembers the presentation, as the panel would.
struct RecordingScreen : AdScreen {
    // Shared ownership keeps the presentation alive after show returns, so a test can play the
    // viewer and call rewardEarned and closed when it chooses.
    std::shared_ptr<AdPresentation> shown;
    bool present(std::shared_ptr<AdPresentation> p) override {
        shown = std::move(p);
        return true;
    }
};

TEST(HouseAds, CallbacksAndEventsArriveOnTheProvidersOwnThread) {
    HouseAdsSettings s;
    s.loadDelaySec = 0.01;
    HouseAdsSdk sdk(s);
    RecordingScreen screen;
    sdk.setScreen(&screen);
    const auto main = std::this_thread::get_id();

    std::mutex m;
    std::thread::id loadThread, rewardThread, closedThread;
    std::shared_ptr<RewardedAd> ad;
    std::atomic<int> events{0};
    sdk.loadRewarded("unit", AdRequest().addKeyword("kw"), [&](std::shared_ptr<RewardedAd> a, std::optional<AdError> e) {
        std::lock_guard lock(m);
        EXPECT_FALSE(e);
        loadThread = std::this_thread::get_id();
        ad = std::move(a);
        // Counted last, once the ad and the thread id are stored, so a waiter that sees the count
        // finds both in place.
        ++events;
    });
    ASSERT_TRUE(waitFor([&] { return events.load() == 1; }));
    std::lock_guard lock(m);
    ASSERT_TRUE(ad);
    EXPECT_NE(ad->responseInfo().find("[kw]"), std::string::npos);
    EXPECT_TRUE(ad->canShowAd());
    ad->addClosedHandler([&] {
        std::lock_guard l(m);
        closedThread = std::this_thread::get_id();
        ++events;
    });
    // The test still holds m during this call. The handlers lock m as well, so they cannot run
    // inside show on this thread; they have to come from another one.
    ad->show([&](const AdReward& r) {
        std::lock_guard l(m);
        EXPECT_EQ(r.type, "keys");
        rewardThread = std::this_thread::get_id();
        ++events;
    });
    EXPECT_FALSE(ad->canShowAd()) << "shown once";
    // Checked without waiting: present must have been called by the time show returns.
    ASSERT_TRUE(screen.shown);
    screen.shown->rewardEarned();
    screen.shown->closed();
    // Both handlers need m before they can count themselves, so holding it through the wait would
    // keep the count at 1 until the time limit.
    m.unlock();
    ASSERT_TRUE(waitFor([&] { return events.load() == 3; }));
    // Taken again so that the thread ids are read under the mutex and the guard above has a held
    // mutex to release.
    m.lock();
    EXPECT_NE(loadThread, main);
    EXPECT_EQ(rewardThread, loadThread);
    EXPECT_EQ(closedThread, loadThread);
}

TEST(HouseAds, FillRateAndShowFailuresAreSettings) {
    HouseAdsSettings s;
    s.loadDelaySec = 0;
    s.loadFailRate = 1.0;
    s.showFailRate = 1.0;
    HouseAdsSdk failing(s);
    std::atomic<int> errors{0};
    // A rate of 1.0 has to fail each of the five loads, with no ad and the no-fill code.
    for (int i = 0; i < 5; ++i)
        failing.loadRewarded("unit", AdRequest(), [&](std::shared_ptr<RewardedAd> a, std::optional<AdError> e) {
            if (!a && e && e->code == HouseAdsSdk::kErrorNoFill) ++errors;
        });
    ASSERT_TRUE(waitFor([&] { return errors.load() == 5; }));

    // The show failure rate is still 1.0, so this provider loads an ad and then fails to present
    // it.
    s.loadFailRate = 0.0;
    HouseAdsSdk showFails(s);
    RecordingScreen screen;
    showFails.setScreen(&screen);
    std::shared_ptr<RewardedAd> ad;
    std::mutex m;
    showFails.loadRewarded("unit", AdRequest(), [&](std::shared_ptr<RewardedAd> a, std::optional<AdError>) {
        std::lock_guard lock(m);
        ad = a;
    });
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(m); return ad != nullptr; }));
    std::atomic<int> failed{0};
    // Can stay held through the wait below, because the failure handler touches only an atomic and
    // never locks m.
    std::lock_guard lock(m);
    // The comparison adds 1 or 0, so a failure with another code leaves the count at 0 and the
    // wait below times out.
    ad->addFailedHandler([&](const AdError& e) { failed += e.code == HouseAdsSdk::kErrorPresentation; });
    ad->show([](const AdReward&) {});
    EXPECT_FALSE(screen.shown) << "a failed show presents nothing";
    EXPECT_TRUE(waitFor([&] { return failed.load() == 1; }));
}

TEST(MainThreadQueue, WorkPostedFromManyThreadsRunsOnTheDrainingThreadOnly) {
    MainThreadQueue q;
    int counter = 0;  // touched only by drained work, so it needs no lock
    const auto self = std::this_thread::get_id();
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> posters;
    // Four threads post 500 items each, 2000 in all, while this thread is already draining, so
    // posting and draining overlap.
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                q.post([&] {
                    wrongThread += std::this_thread::get_id() != self;
                    ++counter;
                });
        });
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (counter < 2000 && std::chrono::steady_clock::now() < end) q.drain();
    for (auto& p : posters) p.join();
    // Picks up what is left if the loop above stopped at its deadline; after the joins nothing
    // more can be posted.
    q.drain();
    EXPECT_EQ(counter, 2000);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(q.pending(), 0u);
}

class AdManagerGame : public ::testing::Test {
protected:
    void start(std::function<void(RunOptions&)> tweak) {
        game = std::make_unique<GameHarness>(dir.path(), tweak);
        game->bootToGame();
    }
    // Frames of game time; the provider's thread answers in real time meanwhile.
    void stepSec(double sec) {
        // Adding 0.5 rounds to the nearest frame, so stepSec(1.0 / 60) is one frame even if the
        // product falls just below 1.
        const int frames = static_cast<int>(sec * 60.0 + 0.5);
        for (int i = 0; i < frames; ++i) {
            game->step();
            std::this_thread::sleep_for(200us);
        }
    }
    // Reads the waits back from the log in the order they were written. Only lines that begin with
    // the phrase count, and stod stops after the number, so any text behind it is ignored.
    std::vector<double> retryWaits() {
        std::vector<double> out;
        for (const LogLine& l : game->log.lines()) {
            const std::string head = "Retrying the rewarded ad load in ";
            if (l.text.rfind(head, 0) == 0) out.push_back(std::stod(l.text.substr(head.size())));
        }
        return out;
    }
    // Declared before the game so that it is destroyed after it: the folder outlives the game that
    // uses it.
    TempDir dir;
    std::unique_ptr<GameHarness> game;
};

TEST_F(AdManagerGame, AFailedLoadIsRetriedWithABackOffDoublingToAMinute) {
    start([](RunOptions& o) {
        o.adLoadDelaySec = 0;
        o.adLoadFailRate = 1.0;
    });
    // The waits 2+4+8+16+32 add up to 62 s, so the first 60 s wait is logged soon after that, and
    // 200 s leaves room for further ones at the cap.
    stepSec(200.0);
    const std::vector<double> waits = retryWaits();
    ASSERT_GE(waits.size(), 6u);
    // Doubling 32 would give 64; the cap makes it 60, and the waits stay there.
    const std::vector<double> expected = {2, 4, 8, 16, 32, 60};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(waits[i], expected[i]) << i;
    for (size_t i = expected.size(); i < waits.size(); ++i) EXPECT_DOUBLE_EQ(waits[i], 60.0);
    size_t errors = 0;
    for (const LogLine& l : game->log.lines())
        errors += l.isError && l.text.rfind("Rewarded ad failed to load an ad with error : code 3: no fill", 0) == 0;
    EXPECT_EQ(errors, waits.size()) << "every failure is logged as an error and retried";
    EXPECT_FALSE(AdManager::Instance->rewardedAd);
}

TEST_F(AdManagerGame, TheRetryLoadsOnceTheProviderFillsAgainAndTheBackOffStartsOver) {
    start([](RunOptions& o) {
        o.adLoadDelaySec = 0;
        o.adLoadFailRate = 1.0;
    });
    // The first failure comes back on the provider's clock: wait for it in real time.
    for (int i = 0; i < 3000 && retryWaits().empty(); ++i) {
        std::this_thread::sleep_for(1ms);
        game->step();
    }
    ASSERT_EQ(retryWaits(), std::vector<double>{2.0});
    // The loop above stops on the frame in which the retry was logged, so this is the game time at
    // which the wait began.
    const double failedAt = game->engine().clock().timeSec;
    EXPECT_FALSE(AdManager::Instance->rewardedAd);
    // Changed while the 2 s wait is running: the provider could fill a request from now on, so the
    // check at 1.8 s shows that the manager really waits.
    AdsModule::of(game->engine())->house()->setLoadFailRate(0.0);
    while (game->engine().clock().timeSec < failedAt + 1.8) game->step();
    EXPECT_FALSE(AdManager::Instance->rewardedAd) << "nothing loads before the wait is over";
    for (int i = 0; i < 3000 && !AdManager::Instance->rewardedAd; ++i) {
        std::this_thread::sleep_for(1ms);
        game->step();
    }
    ASSERT_TRUE(AdManager::Instance->rewardedAd) << "the retry loaded";
    // The small allowance covers rounding in the summed frame times.
    EXPECT_GE(game->engine().clock().timeSec, failedAt + 2.0 - 1e-6);
    // Had the back-off not started over, the next wait after one failure would be 4 s.
    EXPECT_EQ(AdManager::Instance->nextRetrySec(), AdManager::kRetryFirstSec);
    EXPECT_EQ(retryWaits().size(), 1u);
}

TEST_F(AdManagerGame, ASecondManagerInAReloadedSceneDestroysItselfAndTheFirstKeepsItsAd) {
    start([](RunOptions& o) { o.adLoadDelaySec = 0; });
    // Steps one frame at a time, for at most 200 frames, until the manager exists and holds its
    // ad.
    for (int i = 0; i < 200 && !(AdManager::Instance && AdManager::Instance->rewardedAd); ++i) stepSec(1.0 / 60);
    ASSERT_TRUE(AdManager::Instance && AdManager::Instance->rewardedAd);
    AdManager* first = AdManager::Instance.get();
    // Holding the ad here keeps it alive, so the later comparison cannot match a new ad placed at
    // the same address.
    std::shared_ptr<RewardedAd> ad = first->rewardedAd;
    const size_t loads = game->log.count("Loading the rewarded ad.");
    game->reloadGame();
    game->step(3);
    EXPECT_EQ(AdManager::Instance.get(), first);
    EXPECT_EQ(first->rewardedAd, ad);
    int managers = 0;
    game->engine().scene().forEachObject([&](SceneObject& o) {
        // A second manager that has already asked for its own destruction may still be listed in
        // the scene, so pending objects are left out of the count.
        if (o.getComponent<AdManager>() && !o.isDestroyPending()) ++managers;
    });
    EXPECT_EQ(managers, 1);
    EXPECT_EQ(game->log.count("Loading the rewarded ad."), loads) << "a reload starts no load";
    EXPECT_TRUE(game->find("House Ad Panel")) << "the panel lives on with its manager";
}

}  // namespace
}  // namespace tq::test
