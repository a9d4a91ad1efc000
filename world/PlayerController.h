#pragma once
// The ball.
#include "platform/Component.h"
#include "platform/Fields.h"

namespace tq {

class PlayerController : public Component {
public:
    static inline Ref<PlayerController> instance;

    bool processInput = true;

    // The sideways move to the middle of the table between stages.
    void MoveToCenter() {}

    std::string_view typeName() const override { return "PlayerController"; }
    void fields(FieldReader& f) override { f.field("processInput", processInput); }
    void onCreate() override {
        if (!instance) instance = this;
    }
};

}  // namespace tq
