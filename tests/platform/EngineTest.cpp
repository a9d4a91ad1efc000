// The engine's contracts: lifecycle and frame order, routines owned by components,
// checked references, start order, scene reload and template copies.
#include <gtest/gtest.h>

#include "platform/core/Fields.h"
#include "platform/core/Input.h"
#include "platform/core/Routine.h"
#include "platform/ui/Ui.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "support/EngineFixture.h"

namespace tq::test {
namespace {

// The one record that hooks, routines and unwinding locals append to, so order across objects can
// be compared. Tests clear it just before the stretch they look at. Being global, it is still
// there for hooks that run while the engine is torn down.
std::vector<std::string> events;

// Writes one "label.hook" entry for each lifecycle call. The label comes from scene data and has
// to be read before onCreate, or the create entry would lack it. An object built in code gets its
// label after addComponent, which is why such tests clear the record before they compare.
class Recorder : public Component {
public:
    std::string label;
    Ref<SceneObject> buddy;
    std::string_view typeName() const override { return "Recorder"; }
    void fields(FieldReader& f) override {
        f.field("label", label);
        f.field("buddy", buddy);
    }
    void onCreate() override { events.push_back(label + ".create"); }
    void onEnable() override { events.push_back(label + ".enable"); }
    void onStart() override { events.push_back(label + ".start"); }
    void onPhysicsStep() override { events.push_back(label + ".physics"); }
    void onFrame() override { events.push_back(label + ".frame"); }
    void onDisable() override { events.push_back(label + ".disable"); }
    void onDestroy() override { events.push_back(label + ".destroy"); }
    // Returning false for an unknown operation lets the caller report it. The value goes in as
    // whole tenths to keep the text exact: 0.5 is recorded as "ping 5".
    bool callAction(std::string_view op, float value) override {
        if (op != "Ping") return false;
        events.push_back(label + ".ping " + std::to_string(static_cast<int>(value * 10)));
        return true;
    }
};

class EarlyRecorder : public Recorder {
public:
    std::string_view typeName() const override { return "EarlyRecorder"; }
};

class Keeper : public Recorder {
public:
    std::string_view typeName() const override { return "Keeper"; }
    // Calls the base hook first so that the creation is still recorded, then asks for the object
    // to outlive scene loads.
    void onCreate() override {
        Recorder::onCreate();
        object().keepAcrossLoads();
    }
};

// Records when its locals unwind, so a test sees a cancelled routine's frame destroyed.
struct UnwindMark {
    std::string name;
    ~UnwindMark() { events.push_back(name + ".unwound"); }
};

class Waiter : public Component {
public:
    std::string_view typeName() const override { return "Waiter"; }
    // Runs up to the wait as soon as it is started. The mark lives in the routine's frame, so
    // "wait.unwound" is recorded when that frame goes, whether the routine finished or was
    // cancelled; "wait.resumed" tells the two apart.
    Routine waitThenMark(double sec) {
        UnwindMark mark{"wait"};
        events.push_back("wait.begin");
        co_await waitSeconds(sec);
        events.push_back("wait.resumed");
    }
    // The wait before the throw moves the failure into a later engine frame, out of the
    // startRoutine call.
    Routine failing() {
        co_await nextFrame();
        throw std::runtime_error("boom");
    }
};

// Sums what each physics step reads of finger 0.
class StepReader : public Component {
public:
    std::string_view typeName() const override { return "StepReader"; }
    void onPhysicsStep() override {
        const Input& in = engine().input();
        // Without a finger there is no touch 0 to read, and the step is not counted.
        if (in.touchCount() == 0) return;
        const Touch& t = in.getTouch(0);
        if (t.stepPhase == TouchPhase::Moved) {
            total = total + t.stepDeltaPosition;
            largest = std::max(largest, t.stepDeltaPosition.length());
        }
        // Counts each step with a finger down, also one in which the finger stood still.
        ++steps;
    }
    Vec2 total{};
    float largest = 0;
    int steps = 0;
};

// Each frame, toggles another object's active flag (or its own component's enabled switch)
// from inside its own onFrame.
class Toggler : public Component {
public:
    std::string_view typeName() const override { return "Toggler"; }
    // Toggles whatever is set at that moment and merely records when both pointers are null. The
    // pointers are plain ones, so their targets have to stay alive while they are set.
    void onFrame() override {
        events.push_back("toggle.frame");
        if (target) target->setActive(!target->activeSelf());
        if (component) component->setEnabled(!component->enabled());
    }
    SceneObject* target = nullptr;
    Component* component = nullptr;
};

class EngineContract : public EngineFixture {
protected:
    // The record is global, so entries of an earlier test are dropped here. The types are
    // registered before a test loads a scene, because components in a file are made by their
    // registered name.
    EngineContract() {
        events.clear();
        engine->registry().add<Recorder>("Recorder");
        // A lower number starts earlier, so this type goes ahead of those registered without one.
        engine->registry().add<EarlyRecorder>("EarlyRecorder", -10);
        engine->registry().add<Keeper>("Keeper");
        engine->registry().add<Waiter>("Waiter");
    }
    // Matches by the start of the entry. "A." selects the entries of A alone, while "A" also takes
    // in those of its child, "A/c.".
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
};

TEST_F(EngineContract, LoadRunsCreateEnableInFileOrderThenStartsByOrderTable) {
    ASSERT_TRUE(engine->loadSceneByName("Two"));
    engine->clock().fixedDeltaTimeSec = 1.0f / 60.0f;  // one physics step a frame
    // An object is created and enabled before the next one is touched, and a child comes before
    // its parent's next sibling. No start is due yet: that waits for the first frame.
    std::vector<std::string> afterLoad = {"A.create", "A.enable", "A/c.create", "A/c.enable",
                                          "B.create", "B.enable", "K.create",   "K.enable"};
    EXPECT_EQ(events, afterLoad);
    events.clear();
    engine->frame(1.0 / 60.0);
    // B has the lower start order, so it starts first although it comes later in the file;
    // then physics, frame steps, in scene order.
    std::vector<std::string> firstFrame = {"B.start",   "A.start",   "A/c.start", "K.start",
                                           "A.physics", "A/c.physics", "B.physics", "K.physics",
                                           "A.frame",   "A/c.frame", "B.frame",   "K.frame"};
    EXPECT_EQ(events, firstFrame);
    events.clear();
    engine->frame(1.0 / 60.0);
    EXPECT_EQ(only("A."), (std::vector<std::string>{"A.physics", "A.frame"})) << "onStart runs once";
}

// Starts first and switches another object off from its onStart.
class StartSwitch : public Component {
public:
    std::string_view typeName() const override { return "StartSwitch"; }
    // Runs inside the batch of starts, so the change hits objects whose own start is already lined
    // up.
    void onStart() override {
        events.push_back("switch.start");
        if (target) target->setActive(false);
    }
    SceneObject* target = nullptr;
};

TEST_F(EngineContract, AStartThatSwitchesAnObjectOffKeepsItFromStartingInTheSameBatch) {
    // The order of -20 puts the switch first although its object is the last one made.
    engine->registry().add<StartSwitch>("StartSwitch", -20);
    engine->clock().fixedDeltaTimeSec = 1.0f / 60.0f;
    SceneObject* before = scene().createObject("Before");
    before->addComponent<Recorder>()->label = "before";
    SceneObject* off = scene().createObject("Off");
    SceneObject* offChild = scene().createObject("Off child", off);
    offChild->addComponent<Recorder>()->label = "offChild";
    SceneObject* after = scene().createObject("After");
    after->addComponent<Recorder>()->label = "after";
    scene().createObject("Switch")->addComponent<StartSwitch>()->target = off;
    events.clear();
    engine->frame(1.0 / 60.0);
    // The child's object went inactive after the batch was gathered: it does not start, and
    // the others get their first steps in the same frame.
    EXPECT_EQ(events, (std::vector<std::string>{"switch.start", "offChild.disable", "before.start", "after.start",
                                                "before.physics", "after.physics", "before.frame", "after.frame"}));
    events.clear();
    // The start that was held back is not lost: it comes on the first frame after activation,
    // after enable and before any step.
    off->setActive(true);
    engine->frame(1.0 / 60.0);
    EXPECT_EQ(only("offChild"), (std::vector<std::string>{"offChild.enable", "offChild.start", "offChild.physics",
                                                          "offChild.frame"}));
}

TEST_F(EngineContract, DeactivationDisablesSubtreeAndActivationEnablesWithoutRestart) {
    ASSERT_TRUE(engine->loadSceneByName("Two"));
    frames(1);
    events.clear();
    SceneObject* a = scene().find("A");
    a->setActive(false);
    // Both directions go from parent to child and happen inside setActive, with no frame in
    // between. Destruction, by contrast, goes from the children up.
    EXPECT_EQ(events, (std::vector<std::string>{"A.disable", "A/c.disable"}));
    events.clear();
    frames(1);
    EXPECT_TRUE(only("A").empty()) << "inactive objects get no steps";
    events.clear();
    a->setActive(true);
    // There is no start entry here: onStart belongs to the first activation and is not repeated.
    EXPECT_EQ(events, (std::vector<std::string>{"A.enable", "A/c.enable"}));
}

TEST_F(EngineContract, DestroyIsDeferredToFrameEndAndStaleRefsReadEmpty) {
    ASSERT_TRUE(engine->loadSceneByName("Two"));
    frames(1);
    SceneObject* a = scene().find("A");
    Ref<SceneObject> ref = a;
    Ref<Recorder> child = a->find("A child")->getComponent<Recorder>();
    // This puts the object in a queue. It still takes its physics and frame steps in the coming
    // frame, and the hooks and the release follow at the end of it.
    scene().destroy(a);
    EXPECT_TRUE(ref) << "still there until the end of the frame";
    events.clear();
    frames(1);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(child);
    EXPECT_EQ(ref.get(), nullptr);
    // Every component got its destruction hooks, children first.
    EXPECT_EQ(only("A"), (std::vector<std::string>{"A.physics", "A/c.physics", "A.frame", "A/c.frame",
                                                   "A/c.disable", "A/c.destroy", "A.disable", "A.destroy"}));
    EXPECT_EQ(scene().find("A"), nullptr);
}

TEST_F(EngineContract, StaleRefsStayEmptyWhenNewObjectsTakeTheFreedMemory) {
    // Freed objects and components are kept for reuse: the next ones made are likely to sit
    // at the very addresses the old references point to.
    std::vector<Ref<SceneObject>> oldObjects;
    // Components are allocated apart from their objects, so references to them are followed
    // separately.
    std::vector<Ref<Recorder>> oldComponents;
    for (int i = 0; i < 8; ++i) {
        SceneObject* o = scene().createObject("Old " + std::to_string(i));
        oldObjects.emplace_back(o);
        oldComponents.emplace_back(o->addComponent<Recorder>());
    }
    // The pointers stay valid throughout the loop because destruction waits for the end of the
    // frame; the frame after it does the freeing.
    for (auto& o : oldObjects) scene().destroy(o.get());
    frames(1);
    std::vector<Ref<SceneObject>> newObjects;
    std::vector<Ref<Recorder>> newComponents;
    for (int i = 0; i < 8; ++i) {
        SceneObject* o = scene().createObject("New " + std::to_string(i));
        newObjects.emplace_back(o);
        Recorder* r = o->addComponent<Recorder>();
        r->label = "new " + std::to_string(i);
        newComponents.emplace_back(r);
    }
    for (int i = 0; i < 8; ++i) {
        // The old reference has to read empty even where a new object sits at its address, so
        // comparing addresses cannot be enough to tell the two apart.
        EXPECT_FALSE(oldObjects[i]) << i;
        EXPECT_FALSE(oldComponents[i]) << i;
        ASSERT_TRUE(newObjects[i]) << i;
        ASSERT_TRUE(newComponents[i]) << i;
        EXPECT_EQ(newObjects[i]->name(), "New " + std::to_string(i));
        EXPECT_EQ(newComponents[i]->label, "new " + std::to_string(i));
        // The link back from component to object must also name the new owner, whatever the memory
        // held before.
        EXPECT_EQ(&newComponents[i]->object(), newObjects[i].get());
    }
}

// Destroys more objects from its own onDestroy: some it names, and one it makes for the purpose.
class Chain : public Component {
public:
    std::vector<SceneObject*> alsoDestroy;
    std::string_view typeName() const override { return "Chain"; }
    // Runs while the queue of destroyed objects is being worked off, so the queue grows under the
    // loop that walks it. The hook also creates objects at that point: one to be destroyed in the
    // same pass and one to stay.
    void onDestroy() override {
        for (SceneObject* o : alsoDestroy) scene().destroy(o);
        scene().destroy(scene().createObject("Made and destroyed"));
        scene().createObject("Made and kept");
    }
};

TEST_F(EngineContract, DestructionHooksMayDestroyMoreObjects) {
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "A"}],
         "children": [{"name": "A1", "components": [{"type": "Recorder", "label": "A1"}]}]},
        {"name": "B", "components": [{"type": "Recorder", "label": "B"}]},
        {"name": "C", "components": [{"type": "Recorder", "label": "C"}]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    frames(1);
    SceneObject* a = scene().find("A");
    Chain* chain = a->addComponent<Chain>();
    // A1 goes with A before its own turn comes: its queued pointer is then to freed memory.
    chain->alsoDestroy = {scene().find("A1"), scene().find("B")};
    Ref<SceneObject> c = scene().find("C");
    scene().destroy(a);
    events.clear();
    frames(1);
    // One frame is enough for all of them, including the objects queued by the hook itself.
    for (const char* gone : {"A", "A1", "B", "Made and destroyed"}) EXPECT_EQ(scene().find(gone), nullptr) << gone;
    EXPECT_NE(scene().find("Made and kept"), nullptr);
    EXPECT_TRUE(c);
    for (const char* label : {"A.destroy", "A1.destroy", "B.destroy"})
        EXPECT_EQ(std::count(events.begin(), events.end(), label), 1) << label;
    EXPECT_EQ(std::count(events.begin(), events.end(), "C.destroy"), 0);
}

