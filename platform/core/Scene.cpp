#include "platform/core/Scene.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <unordered_set>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"

namespace tq {

namespace {
// Templates may name templates, but no chain runs this deep in sound content.
constexpr int kMaxTemplateDepth = 16;
// Copies made by one load or copy of a template; templates that each hold another several
// times multiply past any real level long before the depth cap.
constexpr size_t kMaxTemplateCopies = 20000;

std::string describeChain(const std::vector<std::string_view>& chain, const std::string& again) {
    std::string out;
    for (std::string_view p : chain) out += "\"" + std::string(p) + "\" -> ";
    return out + "\"" + again + "\"";
}
}  // namespace

Scene::Scene(Engine& engine) : engine_(engine) {}

Scene::~Scene() {
    // Tear down without hooks: the engine is going away with us.
    for (auto& r : roots_) r->endLifeRecursive();
    roots_.clear();
}

SceneObject* Scene::createObject(const std::string& name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(*this, name);
    SceneObject* raw = obj.get();
    noteMade(raw);
    raw->parent_ = parent;
    if (parent)
        parent->children_.push_back(std::move(obj));
    else
        roots_.push_back(std::move(obj));
    raw->live_ = true;
    markStructureChanged();
    return raw;
}

SceneObject* Scene::instantiate(const Template& tmpl, SceneObject* parent) {
    std::vector<PendingLink> links;
    templateChain_.assign(1, tmpl.path);
    templateCopies_ = 0;
    SceneObject* obj = build(tmpl.root, tmpl.file, parent, links, 0);
    templateChain_.clear();
    if (!obj) return nullptr;
    resolveLinks(links, obj, {obj});
    bringToLife(obj);
    return obj;
}

SceneObject* Scene::build(const ObjectDesc& desc, const std::string& file, SceneObject* parent,
                          std::vector<PendingLink>& links, int depth,
                          const std::string* finalName) {
    SceneObject* obj = nullptr;
    // The name this level leaves on its object, before any copy around it renames it.
    const std::string* levelName = &desc.name;
    if (!desc.templatePath.empty()) {
        const Template* t = nullptr;
        if (std::find(templateChain_.begin(), templateChain_.end(), desc.templatePath) !=
            templateChain_.end()) {
            engine_.log().error(Error{file, desc.place,
                                      "template cycle " + describeChain(templateChain_, desc.templatePath) +
                                          "; an empty object stands in"}
                                    .describe());
        } else if (depth >= kMaxTemplateDepth) {
            engine_.log().error(Error{file, desc.place,
                                      "templates nested deeper than " + std::to_string(kMaxTemplateDepth) +
                                          " at \"" + desc.templatePath + "\"; an empty object stands in"}
                                    .describe());
        } else if (templateCopies_ >= kMaxTemplateCopies) {
            if (templateCopies_++ == kMaxTemplateCopies)
                engine_.log().error(Error{file, desc.place,
                                          "more than " + std::to_string(kMaxTemplateCopies) +
                                              " template copies in one load; the rest stand in empty"}
                                        .describe());
        } else {
            ++templateCopies_;
            t = engine_.resources().cachedTemplate(desc.templatePath).get();
            if (!t)
                engine_.log().error(Error{
                    file, desc.place, "no template \"" + desc.templatePath + "\"; an empty object stands in"}
                                        .describe());
        }
        if (t) {
            // A template's links name its own objects: resolve them inside the copy while it
            // still has the template's names; what is not found there waits for the batch.
            // The object is made with the name it ends with (nothing sees it in between), so
            // a long template name is not stored only to be written over.
            std::vector<PendingLink> inner;
            templateChain_.push_back(desc.templatePath);
            obj = build(t->root, t->file, parent, inner, depth + 1,
                        finalName ? finalName : desc.hasName ? &desc.name : nullptr);
            templateChain_.pop_back();
            if (obj) {
                levelName = builtName_;
                resolveWithin(inner, *obj, *levelName);
            }
            for (PendingLink& l : inner) links.push_back(std::move(l));
        }
    }
    if (!obj) {
        auto owned = std::make_unique<SceneObject>(*this, finalName ? *finalName : desc.name);
        obj = owned.get();
        noteMade(obj);
        obj->parent_ = parent;
        if (parent)
            parent->children_.push_back(std::move(owned));
        else
            roots_.push_back(std::move(owned));
        markStructureChanged();
    }
    obj->components_.reserve(obj->components_.size() + desc.components.size());
    obj->children_.reserve(obj->children_.size() + desc.children.size());
    // Values written on a template copy override those of the template.
    const bool isCopy = !desc.templatePath.empty();
    if (!isCopy || desc.hasName) {
        levelName = &desc.name;
        if (!finalName) obj->name_ = desc.name;
    }
    if (!isCopy || !desc.tag.empty()) obj->tag_ = desc.tag;
    if (!isCopy || desc.layer != 0) obj->layer_ = desc.layer;
    if (!isCopy || !desc.active) obj->activeSelf_ = desc.active;
    if (!isCopy || desc.hasPosition) obj->localPosition_ = desc.position;
    if (!isCopy || desc.hasRotation) obj->localRotation_ = desc.rotation;
    if (!isCopy || desc.hasScale) obj->localScale_ = desc.scale;
    markStateChanged();
    obj->invalidateWorld();
    obj->markMoved();

    for (const ComponentDesc& cd : desc.components) {
        std::unique_ptr<Component> c = engine_.registry().make(cd.type);
        if (!c) {
            engine_.log().error(Error{file, cd.place, "unknown component type \"" + cd.type + "\""}.describe());
            continue;
        }
        readFields(cd, file, *c, &engine_.resources(), engine_.log(), links);
        c->object_ = obj;
        obj->components_.push_back(std::move(c));
    }
    for (const ObjectDesc& child : desc.children) build(child, file, obj, links, depth);
    builtName_ = levelName;
    return obj;
}

void Scene::resolveLinks(std::vector<PendingLink>& links, SceneObject* batchRoot,
                         const std::vector<SceneObject*>& batchRoots) {
    for (PendingLink& link : links) {
        SceneObject* target = nullptr;
        // Inside the same file first: a path from one of the file's roots, or below the
        // template's root without its own name.
        for (SceneObject* root : batchRoots) {
            if (link.path == root->name()) target = root;
            else if (link.path.rfind(root->name() + "/", 0) == 0)
                target = root->find(std::string_view(link.path).substr(root->name().size() + 1));
            if (target) break;
        }
        if (!target && batchRoot) target = batchRoot->find(link.path);
        if (!target) target = findByPath(link.path);
        if (!target && link.path.find('/') == std::string::npos) target = find(link.path);
        if (!target) {
            engine_.log().error(
                Error{link.file ? *link.file : std::string(), link.place(), "no object \"" + link.path + "\" to link"}
                    .describe());
        }
        if (!link.assign(target)) reportWrongLink(link);
    }
    links.clear();
}

void Scene::resolveWithin(std::vector<PendingLink>& links, SceneObject& root, const std::string& rootName) {
    std::vector<PendingLink> rest;
    for (PendingLink& link : links) {
        SceneObject* target = nullptr;
        if (link.path == rootName)
            target = &root;
        else if (link.path.rfind(rootName + "/", 0) == 0)
            target = root.find(std::string_view(link.path).substr(rootName.size() + 1));
        else
            target = root.find(link.path);
        if (target) {
            if (!link.assign(target)) reportWrongLink(link);
        } else {
            rest.push_back(std::move(link));
        }
    }
    links = std::move(rest);
}

void Scene::reportWrongLink(const PendingLink& link) {
    engine_.log().error(Error{
        link.file ? *link.file : std::string(), link.place(),
        "object \"" + link.path + "\" has no component of the kind this link needs; the link stays empty"}
                            .describe());
}

void Scene::bringToLife(SceneObject* obj) {
    if (!obj || !obj->isAlive()) return;
    obj->live_ = true;
    // Iterate by index: onCreate may add components (they are brought to life by attach).
    const size_t n = obj->components_.size();
    for (size_t i = 0; i < n && i < obj->components_.size(); ++i) {
        Component* c = obj->components_[i].get();
        if (c->created_) continue;
        c->created_ = true;
        c->onCreate();
        if (c->isAlive() && c->enabled_ && !c->enabledCalled_ && obj->activeInHierarchy()) {
            c->enabledCalled_ = true;
            c->onEnable();
        }
        queueStart(c);
    }
    const size_t from = objectStack_.size();
    for (auto& ch : obj->children_) objectStack_.push_back(ch.get());
    const size_t to = objectStack_.size();
    for (size_t i = from; i < to; ++i) bringToLife(objectStack_[i]);
    objectStack_.resize(from);
}

void Scene::destroy(SceneObject* obj) {
    if (!obj || obj->destroyPending_) return;
    obj->destroyPending_ = true;
    destroyQueue_.push_back(obj);
}

SceneObject* Scene::findBelow(const std::vector<std::unique_ptr<SceneObject>>& list, std::string_view name) {
    for (auto& o : list) {
        if (o->name() == name && !o->destroyPending_) return o.get();
        if (SceneObject* found = findBelow(o->children_, name)) return found;
    }
    return nullptr;
}

namespace {
template <typename Visit>
void walkObjects(const SceneObject& o, Visit& visit) {
    visit(o);
    for (auto& ch : o.children()) walkObjects(*ch, visit);
}
}  // namespace

SceneObject* Scene::find(std::string_view name) const { return findBelow(roots_, name); }

SceneObject* Scene::findByPath(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->name() != first || r->destroyPending_) continue;
        if (slash == std::string_view::npos) return r.get();
        if (SceneObject* o = r->find(path.substr(slash + 1))) return o;
    }
    return nullptr;
}

