#pragma once
// The live scene: every object of the loaded scene plus those kept across loads.
// Owns the objects, runs their lifecycle, copies templates, defers destruction and
// switches scenes at the end of a frame.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/SceneFile.h"
#include "platform/core/SceneObject.h"

namespace tq {

class Engine;

class Scene {
public:
    explicit Scene(Engine& engine);
    ~Scene();

    Engine& engine() const { return engine_; }

    // ---- objects
    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return roots_; }
    // A new empty, active object (a root unless parent is given), live at once.
    SceneObject* createObject(const std::string& name, SceneObject* parent = nullptr);
    // Copies a template under parent (nullptr: as a root). The copy keeps the template's
    // own position relative to the parent. Its components get onCreate/onEnable at once and
    // onStart before their first frame step. nullptr for an empty template.
    SceneObject* instantiate(const Template& tmpl, SceneObject* parent = nullptr);
    // Marks obj and its descendants for destruction at the end of the frame.
    void destroy(SceneObject* obj);
    // First object with that name, depth first over all roots, active or not.
    SceneObject* find(std::string_view name) const;
    // An object by full path "A/B/C" from a root.
    SceneObject* findByPath(std::string_view path) const;
    // Visits every object depth first (roots in order).
    void forEachObject(const std::function<void(SceneObject&)>& visit) const;
    // Visits the components of every object active in the hierarchy, in scene order; an
    // inactive object's subtree is passed over whole.
    template <typename Visit>
    void forEachActiveComponent(Visit&& visit) const {
        for (auto& r : roots_) visitActive(*r, visit);
    }

    // ---- scene loading
    const std::string& activeSceneName() const { return activeName_; }
    // Loads a scene description now: destroys every object not kept across loads, then
    // builds the new ones. Used at start and by the end-of-frame switch.
    void loadNow(const SceneDesc& desc);
    // Asks for a scene switch at the end of the current frame (reload: same name).
    void requestLoad(const std::string& sceneName);
    // Parses the scene on a worker thread; the switch happens at the first frame end after
    // the parse is done.
    void requestLoadInBackground(const std::string& sceneName);
    bool loadPending() const { return !pendingLoad_.empty() || backgroundLoad_.valid(); }

    // ---- frame phases (called by Engine::frame in order)
    void runStarts();
    void runPhysicsStep();
    void runFrame();
    void runQuit();
    // Destroys what was marked; then performs a pending scene switch.
    void endOfFrame();

    // Every component in scene order, rebuilt only when the hierarchy changed.
    const std::vector<Component*>& componentList();
    // Called by SceneObject when the hierarchy or component set changes.
    void markStructureChanged() {
        ++structureVersion_;
        markStateChanged();
    }
    // Called when an object's active flag, a component's enabled switch or started state
    // changes; the per-step call lists are read again. activity: an object's active flag or
    // place may have changed (the cached active states are read again); turnedOn: something
    // may have become active and enabled (the starts waiting for that are looked at again).
    void markStateChanged(bool activity = true, bool turnedOn = true) {
        ++stateVersion_;
        if (activity) ++activityVersion_;
        if (turnedOn) ++turnedOnVersion_;
    }
    uint64_t stateVersion() const { return stateVersion_; }
    uint64_t activityVersion() const { return activityVersion_; }
    // Objects whose transform, layer or parent changed (with their descendants) since the
    // list was last cleared, kept while a consumer asks for it (the physics world).
    void setTrackMoves(bool on);
    bool tracksMoves() const { return trackMoves_; }
    const std::vector<SceneObject*>& movedObjects() const { return movedObjects_; }
    void clearMoved();
    void queueStart(Component* c) {
        pendingStarts_.push_back(c);
        startsQueued_ = true;
    }

private:
    friend class SceneObject;
    template <typename Visit>
    static void visitActive(const SceneObject& o, Visit& visit) {
        if (!o.activeSelf()) return;
        for (auto& c : o.components()) visit(c.get());
        for (auto& ch : o.children()) visitActive(*ch, visit);
    }
    // finalName: the name a copy around this one gives the object in the end.
    SceneObject* build(const ObjectDesc& desc, const std::string& file, SceneObject* parent,
                       std::vector<PendingLink>& links, int depth,
                       const std::string* finalName = nullptr);
    void resolveLinks(std::vector<PendingLink>& links, SceneObject* batchRoot,
                      const std::vector<SceneObject*>& batchRoots);
    // Assigns the links found inside root, named rootName as far as they are concerned; the
    // others stay in links.
    void resolveWithin(std::vector<PendingLink>& links, SceneObject& root, const std::string& rootName);
    void reportWrongLink(const PendingLink& link);
    void bringToLife(SceneObject* obj);
    void flushDestroyed();
    // A new object during a flush may take the address of one the flush freed.
    void noteMade(const SceneObject* o) {
        if (!flushing_) return;
        freedInFlush_.erase(o);
        madeInFlush_.insert(o);
    }
    std::unordered_set<const SceneObject*> liveObjects() const;
    void destroyNow(SceneObject* obj);
    // First object with that name in list and below, depth first.
    static SceneObject* findBelow(const std::vector<std::unique_ptr<SceneObject>>& list, std::string_view name);
    // onDisable and onDestroy for o's subtree, children first.
    void runDestroyHooks(SceneObject& o);
    void detach(SceneObject* obj, std::unique_ptr<SceneObject>& out);
    std::vector<std::unique_ptr<SceneObject>>& siblingsOf(SceneObject* obj);

