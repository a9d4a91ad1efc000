#pragma once
// The tutorial hand shown before each stage.
#include "platform/Component.h"

namespace tq {

class Tutorial : public Component {
public:
    // Moves the hand one stage further on.
    void MoveForward() {}

    std::string_view typeName() const override { return "Tutorial"; }
};

}  // namespace tq
