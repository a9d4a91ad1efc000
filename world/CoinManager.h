#pragma once
// The scene's coins and the coin counter.
#include <cstdint>

#include "platform/Component.h"
#include "platform/Fields.h"
#include "platform/SceneObject.h"

namespace tq {

class CoinManager : public Component {
public:
    static inline Ref<CoinManager> Instance;

    // The object holding the scene's coins.
    Ref<SceneObject> coinsParent;

    void DisableCoins() {
        if (coinsParent) coinsParent->setActive(false);
    }

    std::string_view typeName() const override { return "CoinManager"; }
    void fields(FieldReader& f) override { f.field("coinsParent", coinsParent); }
    void onCreate() override {
        if (!Instance) Instance = this;
    }
    void onDestroy() override {
        if (Instance == this) Instance.reset();
    }
};

}  // namespace tq