void Scene::forEachObject(const std::function<void(SceneObject&)>& visit) const {
    std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        visit(o);
        for (auto& ch : o.children_) walk(*ch);
    };
    for (auto& r : roots_) walk(*r);
}

void Scene::loadNow(const SceneDesc& desc) {
    // Everything not kept across loads goes, with its hooks, before the new scene is built.
    std::vector<SceneObject*> doomed;
    for (auto& r : roots_)
        if (!r->keptAcrossLoads()) doomed.push_back(r.get());
    for (SceneObject* o : doomed) destroyNow(o);
    // Queued pointers may have gone with them; compare addresses only, never follow them.
    if (!destroyQueue_.empty()) {
        std::unordered_set<const SceneObject*> alive = liveObjects();
        std::erase_if(destroyQueue_, [&alive](SceneObject* q) { return !alive.count(q); });
    }

    activeName_ = desc.name;
    SceneSettings settings;
    if (desc.settings) {
        readFieldsInto(*desc.settings, desc.file, [&settings](FieldReader& f) {
            f.field("gravity", settings.gravity);
            f.field("fixedStepSec", settings.fixedStepSec);
            f.field("ignoreLayerPairs", settings.ignoreLayerPairs);
        }, engine_.log());
    }
    engine_.applySettings(settings);

    std::vector<PendingLink> links;
    std::vector<SceneObject*> newRoots;
    templateChain_.clear();
    templateCopies_ = 0;
    for (const ObjectDesc& od : desc.objects)
        if (SceneObject* o = build(od, desc.file, nullptr, links, 0)) newRoots.push_back(o);
    resolveLinks(links, nullptr, newRoots);
    for (SceneObject* o : newRoots) bringToLife(o);
}