TEST_F(EngineContract, ReloadKeepsOnlySurvivingObjects) {
    ASSERT_TRUE(engine->loadSceneByName("Two"));
    frames(1);
    Ref<SceneObject> keeper = scene().find("Keeper");
    Ref<SceneObject> oldA = scene().find("A");
    // The request is carried out during the next frame, so clearing the record after it loses
    // nothing of the reload.
    scene().requestLoad("Two");
    events.clear();
    frames(1);
    EXPECT_FALSE(oldA);
    ASSERT_TRUE(keeper);
    // The kept object is not destroyed; the reload brings a second keeper from the file.
    EXPECT_EQ(std::count(events.begin(), events.end(), "K.destroy"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.destroy"), 1);
    int keepers = 0;
    // A kept object remains among the roots of the scene, so counting roots finds both keepers.
    // Each comparison adds 0 or 1.
    for (auto& r : scene().roots()) keepers += r->name() == "Keeper";
    EXPECT_EQ(keepers, 2);
    ASSERT_NE(scene().find("A"), nullptr);
    EXPECT_NE(scene().find("A"), oldA.get());
}

TEST_F(EngineContract, RoutineCancelledByDeactivationOrDestructionUnwindsAndNeverResumes) {
    // Both passes share one engine. The first cancels by switching the object off, the second by
    // destroying it.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
        events.clear();
        SceneObject* o = scene().createObject("W");
        auto* w = o->addComponent<Waiter>();
        frames(1);
        w->startRoutine(w->waitThenMark(1.0));
        // The first part of the routine has run inside startRoutine, before any further frame.
        EXPECT_EQ(events, (std::vector<std::string>{"wait.begin"}));
        frames(30);  // half way through the wait
        if (destroy) {
            scene().destroy(o);
            frames(1);
        } else {
            // No frame follows before the check below, so the cancelled routine has to unwind
            // inside this very call. When the object is destroyed instead, that happens at the end
            // of the frame.
            o->setActive(false);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"wait.begin", "wait.unwound"}));
        // 120 frames are two seconds, well past the end of the one-second wait, so a routine that
        // was still queued would have resumed by now.
        frames(120);
        EXPECT_EQ(std::count(events.begin(), events.end(), "wait.resumed"), 0);
        EXPECT_EQ(engine->routines().count(), 0u);
        // The object that was switched off still exists and is removed here, so the next pass
        // starts without it.
        if (!destroy) scene().destroy(o);
        frames(1);
    }
}

