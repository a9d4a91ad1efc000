#pragma once
// The obstacle group of one stage. When the group is enabled (its stage becomes the active
// one) it gathers the obstacles below it and registers itself and their number with the
// obstacle manager. EnableObstacles() lets the whole group loose: its animations stop and
// every obstacle becomes a free physics body.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Obstacles;

class ObstacleHolders : public Component {
public:
    // Obstacles found when the group was last enabled.
    int32_t ObstaclesCount = 0;

    // Releases the group: animators below it stop, the obstacles stop being held.
    void EnableObstacles();

    // The obstacles gathered at the last enable, in depth-first order.
    const std::vector<Ref<tq::Obstacles>>& obstacles() const { return Obstacles; }

    std::string_view typeName() const override { return "ObstacleHolders"; }
    bool callAction(std::string_view operation, float value) override;
    void onEnable() override;

private:
    std::vector<Ref<tq::Obstacles>> Obstacles;
};

}  // namespace tq
