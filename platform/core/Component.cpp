#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace tq {

Scene& Component::scene() const { return object_->scene(); }
Engine& Component::engine() const { return object_->scene().engine(); }

bool Component::isActiveAndEnabled() const { return enabled_ && object_ && object_->activeInHierarchy(); }

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // A switch changes no object's active state; switched off, it turns nothing on.
    if (object_) object_->scene().markStateChanged(false, on);
    if (!created_ || !object_->activeInHierarchy()) return;
    if (on && !enabledCalled_) {
        enabledCalled_ = true;
        onEnable();
    } else if (!on && enabledCalled_) {
        enabledCalled_ = false;
        engine().routines().stopOwnedBy(this);
        onDisable();
    }
}

void Component::startRoutine(Routine routine) {
    // An inactive component cannot start routines (they would never be stopped by a disable).
    if (!isActiveAndEnabled()) return;
    engine().routines().start(this, std::move(routine));
}

void Component::stopAllRoutines() { engine().routines().stopOwnedBy(this); }

}  // namespace tq