TEST_F(EngineContract, RoutineWaitsScaledGameTime) {
    SceneObject* o = scene().createObject("W");
    auto* w = o->addComponent<Waiter>();
    frames(1);
    // At half speed a frame of 1/60 s moves game time by 1/120 s, so a wait of one second takes
    // 120 frames.
    engine->clock().timeScale = 0.5f;
    const double start = engine->clock().timeSec;
    w->startRoutine(w->waitThenMark(1.0));
    int n = 0;
    // The limit on frames turns a routine that never resumes into a failed check instead of an
    // endless loop.
    while (std::count(events.begin(), events.end(), "wait.resumed") == 0 && n < 500) {
        frames(1);
        ++n;
    }
    // A wait can end just at a frame, so it may run over by up to one frame's time.
    EXPECT_NEAR(engine->clock().timeSec - start, 1.0, 1.0 / 60.0);
    EXPECT_NEAR(n, 120, 1) << "half speed: twice the frames";
}

TEST_F(EngineContract, FailingRoutineIsLoggedAndEndsAlone) {
    SceneObject* o = scene().createObject("W");
    auto* w = o->addComponent<Waiter>();
    frames(1);
    w->startRoutine(w->failing());
    // Started after the failing routine on the same component and due after about six frames, this
    // one shows that the exception ends neither the component's other routines nor the frame loop.
    w->startRoutine(w->waitThenMark(0.1));
    frames(10);
    EXPECT_TRUE(log.contains("routine of Waiter failed: boom"));
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait.resumed"), 1);
}

