#pragma once
// The engine's advertisement provider, handed down by the composition root like the other
// engine services. Game code finds it with AdsModule::of(engine).
#include <memory>

#include "platform/ads/Ads.h"
#include "platform/core/Engine.h"

namespace tq {

class HouseAdsSdk;

class AdsModule : public EngineModule {
public:
    // Registers itself with the engine; must be destroyed after every component that uses the
    // provider (after the engine's scene) and takes itself out of the engine's modules.
    AdsModule(Engine& engine, std::unique_ptr<AdsSdk> sdk);
    ~AdsModule() override;
    AdsModule(const AdsModule&) = delete;
    AdsModule& operator=(const AdsModule&) = delete;

    // The engine's provider, or nullptr when it has none.
    static AdsModule* of(Engine& engine);
    AdsSdk& sdk() { return *sdk_; }
    // The provider when it is the house-advertisement one (it needs a screen), else nullptr.
    HouseAdsSdk* house();
    // The engine is going first: stop using it.
    void detach() { engine_ = nullptr; }

private:
    Engine* engine_;
    std::unique_ptr<AdsSdk> sdk_;
};

}  // namespace tq