void Scene::setTrackMoves(bool on) {
    if (trackMoves_ == on) return;
    trackMoves_ = on;
    clearMoved();
}

void Scene::clearMoved() {
    for (SceneObject* o : movedObjects_) o->moved_ = false;
    movedObjects_.clear();
}

void Scene::requestLoad(const std::string& sceneName) { pendingLoad_ = sceneName; }

void Scene::requestLoadInBackground(const std::string& sceneName) {
    backgroundName_ = sceneName;
    std::string file = engine_.resources().sceneFilePath(sceneName);
    // Only the pure parse runs on the worker; templates are read when the scene is built.
    // Headless runs wait for the parse at the frame's end anyway: there it runs then, on this
    // thread.
    const auto policy = engine_.deterministicLoads() ? std::launch::deferred : std::launch::async;
    backgroundLoad_ = std::async(policy, [file, sceneName, parsed = engine_.resources().parsedScenes()]()
                                             -> std::shared_ptr<const SceneDesc> {
        auto text = readFileText(file);
        if (!text) return nullptr;
        return parsed->parse(file, sceneName, std::move(*text));
    });
}

void Scene::runStarts() {
    if (pendingStarts_.empty()) return;
    // The waiting components can only become startable when something turns on.
    if (!startsQueued_ && startsScannedVersion_ == turnedOnVersion_) return;
    startsQueued_ = false;
    // New starts may be queued by onStart itself (a level built in onStart); run until
    // nothing startable is left.
    const ComponentRegistry& reg = engine_.registry();
    std::vector<Component*>& batch = startBatch_;
    for (int round = 0; round < 64 && !pendingStarts_.empty(); ++round) {
        batch.clear();
        startWaiting_.clear();
        for (Component* c : pendingStarts_) {
            if (!c->isAlive() || c->started_) continue;
            if (c->isActiveAndEnabled())
                batch.push_back(c);
            else
                startWaiting_.push_back(c);  // starts when it first becomes active
        }
        std::swap(pendingStarts_, startWaiting_);
        if (batch.empty()) {
            startsScannedVersion_ = turnedOnVersion_;
            break;
        }
        for (Component* c : batch)
            if (!c->startOrderKnown_) {
                c->startOrder_ = reg.startOrder(c->typeName());
                c->startOrderKnown_ = true;
            }
        std::stable_sort(batch.begin(), batch.end(),
                         [](Component* a, Component* b) { return a->startOrder_ < b->startOrder_; });
        // A start changes no active state, only the per-step lists, and none of those is
        // read before the batch is done: one state change for the batch, which turns
        // nothing on nor changes any object's active state.
        bool startedAny = false;
        for (Component* c : batch) {
            if (!c->isAlive() || c->started_ || !c->isActiveAndEnabled()) {
                if (c->isAlive() && !c->started_) pendingStarts_.push_back(c);
                continue;
            }
            c->started_ = true;
            startedAny = true;
            c->onStart();
        }
        if (startedAny) markStateChanged(false, false);
    }
    if (pendingStarts_.empty()) startsScannedVersion_ = turnedOnVersion_;
}