TEST_F(EngineContract, TemplateCopyLivesAtOnceStartsBeforeItsFirstStepAndLinksInside) {
    SceneObject* parent = scene().createObject("Parent");
    parent->setPosition({10, 0, 0});
    frames(1);
    events.clear();
    TemplateRef t = engine->resources().loadTemplate("Parts/Piece");
    ASSERT_TRUE(t);
    SceneObject* copy = scene().instantiate(*t, parent);
    // The hooks run inside instantiate, child included, and no start is among them.
    EXPECT_EQ(events, (std::vector<std::string>{"P.create", "P.enable", "P/i.create", "P/i.enable"}));
    EXPECT_EQ(copy->parent(), parent);
    EXPECT_EQ(copy->localPosition(), (Vec3{1, 2, 3})) << "keeps its own position relative to the parent";
    EXPECT_EQ(copy->position(), (Vec3{11, 2, 3}));
    auto* rec = copy->getComponent<Recorder>();
    ASSERT_TRUE(rec->buddy);
    // The name in the template's data is looked up within the copy, so the link leads to this
    // copy's own inner object.
    EXPECT_EQ(rec->buddy.get(), copy->find("Inner"));
    events.clear();
    frames(1);
    // The start must come ahead of any physics or frame entry, even for a copy made between
    // frames.
    EXPECT_EQ(events.front(), "P.start");
    // A second copy is a separate object; the cached template is not changed by the first.
    SceneObject* second = scene().instantiate(*t, nullptr);
    // Without a parent the local position is the world position, so (1,2,3) comes back unchanged.
    // The first copy's parent at x = 10 has left no trace in the template.
    EXPECT_EQ(second->position(), (Vec3{1, 2, 3}));
}

TEST_F(EngineContract, RenamedTemplateCopiesInASceneLinkToTheirOwnObjects) {
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "First", "template": "Parts/Piece"},
        {"name": "Holder", "children": [{"name": "Second", "template": "Parts/Piece"}]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    SceneObject* first = scene().find("First");
    SceneObject* second = scene().findByPath("Holder/Second");
    ASSERT_TRUE(first && second);
    // The scene gives the root of the copy another name, and both copies contain an "Inner". The
    // link must be found inside the right copy, at the top level and below a holder alike.
    EXPECT_EQ(first->getComponent<Recorder>()->buddy.get(), first->find("Inner"));
    EXPECT_EQ(second->getComponent<Recorder>()->buddy.get(), second->find("Inner"));
    for (auto& l : log.lines()) EXPECT_FALSE(l.isError) << l.text;
}

// A template whose root copies another: each level's links name that level's root, whatever
// the copies around it call the object in the end.
TEST_F(EngineContract, CopiesOfCopiesLinkByEachTemplatesOwnNames) {
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "Outer", "template": "Parts/Wrapped"}, {"template": "Parts/Wrapped"},
        {"name": "Holder", "children": [{"name": "Deep", "template": "Parts/Wrapped", "position": [0, 5, 0]}]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    for (const char* path : {"Outer", "Wrapped", "Holder/Deep"}) {
        SCOPED_TRACE(path);
        SceneObject* o = scene().findByPath(path);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->path(), path);
        SceneObject* inner = o->find("Inner");
        ASSERT_NE(inner, nullptr);
        std::vector<std::string> labels;
        for (auto& c : o->components()) {
            auto* r = dynamic_cast<Recorder*>(c.get());
            ASSERT_NE(r, nullptr);
            labels.push_back(r->label);
            EXPECT_EQ(r->buddy.get(), inner) << r->label;
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"P", "W"}));
    }
    for (auto& l : log.lines()) EXPECT_FALSE(l.isError) << l.text;
}

TEST_F(EngineContract, BrokenResourcesAreEmptyAndLoggedWithFileAndPlace) {
    EXPECT_EQ(engine->resources().loadTemplate("Parts/Missing"), nullptr);
    EXPECT_EQ(engine->resources().loadTemplate("Parts/Broken"), nullptr);
    EXPECT_EQ(engine->resources().loadTemplate("Parts/BadJson"), nullptr);
    // The path is refused although it ends in the name of a template that does load.
    EXPECT_EQ(engine->resources().loadTemplate("../engine/Parts/Piece"), nullptr) << "paths stay inside the assets";
    bool brokenNamed = false, badJsonNamed = false;
    for (auto& l : log.lines()) {
        if (!l.isError) continue;
        // A wrong value is reported by its place in the data, a syntax error by line and column,
        // since broken JSON has no data to point into.
        brokenNamed |= l.text.find("Broken.json:objects[0].position") != std::string::npos;
        badJsonNamed |= l.text.find("BadJson.json:line 2, column 18") != std::string::npos;
    }
    EXPECT_TRUE(brokenNamed);
    EXPECT_TRUE(badJsonNamed);
    // An unknown scene name is answered with false and not with an exception.
    EXPECT_FALSE(engine->loadSceneByName("NoSuchScene"));
}

TEST_F(EngineContract, UnknownComponentTypesAndFieldsAreReportedAndSkipped) {
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "O", "components": [{"type": "Nope"}, {"type": "Recorder", "label": "R", "colour": 3}]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    EXPECT_TRUE(log.contains("x.json:objects[0].components[0](Nope): unknown component type \"Nope\""));
    // The index counts components as the file lists them, so the skipped one still takes number 0
    // and Recorder is number 1.
    EXPECT_TRUE(log.contains("x.json:objects[0].components[1](Recorder).colour: unknown field \"colour\" of Recorder"));
    ASSERT_NE(scene().find("O"), nullptr);
    // An unknown field costs no more than that field: the component is made all the same.
    EXPECT_NE(scene().find("O")->getComponent<Recorder>(), nullptr);
}

// Copies after the first take their fields from the first read; a file with faults is read
// again for every copy, so each copy reports them as the first did.
TEST_F(EngineContract, EveryTemplateCopyReportsTheFaultsOfItsFile) {
    auto t = parseTemplateFile(R"({"objects": [{"name": "Faulty", "components": [
        {"type": "Recorder", "label": 5, "colour": 3}]}]})",
                               "faulty.json", "Parts/Faulty");
    ASSERT_TRUE(t);
    for (int i = 0; i < 3; ++i) ASSERT_NE(scene().instantiate(t.value()), nullptr);
    // A read with faults must not be kept for reuse, because a copy filled from it would have
    // nothing to report.
    EXPECT_FALSE(fieldsKept(t.value().root.components[0]));
    int wrongKind = 0, unknown = 0;
    for (auto& l : log.lines()) {
        wrongKind += l.text.find("faulty.json:objects[0].components[0](Recorder).label: field \"label\" must be a string") !=
                     std::string::npos;
        unknown += l.text.find("(Recorder).colour: unknown field \"colour\" of Recorder") != std::string::npos;
    }
    // One message for each of the three copies: fewer would mean that a copy was filled in
    // silence, more that a fault was reported twice.
    EXPECT_EQ(wrongKind, 3);
    EXPECT_EQ(unknown, 3);
}