    // The components a per-step hook may be called on: started, active and enabled, and not
    // known to leave the hook empty; rebuilt when the scene's state version or order moves.
    struct HookList {
        std::vector<Component*> items;
        uint64_t version = 0, structure = 0;
    };
    enum class Hook { PhysicsStep, Frame };
    void runHook(HookList& list, Hook hook);
    // Adds o's components and its descendants' to out, depth first.
    static void appendComponents(const SceneObject& o, std::vector<Component*>& out);
    void refresh(HookList& list, Hook hook);
    // Called before a change of the scene's order: while a hook step runs, the order it
    // began with is kept for the rest of the step.
    void beforeReorder();
    // Only setParent moves objects within the order without changing what exists.
    void markOrderChanged() { ++structureVersion_; }

    Engine& engine_;
    std::vector<std::unique_ptr<SceneObject>> roots_;
    // Templates being expanded by the build in progress, outermost first (views of the paths
    // in the descriptions, which outlive the build); and its copies so far.
    std::vector<std::string_view> templateChain_;
    size_t templateCopies_ = 0;
    // Set by each build: the name its level leaves on the object it returns.
    const std::string* builtName_ = nullptr;
    std::vector<SceneObject*> destroyQueue_;
    // While the queue is flushed: the objects it freed, and those made since the round began.
    bool flushing_ = false;
    std::unordered_set<const SceneObject*> freedInFlush_, madeInFlush_;
    std::vector<Component*> pendingStarts_;
    std::vector<Component*> components_;
    uint64_t structureVersion_ = 1, listVersion_ = 0;
    uint64_t stateVersion_ = 1, activityVersion_ = 1, turnedOnVersion_ = 1;
    HookList physicsStepList_, frameList_;
    // The scene's order as a hook step found it, taken when first needed during the step.
    bool hookStepRunning_ = false, stepOrderTaken_ = false;
    std::vector<Component*> stepOrder_;
    // Starts wait only on state changes: nothing new to scan while both stay as they were.
    bool trackMoves_ = false;
    std::vector<SceneObject*> movedObjects_;
    bool startsQueued_ = false;
    std::vector<Component*> startBatch_, startWaiting_;  // kept from frame to frame
    // Snapshots of component and child lists that lifecycle walks iterate while hooks may
    // change the originals; nested walks stack theirs on top and take them off again.
    std::vector<Component*> componentStack_;
    std::vector<SceneObject*> objectStack_;
    uint64_t startsScannedVersion_ = 0;
    std::string activeName_;
    std::string pendingLoad_;
    std::string backgroundName_;
    std::future<std::shared_ptr<const SceneDesc>> backgroundLoad_;
};

}  // namespace tq
