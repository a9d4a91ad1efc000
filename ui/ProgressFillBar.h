#pragma once
// The stage progress bar of the game panel.
#include "platform/Component.h"
#include "platform/Fields.h"
#include "platform/Ui.h"

namespace tq {

class ProgressFillBar : public Component {
public:
    Ref<Image> fillImage;
    Ref<Text> obstacleCountText;

    void ResetFillBar() {
        if (fillImage) fillImage->setFillAmount(0.0f);
    }

    std::string_view typeName() const override { return "ProgressFillBar"; }
    void fields(FieldReader& f) override {
        f.field("fillImage", fillImage);
        f.field("obstacleCountText", obstacleCountText);
    }
};

}  // namespace tq
