/*
 * Keeps a tree of objects consistent as flags, transforms, parents and components change. Local
 * values are what is stored; world values and the active state are derived from the parent chain
 * on demand and cached. Transform setters convert to local values, mark the subtree's world values
 * stale and, while the scene tracks moves, list what moved. A change of active state runs down the
 * subtree as component hooks, using scratch stacks shared through the scene.
 */
#include "platform/core/SceneObject.h"

#include <algorithm>
#include <cassert>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"

namespace tq {

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

bool SceneObject::activeInHierarchy() const {
    // Kept until an active flag or place in the scene changes; then read again from the
    // parent's.
    const uint64_t version = scene_->activityVersion();
    if (activeVersion_ != version) {
        activeCached_ = activeSelf_ && (!parent_ || parent_->activeInHierarchy());
        activeVersion_ = version;
    }
    return activeCached_;
}

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    // Read before the flag flips, since propagateActive compares the old state with the new one to
    // decide whether hooks run.
    bool was = activeInHierarchy();
    activeSelf_ = active;
    // Switched off, nothing turns on.
    scene_->markStateChanged(true, active);
    if (live_) propagateActive(was);
}

void SceneObject::propagateActive(bool wasActive) {
    // Walk the subtree; each object's state follows from its own flag and its parent's.
    bool now = activeInHierarchy();
    if (now == wasActive) return;
    if (!live_) return;
    // Iterate copies: a hook may add components or children.
    std::vector<Component*>& comps = scene_->componentStack_;
    // The scene's vector serves as a stack: a nested call from a hook pushes above compsTo and
    // shrinks back to where it began. Access is by index because such a push may reallocate the
    // vector.
    const size_t compsFrom = comps.size();
    for (auto& c : components_) comps.push_back(c.get());
    const size_t compsTo = comps.size();
    for (size_t i = compsFrom; i < compsTo; ++i) {
        Component* c = comps[i];
        if (!c->created_ || !c->enabled_) continue;
        if (now && !c->enabledCalled_) {
            // Set before the hook, so a nested state change made inside onEnable sees it as
            // delivered and does not call it twice.
            c->enabledCalled_ = true;
            c->onEnable();
        } else if (!now && c->enabledCalled_) {
            c->enabledCalled_ = false;
            scene_->engine().routines().stopOwnedBy(c);
            c->onDisable();
        }
    }
    comps.resize(compsFrom);
    std::vector<SceneObject*>& kids = scene_->objectStack_;
    const size_t kidsFrom = kids.size();
    for (auto& ch : children_) kids.push_back(ch.get());
    const size_t kidsTo = kids.size();
    for (size_t i = kidsFrom; i < kidsTo; ++i) {
        SceneObject* ch = kids[i];
        if (!ch->activeSelf_) continue;  // its state does not change with ours
        // A child whose own flag is on had the same state as this object before the change, so
        // wasActive holds for it too.
        ch->propagateActive(wasActive);
    }
    kids.resize(kidsFrom);
}

void SceneObject::markMoved() {
    if (!scene_->tracksMoves()) return;
    if (!moved_) {
        moved_ = true;
        scene_->movedObjects_.push_back(this);
    }
    // Goes on even when this object was already listed, because a child may not be on the list
    // yet.
    for (auto& ch : children_) ch->markMoved();
}

void SceneObject::updateWorld() const {
    if (!worldStale_) return;
    if (!parent_) {
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    } else {
        parent_->updateWorld();
        // Scale, then rotate, then translate: with an unrotated parent at x = 10 and scale 2,
        // local x = 3 gives 10 + 3 * 2 = 16.
        worldPosition_ = parent_->worldPosition_ + parent_->worldRotation_ * localPosition_.scaled(parent_->worldScale_);
        worldRotation_ = (parent_->worldRotation_ * localRotation_).normalized();
        worldScale_ = parent_->worldScale_.scaled(localScale_);
    }
    worldStale_ = false;
}

void SceneObject::parentWorld(Vec3& pos, Quat& rot, Vec3& scale) const {
    if (!parent_) {
        pos = {};
        rot = {};
        scale = {1, 1, 1};
        return;
    }
    parent_->updateWorld();
    pos = parent_->worldPosition_;
    rot = parent_->worldRotation_;
    scale = parent_->worldScale_;
}

Vec3 SceneObject::position() const {
    updateWorld();
    return worldPosition_;
}

void SceneObject::setPosition(Vec3 world) {
    if (!parent_) {
        localPosition_ = world;
        transformChanged();
        return;
    }
    Vec3 p;
    Quat r;
    Vec3 s;
    parentWorld(p, r, s);
    // Undoes updateWorld in reverse order: world x = 16 under an unrotated parent at 10 with scale
    // 2 gives (16 - 10) / 2 = 3. An axis whose parent scale is near zero gets local 0 instead of a
    // division by zero.
    Vec3 l = r.conjugate() * (world - p);
    auto safeDiv = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
    localPosition_ = {safeDiv(l.x, s.x), safeDiv(l.y, s.y), safeDiv(l.z, s.z)};
    transformChanged();
}

