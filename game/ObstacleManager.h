#pragma once
// Counts the obstacles of the active stage. The stage's obstacle groups register with it.
#include <cstdint>

#include "platform/Component.h"
#include "platform/Fields.h"

namespace tq {

class ObstacleManager : public Component {
public:
    static inline Ref<ObstacleManager> Instance;

    int32_t ObstaclesCleared = 0;

    std::string_view typeName() const override { return "ObstacleManager"; }
    void onCreate() override {
        if (!Instance) Instance = this;
    }
    void onDestroy() override {
        if (Instance == this) Instance.reset();
    }
};

}  // namespace tq
