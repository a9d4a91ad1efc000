#pragma once
// The surroundings of one stage. Its path leads on to the next stage and is shown once the
// stage is finished.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

class Environment : public Component {
public:
    // Shown when the stage is finished. Scene link inside each environment template.
    Ref<SceneObject> Path;

    void ActivatePath() {
        if (Path) Path->setActive(true);
    }

    std::string_view typeName() const override { return "Environment"; }
    void fields(FieldReader& f) override { f.field("Path", Path); }
};

}  // namespace tq