const std::vector<Component*>& Scene::componentList() {
    if (listVersion_ != structureVersion_) {
        components_.clear();
        for (auto& r : roots_) appendComponents(*r, components_);
        listVersion_ = structureVersion_;
    }
    return components_;
}

void Scene::appendComponents(const SceneObject& o, std::vector<Component*>& out) {
    for (auto& c : o.components_) out.push_back(c.get());
    for (auto& ch : o.children_) appendComponents(*ch, out);
}

void Scene::refresh(HookList& list, Hook hook) {
    if (list.version == stateVersion_ && list.structure == structureVersion_) return;
    const uint8_t unused = hook == Hook::PhysicsStep ? Component::kUnusedPhysicsStep : Component::kUnusedFrame;
    list.items.clear();
    // Only active objects are walked (nothing below an inactive one is active), so the stages
    // and panels that are off cost nothing.
    forEachActiveComponent([&list, unused](Component* c) {
        if (!(c->unusedHooks_ & unused) && c->isAlive() && c->started_ && c->enabled_) list.items.push_back(c);
    });
    list.version = stateVersion_;
    list.structure = structureVersion_;
}

void Scene::beforeReorder() {
    if (!hookStepRunning_ || stepOrderTaken_) return;
    stepOrder_.clear();
    for (auto& r : roots_) appendComponents(*r, stepOrder_);
    stepOrderTaken_ = true;
}

void Scene::runHook(HookList& list, Hook hook) {
    // The hook goes to every component of the scene as it stood when the step began, in scene
    // order, if at its turn it is alive, started, active and enabled. While no state changes,
    // that is exactly the cached list; after a change the rest of the step walks the full list.
    refresh(list, hook);
    const uint8_t unused = hook == Hook::PhysicsStep ? Component::kUnusedPhysicsStep : Component::kUnusedFrame;
    const uint64_t version = stateVersion_;
    hookStepRunning_ = true;
    stepOrderTaken_ = false;
    bool sawUnused = false;
    auto call = [hook](Component* c) {
        if (hook == Hook::PhysicsStep)
            c->onPhysicsStep();
        else
            c->onFrame();
    };
    for (size_t i = 0; i < list.items.size(); ++i) {
        // Alive, started, active and enabled: nothing has changed since the list was made.
        Component* c = list.items[i];
        call(c);
        sawUnused |= (c->unusedHooks_ & unused) != 0;
        if (stateVersion_ == version) continue;
        // The rest of the step goes by the order the step began with: taken before the first
        // move of an object in it, else now (what was made since has not started and is
        // passed over). The order stays fixed until the step ends.
        beforeReorder();
        const size_t n = stepOrder_.size();
        size_t at = static_cast<size_t>(std::find(stepOrder_.begin(), stepOrder_.end(), c) - stepOrder_.begin());
        for (size_t j = at + 1; j < n; ++j) {
            Component* d = stepOrder_[j];
            if (d->isAlive() && d->started_ && d->isActiveAndEnabled()) call(d);
        }
        hookStepRunning_ = false;
        return;
    }
    hookStepRunning_ = false;
    if (sawUnused)
        std::erase_if(list.items, [unused](Component* c) { return (c->unusedHooks_ & unused) != 0; });
}

void Scene::runPhysicsStep() { runHook(physicsStepList_, Hook::PhysicsStep); }

void Scene::runFrame() { runHook(frameList_, Hook::Frame); }

void Scene::runQuit() {
    std::vector<Component*> list = componentList();
    for (Component* c : list)
        if (c->isAlive() && c->created_) c->onQuit();
}

