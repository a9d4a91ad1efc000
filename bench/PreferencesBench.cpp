// Cost of the preference store's per-frame commit. A frame is 100 setInt calls and one
// commit(), on a real file. The game sets most values every frame without changing them,
// so the unchanged frame is the one that must stay near the no-op baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeysPerFrame = 100;

class TempStore {
public:
    TempStore() : log_(false) {
        std::string pattern = (fs::temp_directory_path() / "tq-prefs-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        prefs_ = tq::Preferences::open((dir_ / "prefs.sqlite").string(), log_);
        for (int i = 0; i < kKeysPerFrame; ++i) keys_.push_back("key" + std::to_string(i));
        for (const auto& k : keys_) prefs_->setInt(k, 0);
        prefs_->commit();
    }
    ~TempStore() {
        prefs_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    tq::Preferences& prefs() { return *prefs_; }
    const std::vector<std::string>& keys() const { return keys_; }
    bool onDisk() const { return !prefs_->path().empty(); }

private:
    tq::Log log_;
    fs::path dir_;
    std::unique_ptr<tq::Preferences> prefs_;
    std::vector<std::string> keys_;
};

// The loop and key walk alone, with nothing stored.
void BM_NoOpFrame(benchmark::State& state) {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeysPerFrame; ++i) keys.push_back("key" + std::to_string(i));
    for (auto _ : state) {
        for (const auto& k : keys) benchmark::DoNotOptimize(k.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoOpFrame);

void BM_FrameUnchanged(benchmark::State& state) {
    TempStore store;
    if (!store.onDisk()) state.SkipWithError("store fell back to memory");
    for (auto _ : state) {
        for (const auto& k : store.keys()) store.prefs().setInt(k, 0);
        store.prefs().commit();
    }
}
BENCHMARK(BM_FrameUnchanged);

void BM_FrameAllChanged(benchmark::State& state) {
    TempStore store;
    if (!store.onDisk()) state.SkipWithError("store fell back to memory");
    int32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (const auto& k : store.keys()) store.prefs().setInt(k, frame);
        store.prefs().commit();
    }
}
BENCHMARK(BM_FrameAllChanged)->UseRealTime();

// The usual busy frame: everything set again, one value really new (a coin picked up).
void BM_FrameOneChanged(benchmark::State& state) {
    TempStore store;
    if (!store.onDisk()) state.SkipWithError("store fell back to memory");
    int32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (const auto& k : store.keys()) store.prefs().setInt(k, k == store.keys().front() ? frame : 0);
        store.prefs().commit();
    }
}
BENCHMARK(BM_FrameOneChanged)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