// A component whose list of fields follows its own state: it asks for "detail" only in
// detailed mode, which each copy gets when it is made.
class Shifty : public Component {
public:
    // Read by the initializer of the next member when a component is constructed, so it must be
    // set before the copy is made. Later changes do not reach copies that already exist.
    static inline bool nextDetailed = true;
    bool detailed = nextDetailed;
    // The dash marks a field that was never filled, which sets it apart from one read as empty.
    std::string detail = "-", label = "-";
    Ref<SceneObject> buddy;
    std::string_view typeName() const override { return "Shifty"; }
    // In plain mode the second request is "buddy", where the first copy asked for "detail". Kept
    // values handed out merely by position would end up in the wrong field.
    void fields(FieldReader& f) override {
        f.field("label", label);
        if (detailed) f.field("detail", detail);
        f.field("buddy", buddy);
    }
};

TEST_F(EngineContract, ACopyThatAsksForOtherFieldsReadsThemFromTheFile) {
    engine->registry().add<Shifty>("Shifty");
    auto t = parseTemplateFile(R"({"objects": [{"name": "Root", "children": [{"name": "Inner"}],
        "components": [{"type": "Shifty", "detail": "fine", "label": "L", "buddy": "Inner"}]}]})",
                               "shifty.json", "Parts/Shifty");
    ASSERT_TRUE(t);
    auto copy = [&](bool detailed) {
        Shifty::nextDetailed = detailed;
        SceneObject* o = scene().instantiate(t.value());
        return o ? o->getComponent<Shifty>() : nullptr;
    };
    auto unknownDetail = [&] {
        int n = 0;
        for (auto& l : log.lines()) n += l.text.find("(Shifty).detail: unknown field \"detail\" of Shifty") != std::string::npos;
        return n;
    };
    Shifty* first = copy(true);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fieldsKept(t.value().root.components[0]));
    Shifty* plain = copy(false);
    Shifty* again = copy(true);
    ASSERT_TRUE(plain && again);
    for (Shifty* s : {first, plain, again}) {
        EXPECT_EQ(s->label, "L");
        EXPECT_EQ(s->buddy.get(), s->object().find("Inner")) << "links name the copy's own objects";
    }
    EXPECT_EQ(first->detail, "fine");
    EXPECT_EQ(again->detail, "fine");
    EXPECT_EQ(plain->detail, "-");
    // Only the copy that left "detail" unread reports it, as a read of the file alone would.
    EXPECT_EQ(unknownDetail(), 1);
    for (auto& l : log.lines()) {
        if (l.isError) {
            EXPECT_NE(l.text.find("(Shifty).detail"), std::string::npos) << l.text;
        }
    }
}

// The rotation an object is built with is the one its Euler degrees give, to the bit, for a
// scene object, a template's root and a copy that turns it again or leaves it as it was.
TEST_F(EngineContract, BuiltRotationsAreTheirEulerDegreesToTheBit) {
    auto same = [](Quat a, Quat b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    auto t = parseTemplateFile(R"({"objects": [{"name": "Turned", "rotation": [10, -35.5, 190]}]})", "turned.json",
                               "Parts/Turned");
    ASSERT_TRUE(t);
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "Plain"}, {"name": "Zero", "rotation": [0, 0, 0]}, {"name": "Odd", "rotation": [-0.0, 1e-3, 720.25]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    const struct {
        const char* name;
        Vec3 deg;
    } cases[] = {{"Plain", {0, 0, 0}}, {"Zero", {0, 0, 0}}, {"Odd", {-0.0f, 1e-3f, 720.25f}}};
    for (const auto& c : cases) {
        SceneObject* o = scene().find(c.name);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_TRUE(same(o->localRotation(), Quat::fromEuler(c.deg))) << c.name;
    }
    SceneObject* copy = scene().instantiate(t.value());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(same(copy->localRotation(), Quat::fromEuler({10, -35.5f, 190})));
}

// A component that asks for the one field its copy was told to, by name.
class Chooser : public Component {
public:
    static inline std::string nextName;
    std::string name = nextName;
    int value = -1;
    std::string_view typeName() const override { return "Chooser"; }
    void fields(FieldReader& f) override { f.field(name, value); }
};

// A copy that asks for another field than the kept read must not get the kept value, even
// when the names have the same length and differ in a single byte anywhere.
TEST_F(EngineContract, AKeptReadServesOnlyTheFieldOfTheSameName) {
    engine->registry().add<Chooser>("Chooser");
    for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 40}) {
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            const std::string a(length, 'n');
            std::string b = a;
            b[at] = 'm';
            SCOPED_TRACE("length " + std::to_string(length) + ", differing at " + std::to_string(at));
            auto t = parseTemplateFile(R"({"objects": [{"name": "Root", "components": [{"type": "Chooser", ")" + a +
                                           R"(": 1}]}]})",
                                       "chooser.json", "Parts/Chooser");
            ASSERT_TRUE(t);
            auto copy = [&](const std::string& name) {
                Chooser::nextName = name;
                SceneObject* o = scene().instantiate(t.value());
                return o ? o->getComponent<Chooser>()->value : -100;
            };
            EXPECT_EQ(copy(a), 1);
            ASSERT_TRUE(fieldsKept(t.value().root.components[0]));
            EXPECT_EQ(copy(b), -1) << "the file has no such field";
            EXPECT_EQ(copy(a), 1);
        }
    }
}

// A link and a list of links, one of them needing a component.
class Linker : public Component {
public:
    Ref<SceneObject> one;
    std::vector<Ref<SceneObject>> many;
    Ref<Recorder> recorder;
    std::string_view typeName() const override { return "Linker"; }
    void fields(FieldReader& f) override {
        f.field("one", one);
        f.field("many", many);
        f.field("recorder", recorder);
    }
};