void Scene::endOfFrame() {
    flushDestroyed();
    if (backgroundLoad_.valid()) {
        // Headless runs wait for the parse so that the switch lands on the same frame every run.
        const bool parsed = backgroundLoad_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        const bool ready = engine_.sceneSwitchGate ? engine_.sceneSwitchGate(parsed)
                                                   : engine_.deterministicLoads() || parsed;
        if (ready) {
            std::shared_ptr<const SceneDesc> desc = backgroundLoad_.get();
            if (!desc) {
                // Parse the file again on this thread to log the fault with its place.
                auto fallback = engine_.resources().loadScene(backgroundName_);
                if (fallback) loadNow(*fallback);
            } else {
                loadNow(*desc);
            }
            return;
        }
    }
    if (!pendingLoad_.empty()) {
        std::string name = std::move(pendingLoad_);
        pendingLoad_.clear();
        auto desc = engine_.resources().loadScene(name);
        if (desc)
            loadNow(*desc);
        else
            engine_.log().error("scene \"" + name + "\" cannot be loaded; the current scene stays");
    }
}

void Scene::flushDestroyed() {
    // Destruction hooks may destroy more objects: loop until the queue stays empty. Queued
    // pointers are compared by address, never followed: objects are freed only here and by
    // loadNow (which drops them from the queue), so a queued one is alive unless this flush
    // freed it and no object made since took its address.
    flushing_ = true;
    while (!destroyQueue_.empty()) {
        std::vector<SceneObject*> queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        if (!freedInFlush_.empty())
            std::erase_if(queue, [this](SceneObject* o) { return freedInFlush_.count(o) != 0; });
        std::unordered_set<const SceneObject*> gone;
        auto collect = [&gone](const SceneObject& x) { gone.insert(&x); };
        for (SceneObject* o : queue) {
            // An ancestor destroyed earlier in this round already took it.
            if (gone.count(o)) continue;
            walkObjects(*o, collect);
            destroyNow(o);
        }
        for (const SceneObject* g : gone)
            if (!madeInFlush_.count(g)) freedInFlush_.insert(g);
        madeInFlush_.clear();
    }
    freedInFlush_.clear();
    flushing_ = false;
}

std::unordered_set<const SceneObject*> Scene::liveObjects() const {
    std::unordered_set<const SceneObject*> out;
    auto insert = [&out](const SceneObject& o) { out.insert(&o); };
    for (auto& r : roots_) walkObjects(*r, insert);
    return out;
}

void Scene::runDestroyHooks(SceneObject& o) {
    const size_t from = objectStack_.size();
    for (auto& ch : o.children_) objectStack_.push_back(ch.get());
    const size_t to = objectStack_.size();
    for (size_t i = from; i < to; ++i) runDestroyHooks(*objectStack_[i]);
    objectStack_.resize(from);
    // Most components own no routine, and most of the time none runs at all.
    RoutineScheduler& routines = engine_.routines();
    for (auto& c : o.components_) {
        if (routines.count() != 0) routines.stopOwnedBy(c.get());
        if (c->enabledCalled_) {
            c->enabledCalled_ = false;
            c->onDisable();
        }
    }
    for (auto& c : o.components_) {
        if (c->created_) c->onDestroy();
        if (routines.count() != 0) routines.stopOwnedBy(c.get());
    }
    for (EngineModule* m : engine_.modules()) m->objectDestroyed(o);
}

void Scene::destroyNow(SceneObject* obj) {
    // Hooks first, children first, then the memory goes in one piece.
    obj->destroyPending_ = true;
    runDestroyHooks(*obj);
    obj->endLifeRecursive();
    // The moved list must not keep what is freed below.
    if (!movedObjects_.empty()) std::erase_if(movedObjects_, [](SceneObject* o) { return !o->isAlive(); });
    pendingStarts_.erase(std::remove_if(pendingStarts_.begin(), pendingStarts_.end(),
                                        [](Component* c) { return !c->isAlive(); }),
                         pendingStarts_.end());
    std::unique_ptr<SceneObject> owned;
    detach(obj, owned);
    markStructureChanged();
    owned.reset();
}

std::vector<std::unique_ptr<SceneObject>>& Scene::siblingsOf(SceneObject* obj) {
    return obj->parent_ ? obj->parent_->children_ : roots_;
}

void Scene::detach(SceneObject* obj, std::unique_ptr<SceneObject>& out) {
    beforeReorder();
    auto& list = siblingsOf(obj);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == obj) {
            out = std::move(*it);
            list.erase(it);
            return;
        }
    assert(!"object not found among its siblings");
}

}  // namespace tq
