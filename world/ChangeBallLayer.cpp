/*
 * Gives an object tagged "Player" or "Enemy" one physics layer on entering the trigger and another
 * on leaving; other objects are ignored.
 */
#include "world/ChangeBallLayer.h"

#include "platform/core/Fields.h"
#include "platform/physics/Physics.h"

namespace tq {

namespace {
// The object alone changes layer, not its children.
void setLayerOfBallOrEnemy(SceneObject& o, int layer) {
    if (o.compareTag("Player") || o.compareTag("Enemy")) o.setLayer(layer);
}
}  // namespace

void ChangeBallLayer::fields(FieldReader& f) {
    f.field("LayerOnEnter", LayerOnEnter);
    f.field("LayerOnExit", LayerOnExit);
}

void ChangeBallLayer::onTriggerEnter(Collider& other) { setLayerOfBallOrEnemy(other.object(), LayerOnEnter); }

// The layer held before entering is not remembered, so LayerOnExit must name the layer wanted
// afterwards.
void ChangeBallLayer::onTriggerExit(Collider& other) { setLayerOfBallOrEnemy(other.object(), LayerOnExit); }

}  // namespace tq