// A link that finds nothing names its file, component, field and place in the list, on the
// first copy of a template as on every later one.
TEST_F(EngineContract, UnresolvedLinksNameTheirFieldAndPlaceInTheList) {
    engine->registry().add<Linker>("Linker");
    auto t = parseTemplateFile(R"({"objects": [{"name": "Root", "children": [{"name": "Here"}], "components": [
        {"type": "Linker", "one": "Gone", "many": ["Here", null, "Nowhere"], "recorder": "Here"}]}]})",
                               "linker.json", "Parts/Linker");
    ASSERT_TRUE(t);
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        log.clear();
        SceneObject* o = scene().instantiate(t.value());
        ASSERT_NE(o, nullptr);
        const Linker* l = o->getComponent<Linker>();
        EXPECT_EQ(l->one.get(), nullptr);
        ASSERT_EQ(l->many.size(), 3u);
        EXPECT_EQ(l->many[0].get(), o->find("Here"));
        EXPECT_EQ(l->many[1].get(), nullptr);
        EXPECT_EQ(l->many[2].get(), nullptr);
        EXPECT_TRUE(log.contains("linker.json:objects[0].components[0](Linker).one: no object \"Gone\" to link"));
        EXPECT_TRUE(log.contains("linker.json:objects[0].components[0](Linker).many[2]: no object \"Nowhere\" to link"));
        EXPECT_TRUE(log.contains("linker.json:objects[0].components[0](Linker).recorder: object \"Here\" has no "
                                 "component of the kind this link needs; the link stays empty"));
        int errors = 0;
        for (auto& line : log.lines()) errors += line.isError;
        EXPECT_EQ(errors, 3);
    }
}

TEST_F(EngineContract, ControlsCallTheOperationsTheirSceneDataNames) {
    // Makes the control types known to the registry; they have to be there before the scene that
    // uses them is loaded.
    registerUiComponents(engine->registry());
    auto desc = parseSceneFile(R"({"name": "X", "objects": [
        {"name": "Panel", "children": [{"name": "Target", "components": [{"type": "Recorder", "label": "T"}]}]},
        {"name": "Go", "components": [{"type": "Button", "onClick": ["Panel/Target:Recorder.Ping", "Target:Recorder.Nope",
                                                                       "Nowhere:Recorder.Ping", "no colon"]}]},
        {"name": "Volume", "components": [{"type": "Slider", "onValueChanged": ["Panel/Target:Recorder.Ping"]}]}]})",
                               "x.json");
    ASSERT_TRUE(desc);
    scene().loadNow(desc.value());
    frames(1);
    events.clear();
    scene().find("Go")->getComponent<Button>()->click();
    // A button has no value to pass, so the operation receives 0. The three entries that cannot be
    // carried out are logged below and do not stop the click.
    EXPECT_EQ(only("T.ping"), (std::vector<std::string>{"T.ping 0"}));
    EXPECT_TRUE(log.contains("action: Recorder has no operation \"Nope\""));
    EXPECT_TRUE(log.contains("action Recorder.Ping: no object \"Nowhere\""));
    EXPECT_TRUE(log.contains("Button Go: \"no colon\" is not Object:Component.Operation"));
    scene().find("Go")->getComponent<Button>()->setInteractable(false);
    scene().find("Go")->getComponent<Button>()->click();
    // The slider passes its new value on, and 0.5 is recorded as 5. The two entries are thus the
    // click made while the button was enabled and this change.
    scene().find("Volume")->getComponent<Slider>()->setValue(0.5f);
    EXPECT_EQ(only("T.ping"), (std::vector<std::string>{"T.ping 0", "T.ping 5"})) << "a disabled button calls nothing";
}