Quat SceneObject::rotation() const {
    updateWorld();
    return worldRotation_;
}

void SceneObject::setRotation(Quat world) {
    if (!parent_) {
        localRotation_ = world.normalized();
        transformChanged();
        return;
    }
    // World rotation is parent times local, and the conjugate of a unit quaternion is its inverse,
    // so this solves for local.
    localRotation_ = (parent_->rotation().conjugate() * world).normalized();
    transformChanged();
}

Vec3 SceneObject::lossyScale() const {
    updateWorld();
    return worldScale_;
}

void SceneObject::lookAt(Vec3 worldTarget) {
    Vec3 d = worldTarget - position();
    // A target at the object's own position gives no direction, so the rotation stays as it is.
    if (d.length() < 1e-6f) return;
    setRotation(Quat::lookRotation(d));
}

Vec3 SceneObject::transformPoint(Vec3 local) const {
    return position() + rotation() * local.scaled(lossyScale());
}

Vec3 SceneObject::inverseTransformPoint(Vec3 world) const {
    Vec3 l = rotation().conjugate() * (world - position());
    Vec3 s = lossyScale();
    auto safeDiv = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
    return {safeDiv(l.x, s.x), safeDiv(l.y, s.y), safeDiv(l.z, s.z)};
}

void SceneObject::setParent(SceneObject* newParent, bool keepWorld) {
    if (newParent == parent_) return;
    // Walks up from newParent; meeting this object means newParent is the object itself or a
    // descendant. With asserts compiled out, the call then leaves the tree unchanged.
    for (SceneObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            assert(!"setParent would make a cycle");
            return;
        }
    // World values and active state must be taken while the old parent is still linked.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    bool wasActive = activeInHierarchy();

    std::unique_ptr<SceneObject> self;
    scene_->detach(this, self);
    parent_ = newParent;
    if (newParent)
        newParent->children_.push_back(std::move(self));
    else
        scene_->roots_.push_back(std::move(self));
    // Only the order changed, unless the move changed whether the object is active: then its
    // subtree's cached states are stale.
    scene_->markOrderChanged();
    // Worked out from the flag and the new parent, because this object's cached answer may still
    // date from the old parent.
    const bool nowActive = activeSelf_ && (!parent_ || parent_->activeInHierarchy());
    if (nowActive != wasActive) scene_->markStateChanged(true, nowActive);
    invalidateWorld();
    markMoved();

    if (keepWorld) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
        auto safeDiv = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
        // Local scale is the old world scale over the new parent's: 6 under a parent of 2 becomes
        // 3.
        localScale_ = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
        invalidateWorld();
        markMoved();
    }
    if (live_ && activeSelf_) propagateActive(wasActive);
}

std::string SceneObject::path() const {
    if (!parent_) return name_;
    return parent_->path() + "/" + name_;
}

SceneObject* SceneObject::find(std::string_view relativePath) const {
    const SceneObject* cur = this;
    while (!relativePath.empty() && cur) {
        size_t slash = relativePath.find('/');
        std::string_view part = relativePath.substr(0, slash);
        const SceneObject* next = nullptr;
        for (auto& ch : cur->children_)
            if (ch->name_ == part) {
                next = ch.get();
                break;
            }
        cur = next;
        relativePath = slash == std::string_view::npos ? std::string_view{} : relativePath.substr(slash + 1);
    }
    // An empty path never leaves this object and gives nullptr, as does a missing name. "Panel/"
    // gives Panel, since nothing remains after the slash.
    return const_cast<SceneObject*>(cur == this ? nullptr : cur);
}

Component* SceneObject::attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->object_ = this;
    components_.push_back(std::move(c));
    scene_->markStructureChanged();
    // On an object not yet live the component is just stored, with no hook called here.
    if (live_) {
        raw->created_ = true;
        raw->onCreate();
        // onCreate may have ended the component's life, or switched the object so that
        // propagateActive already called onEnable; both are checked again here.
        if (raw->isAlive() && activeInHierarchy() && raw->enabled_ && !raw->enabledCalled_) {
            raw->enabledCalled_ = true;
            raw->onEnable();
        }
        scene_->queueStart(raw);
    }
    return raw;
}

void SceneObject::endLifeRecursive() {
    // Descendants end first, then this object's components, then the object itself. Nothing is
    // removed from the vectors here.
    for (auto& ch : children_) ch->endLifeRecursive();
    for (auto& c : components_) c->endLife();
    endLife();
}

}  // namespace tq
