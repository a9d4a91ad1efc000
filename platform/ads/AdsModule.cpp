/*
 * Ties an advertisement provider to the engine's module list for as long as this object lives, and
 * finds it there again by type; after detach() the destructor leaves the engine untouched.
 */
#include "platform/ads/AdsModule.h"

#include "platform/ads/HouseAds.h"

namespace tq {

AdsModule::AdsModule(Engine& engine, std::unique_ptr<AdsSdk> sdk) : engine_(&engine), sdk_(std::move(sdk)) {
    engine.addModule(this);
}

AdsModule::~AdsModule() {
    if (engine_) engine_->removeModule(this);
}

AdsModule* AdsModule::of(Engine& engine) {
    for (EngineModule* m : engine.modules())
        if (auto* a = dynamic_cast<AdsModule*>(m)) return a;
    return nullptr;
}

HouseAdsSdk* AdsModule::house() { return dynamic_cast<HouseAdsSdk*>(sdk_.get()); }

}  // namespace tq
