#pragma once
// Moves the camera on to the next stage.
#include "platform/Component.h"

namespace tq {

class CameraMovement : public Component {
public:
    void MoveCamera() {}

    std::string_view typeName() const override { return "CameraMovement"; }
};

}  // namespace tq
