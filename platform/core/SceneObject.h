#pragma once
// Scene objects: a name, tag, layer, active flag, a place in the hierarchy, a transform
// and the components attached to it. Owned by the Scene; game code holds Ref<SceneObject>.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class Scene;

class SceneObject : public Lifetime {
public:
    SceneObject(Scene& scene, std::string name);
    ~SceneObject() override;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    bool compareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int l) {
        layer_ = l;
        noteMoved();
    }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    // Calls onEnable/onDisable on every component whose state changes, parents first.
    void setActive(bool active);

    // ---- hierarchy
    SceneObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
    // Moves this object under newParent (nullptr: a root). keepWorld keeps the world
    // position, rotation and (approximately) scale.
    void setParent(SceneObject* newParent, bool keepWorld = true);
    // "Level Parent/Level 1": names from the root down.
    std::string path() const;
    // A descendant by relative path ("Panel/Button") or, with no '/', a direct child by name.
    SceneObject* find(std::string_view relativePath) const;
    Scene& scene() const { return *scene_; }
    bool isDestroyPending() const { return destroyPending_; }
    // Survive scene loads (only meaningful on a root object).
    void keepAcrossLoads() { keepAcrossLoads_ = true; }
    bool keptAcrossLoads() const { return keepAcrossLoads_; }

    // ---- transform (positions in world units, rotations in degrees or quaternions)
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) {
        localPosition_ = p;
        transformChanged();
    }
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat q) {
        localRotation_ = q.normalized();
        transformChanged();
    }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        transformChanged();
    }
    Vec3 localEulerAngles() const { return localRotation_.toEuler(); }
    void setLocalEulerAngles(Vec3 deg) { setLocalRotation(Quat::fromEuler(deg)); }

    Vec3 position() const;
    void setPosition(Vec3 world);
    Quat rotation() const;
    void setRotation(Quat world);
    Vec3 eulerAngles() const { return rotation().toEuler(); }
    void setEulerAngles(Vec3 deg) { setRotation(Quat::fromEuler(deg)); }
    Vec3 lossyScale() const;
    // Rotates about the object's own axes by the given Euler degrees.
    void rotateLocal(Vec3 deg) { setLocalRotation(localRotation_ * Quat::fromEuler(deg)); }
    void lookAt(Vec3 worldTarget);
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;

    // ---- components
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Adds a component; onCreate/onEnable run at once when the object is already live.
    template <typename T, typename... Args>
    T* addComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        attach(std::move(c));
        return raw;
    }
    Component* attach(std::unique_ptr<Component> c);

    // c as a T, or nullptr. A final type has no subtypes: the dynamic type alone answers,
    // which costs far less than a cast that walks the class tree.
    template <typename T>
    static T* componentAs(Component* c) {
        if constexpr (std::is_final_v<T>)
            return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
        else
            return dynamic_cast<T*>(c);
    }

    template <typename T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) return t;
        return nullptr;
    }
    // This object, then its descendants depth first; only active ones unless includeInactive.
    template <typename T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children_)
            if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <typename T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto* t = componentAs<T>(c.get())) out.push_back(t);
        for (auto& ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
    }
    template <typename T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        getComponentsInChildren<T>(out, includeInactive);
        return out;
    }
    // This object, then its ancestors.
    template <typename T>
    T* getComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (auto* t = o->getComponent<T>()) return t;
        return nullptr;
    }

    // Internal: marks the life of the object and its components as over.
    void endLifeRecursive();

private:
    friend class Scene;
    // Its transform, layer or place changed: it and its descendants go on the moved list.
    void noteMoved() {
        if (!moved_ || !children_.empty()) markMoved();
    }
    void transformChanged() {
        invalidateWorld();
        noteMoved();
    }
    // The world transform is kept until the object or an ancestor moves. A stale object has
    // only stale descendants, so marking stops at the first stale one.
    void invalidateWorld() {
        if (worldStale_) return;
        worldStale_ = true;
        for (auto& ch : children_) ch->invalidateWorld();
    }
    void updateWorld() const;
    void markMoved();
    void propagateActive(bool wasActive);
    // Parent's world transform pieces (identity for a root).
    void parentWorld(Vec3& pos, Quat& rot, Vec3& scale) const;

    Scene* scene_;
    std::string name_;
    std::string tag_;
    int layer_ = 0;
    bool activeSelf_ = true;
    // activeInHierarchy() as of the scene's state version activeVersion_.
    mutable bool activeCached_ = false;
    mutable uint64_t activeVersion_ = 0;
    bool live_ = false;  // onCreate delivered: lifecycle calls flow from now on
    bool destroyPending_ = false;
    bool keepAcrossLoads_ = false;
    bool moved_ = false;  // on Scene::movedObjects_
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_{1, 1, 1};
    mutable bool worldStale_ = true;
    mutable Vec3 worldPosition_{};
    mutable Quat worldRotation_{};
    mutable Vec3 worldScale_{1, 1, 1};
};

}  // namespace tq