TEST_F(EngineContract, ComponentLookupsCoverDescendantsAndAncestors) {
    ASSERT_TRUE(engine->loadSceneByName("Two"));
    SceneObject* a = scene().find("A");
    SceneObject* child = a->find("A child");
    EXPECT_EQ(a->getComponentsInChildren<Recorder>().size(), 2u);
    // The search upwards begins at the object itself, so the child's own component is found before
    // the one on A.
    EXPECT_EQ(child->getComponentInParent<Recorder>(), child->getComponent<Recorder>());
    child->setActive(false);
    EXPECT_EQ(a->getComponentsInChildren<Recorder>().size(), 1u) << "inactive ones are skipped";
    EXPECT_EQ(a->getComponentsInChildren<Recorder>(true).size(), 2u);
    // Lookup by path finds the child although it is inactive at this point.
    EXPECT_EQ(scene().findByPath("A/A child"), child);
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

TEST_F(EngineContract, EachPhysicsStepReadsTheFingersMovementSinceThePreviousStep) {
    // A finger moving 200 pixels a second, sampled at frame rates that give frames with no
    // physics step and frames with several: the steps together read the whole movement
    // once, and none reads more than the finger moved in one step's time.
    for (int fps : {24, 30, 50, 60, 120, 144}) {
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        // Every rate gets a reader of its own, so its sums start at zero while the engine and its
        // clock run on.
        StepReader* reader = scene().createObject("Reader")->addComponent<StepReader>();
        const double frameSec = 1.0 / fps;
        Input& in = engine->input();
        // The callback puts the input inside the frame, where a step of that same frame can read
        // it.
        engine->onBeginFrame = [&] { in.fingerDown(0, {100, 100}); };
        engine->frame(frameSec);
        const double t0 = engine->clock().timeSec;
        engine->onBeginFrame = [&] {
            const float t = static_cast<float>(engine->clock().timeSec - t0);
            // The position follows from the game clock and not from a frame count, so the finger
            // has the same speed at every rate.
            in.fingerMove(0, {100, 100 + 200 * t});
        };
        for (int i = 0; i < fps; ++i) engine->frame(frameSec);  // one second
        engine->onBeginFrame = nullptr;
        const float moved = 200.0f * static_cast<float>(engine->clock().timeSec - t0);
        const float step = engine->clock().fixedDeltaTimeSec;
        // What happened after the last step is read by the next one.
        EXPECT_LE(reader->total.y, moved + 0.01f);
        // What is still unread can be no more than the movement of one step's time. With steps of
        // 0.02 s that is 200 * 0.02 = 4 pixels.
        EXPECT_GE(reader->total.y, moved - 200.0f * step - 0.01f);
        EXPECT_LE(reader->largest, 200.0f * step + 0.01f);
        // One second holds about 50 steps at every frame rate, which shows that the steps do not
        // follow the frames.
        EXPECT_NEAR(reader->steps, 50, 2);
        // The finger rests now. Even at 144 frames a second four frames last about 28 ms, longer
        // than a step of 20 ms, so at least one more step runs and picks up the rest.
        for (int i = 0; i < 4; ++i) engine->frame(frameSec);
        EXPECT_NEAR(reader->total.y, moved, 0.01f) << "the rest is read by the steps that follow";
        // Lifts the finger so that the next rate starts with none down; the frame after the
        // destroy call removes the old reader.
        in.fingerUp(0, {100, 100 + moved});
        engine->frame(frameSec);
        scene().destroy(&reader->object());
        engine->frame(frameSec);
    }
}

// A change made by one component's frame step reaches the components after it in scene order
// in that same step, as each component stands at its turn.
TEST_F(EngineContract, FrameStepsFollowActivationsMadeEarlierInTheSameStep) {
    SceneObject* first = scene().createObject("First");
    // Sits on the first object made, so its frame step comes ahead of the others. Its two pointers
    // are still null in the frame that starts everything.
    auto* toggler = first->addComponent<Toggler>();
    SceneObject* later = scene().createObject("Later");
    auto* laterRec = later->addComponent<Recorder>();
    laterRec->label = "later";
    scene().createObject("Third")->addComponent<Recorder>()->label = "third";
    frames(1);  // everything started, all active
    // Physics steps come before the frame step and vary in number per frame: left out.
    auto seen = [this](const std::string& who) {
        std::vector<std::string> out;
        for (const std::string& e : only(who + "."))
            if (e != who + ".physics") out.push_back(e);
        return out;
    };
    using Events = std::vector<std::string>;

    toggler->target = later;  // inactive in this frame's step, before its turn
    events.clear();
    frames(1);
    // No frame entry: the object had its turn coming when the step began but was inactive by the
    // time it was reached.
    EXPECT_EQ(seen("later"), (Events{"later.disable"}));
    events.clear();
    frames(1);  // active again before its turn: it takes this step
    EXPECT_EQ(seen("later"), (Events{"later.enable", "later.frame"}));
    // Enable switches made mid-step count the same way.
    toggler->target = nullptr;
    toggler->component = laterRec;
    events.clear();
    frames(1);
    EXPECT_EQ(seen("later"), (Events{"later.disable"}));
    events.clear();
    frames(1);
    EXPECT_EQ(seen("later"), (Events{"later.enable", "later.frame"}));
    // The component after them was called in every one of those steps.
    events.clear();
    // The toggler keeps switching during these frames, so the step has to pass the component in
    // the middle in both states without losing its place.
    frames(3);
    EXPECT_EQ(seen("third"), (Events{"third.frame", "third.frame", "third.frame"}));
}

// Moves an object under another from inside its own frame step, once, then switches a
// component off: the rest of that step must still go in the order the step began with.
class Mover : public Component {
public:
    std::string_view typeName() const override { return "Mover"; }
    void onFrame() override {
        if (!target) return;
        target->setParent(&object());
        target = nullptr;
        if (switchOff) switchOff->setEnabled(false);
    }
    SceneObject* target = nullptr;
    Component* switchOff = nullptr;
};

// A move in the hierarchy turns a component on or off only when it changes whether its
// object is active, and the waiting start of one turned on still comes; a move made during a
// step leaves that step's order as it was and takes effect from the next step.
TEST_F(EngineContract, MovesInTheHierarchyTurnComponentsOnAndOffAndKeepTheStepsOrder) {
    SceneObject* off = scene().createObject("Off");
    off->setActive(false);
    SceneObject* on = scene().createObject("On");
    SceneObject* alsoOn = scene().createObject("AlsoOn");
    SceneObject* moved = scene().createObject("Moved", off);
    moved->addComponent<Recorder>()->label = "moved";
    // Off by its own switch in an active place: waits for the switch, not for a move.
    auto* switched = on->addComponent<Recorder>();
    switched->label = "switched";
    switched->setEnabled(false);
    frames(1);
    using Events = std::vector<std::string>;
    auto frameEvents = [this](const std::string& who) {
        std::vector<std::string> out;
        for (const std::string& e : only(who + "."))
            if (e != who + ".physics") out.push_back(e);
        return out;
    };
    EXPECT_EQ(frameEvents("moved"), Events{});  // no start in an inactive place
    struct Case {
        const char* what;
        SceneObject* to;
        Events expected;  // from the move through the next frame
    };
    const Case cases[] = {
        {"into an active place: enabled, its waiting start comes", on, {"moved.enable", "moved.start", "moved.frame"}},
        {"between active places: nothing turns", alsoOn, {"moved.frame"}},
        {"into an inactive place: disabled, no frame", off, {"moved.disable"}},
        {"back: enabled again, not started again", alsoOn, {"moved.enable", "moved.frame"}},
        {"a root of its own, still active", nullptr, {"moved.frame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        moved->setParent(c.to);
        frames(1);
        EXPECT_EQ(frameEvents("moved"), c.expected);
    }
    events.clear();
    switched->setEnabled(true);
    frames(1);
    EXPECT_EQ(frameEvents("switched"), (Events{"switched.enable", "switched.start", "switched.frame"}));

    // The order of a step: First (the mover), Second, Third; the mover puts Third under First.
    SceneObject* first = scene().createObject("First");
    auto* mover = first->addComponent<Mover>();
    scene().createObject("Second")->addComponent<Recorder>()->label = "second";
    SceneObject* third = scene().createObject("Third");
    third->addComponent<Recorder>()->label = "third";
    auto* spare = third->addComponent<Recorder>();
    spare->label = "spare";
    frames(1);
    auto order = [this] {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e == "second.frame" || e == "third.frame") out.push_back(e);
        return out;
    };
    mover->target = third;
    mover->switchOff = spare;
    events.clear();
    frames(1);
    EXPECT_EQ(order(), (Events{"second.frame", "third.frame"}));
    events.clear();
    frames(1);
    EXPECT_EQ(order(), (Events{"third.frame", "second.frame"}));
    // A move between steps that changes no active state still reorders the next step.
    third->setParent(nullptr);
    events.clear();
    frames(1);
    EXPECT_EQ(order(), (Events{"second.frame", "third.frame"}));
}

// World position, rotation and scale read after any change of the object, an ancestor or the
// hierarchy, equal what the chain of local transforms gives.
TEST_F(EngineContract, WorldTransformsFollowEveryChangeUpTheChain) {
    SceneObject* root = scene().createObject("Root");
    SceneObject* mid = scene().createObject("Mid", root);
    SceneObject* leaf = scene().createObject("Leaf", mid);
    SceneObject* other = scene().createObject("Other");
    mid->setLocalPosition({1, 0, 0});
    leaf->setLocalPosition({0, 2, 0});
    // Reading the position between the changes matters: a world value worked out here must not be
    // given out again after an ancestor has changed.
    EXPECT_EQ(leaf->position(), (Vec3{1, 2, 0}));
    root->setLocalPosition({0, 0, 5});
    EXPECT_EQ(leaf->position(), (Vec3{1, 2, 5}));
    root->setLocalScale({2, 2, 2});
    EXPECT_EQ(leaf->lossyScale(), (Vec3{2, 2, 2}));
    // The root's scale applies to what lies below it, not to its own position: (1,2,0) doubles to
    // (2,4,0), and then the root's (0,0,5) is added.
    EXPECT_EQ(leaf->position(), (Vec3{2, 4, 5}));
    // The quarter turn takes the leaf's (0,2,0) to (-2,0,0). Adding mid's (1,0,0) gives (-1,0,0),
    // and the root's scale makes that (-2,0,0). The checks allow a small error for the rounding of
    // sine and cosine.
    mid->setLocalEulerAngles({0, 0, 90});
    const Vec3 turned = leaf->position();
    EXPECT_NEAR(turned.x, -2.0f, 1e-5f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
    other->setLocalPosition({10, 0, 0});
    leaf->setParent(other, false);  // keeps its local transform under the new parent
    // The rotation and scale of the old ancestors are gone: the new parent's (10,0,0) plus the
    // local (0,2,0).
    EXPECT_EQ(leaf->position(), (Vec3{10, 2, 0}));
    leaf->setPosition({3, 3, 3});
    EXPECT_EQ(leaf->position(), (Vec3{3, 3, 3}));
    // Setting a world position works back to the local one: (3,3,3) less the parent's (10,0,0).
    EXPECT_EQ(leaf->localPosition(), (Vec3{-7, 3, 3}));
}

// A reload parses the file again only when its bytes changed; then the new objects come in,
// and a broken file leaves the current scene in place.
TEST(SceneReload, FollowsTheFileOnDisk) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files.
    const fs::path root = fs::temp_directory_path() / ("tq-reload-test-" + std::to_string(::getpid()));
    fs::create_directories(root / "Scenes");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a reload reads it.
    auto writeScene = [&](const std::string& text) { std::ofstream(root / "Scenes" / "Live.json") << text; };
    auto sceneWith = [](const std::string& name) {
        return "{\"name\": \"Live\", \"objects\": [{\"name\": \"" + name + "\"}]}";
    };
    writeScene(sceneWith("First"));
    // The log, random source and preferences are declared before the engine, so they are destroyed
    // after it.
    Log log(false);
    Random random{7};
    auto prefs = Preferences::inMemory(log);
    Engine engine(Engine::Services{log, random, *prefs}, root.string(), {"Live"});
    engine.setDeterministicLoads(true);
    // Runs a single frame after the request, so the checks count on the load being complete within
    // that frame.
    auto reload = [&] {
        engine.scene().requestLoad("Live");
        engine.frame(1.0 / 60.0);
    };
    ASSERT_TRUE(engine.loadSceneByName("Live"));
    // The bytes are unchanged here, and the scene must still be built anew and hold its object.
    reload();
    ASSERT_NE(engine.scene().find("First"), nullptr);

    writeScene(sceneWith("Second"));
    reload();
    EXPECT_EQ(engine.scene().find("First"), nullptr);
    EXPECT_NE(engine.scene().find("Second"), nullptr);

    // The text stops inside the object list, so it cannot be parsed.
    writeScene("{\"name\": \"Live\", \"objects\": [");
    reload();
    EXPECT_NE(engine.scene().find("Second"), nullptr);
    bool logged = false;
    for (const LogLine& line : log.lines()) logged = logged || line.text.find("is broken") != std::string::npos;
    EXPECT_TRUE(logged);

    // A good file is taken again after a broken one, even with the same bytes as an earlier
    // version.
    writeScene(sceneWith("First"));
    reload();
    EXPECT_NE(engine.scene().find("First"), nullptr);
    EXPECT_EQ(engine.scene().find("Second"), nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
}


TEST(ComponentRegistry, FindsEveryNameAmongLookalikes) {
    // Names that share their length, their first and their last eight characters, one that
    // is a prefix of another, short ones and the empty name.
    const std::vector<std::string> names = {"LongTypeNameAEnding", "LongTypeNameBEnding", "LongTypeNameCEnding",
                                            "LongTypeName",        "LongTypeNameA",       "Ab",
                                            "Ba",                  "B",                   ""};
    ComponentRegistry registry;
    // The start orders begin at 1, because 0 is the answer for an unknown name and would hide a
    // failed lookup.
    for (size_t i = 0; i < names.size(); ++i) registry.add<Recorder>(names[i], static_cast<int>(i) + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(registry.has(names[i])) << '"' << names[i] << '"';
        EXPECT_EQ(registry.startOrder(names[i]), static_cast<int>(i) + 1) << '"' << names[i] << '"';
        EXPECT_NE(registry.make(names[i]), nullptr) << '"' << names[i] << '"';
    }
    // Near misses of registered names: another letter in the middle, one character short, one too
    // many, and "b" where just "B" is known. Each must be told apart by the whole name.
    for (const char* unknown : {"LongTypeNameDEnding", "LongTypeNameAEndin", "A", "b", "LongTypeNameAB"}) {
        EXPECT_FALSE(registry.has(unknown)) << unknown;
        EXPECT_EQ(registry.make(unknown), nullptr) << unknown;
        EXPECT_EQ(registry.startOrder(unknown), 0) << unknown;
    }
}

}  // namespace
}  // namespace tq::test
