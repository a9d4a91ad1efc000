#pragma once
// A trigger volume that takes the ball out of play when it falls in (a pit, the ground
// below the table). An enemy that falls in is only logged.
#include <cstdint>

#include "platform/core/Component.h"

namespace tq {

class ObstacleDeactivator : public Component {
public:
    static constexpr int kVibrationMs = 25;

    // Balls removed by this volume so far (starts at the scene's value).
    int32_t obstacleCount = 0;

    std::string_view typeName() const override { return "ObstacleDeactivator"; }
    void fields(FieldReader& f) override;
    void onTriggerEnter(Collider& other) override;
};

}  // namespace tq
