// Scene and template files written to hurt: numbers past double range, nesting deep enough
// to exhaust a recursive reader, templates that hold themselves, a physics step that never
// drains. Each must end in a logged error and a usable engine, never an abort or a hang.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Fields.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneFile.h"
#include "platform/physics/Physics.h"
#include "support/EngineFixture.h"

namespace tq::test {
namespace {

// Built in loops, so the helper doesn't recurse however deep the text it makes. nested("[", "]",
// 3, "1") gives [[[1]]].
std::string nested(const std::string& open, const std::string& close, int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// The depth counts objects, each the first child of the one before, and the innermost has an empty
// children list. Depth 2 gives one object "n" in the scene's list that holds one more "n" with no
// children.
std::string deepChildren(int depth) {
    return "{\"objects\": [" + nested("{\"name\": \"n\", \"children\": [", "]}", depth, "") + "]}";
}

// A line counts only when it was logged as an error, so the same words in an ordinary line don't
// satisfy a test. The part may stand anywhere in the line.
bool logHas(const Log& log, std::string_view part) {
    for (const auto& l : log.lines())
        if (l.isError && l.text.find(part) != std::string::npos) return true;
    return false;
}

size_t countObjects(const Scene& scene) {
    size_t n = 0;
    scene.forEachObject([&n](SceneObject&) { ++n; });
    return n;
}

// The text is a std::string because the deep cases are put together at run time. The message is a
// part that the parse error has to contain, not the whole of it.
struct BrokenText {
    const char* what;
    std::string text;
    const char* message;
};

TEST(HostileSceneText, IsRefusedWithAnErrorInsteadOfAnAbortOrAStackOverflow) {
    const std::vector<BrokenText> cases = {
        {"number past double range", R"({"objects": [{"name": "O", "position": [1e400, 0, 0]}]})",
         "number overflow"},
        {"negative number past range", R"({"objects": [{"name": "O", "position": [0, -1e400, 0]}]})",
         "number overflow"},
        {"huge number in a component field",
         R"({"objects": [{"name": "O", "components": [{"type": "T", "speed": 1e999}]}]})", "number overflow"},
        {"children nested 20000 deep", deepChildren(20000), "nested deeper than"},
        {"lists nested 100000 deep",
         "{\"objects\": [{\"components\": [{\"type\": \"T\", \"v\": " + nested("[", "]", 100000, "1") +
             "}]}]}",
         "nested deeper than"},
        {"objects nested 100000 deep in settings",
         "{\"settings\": " + nested("{\"a\": ", "}", 100000, "1") + "}", "nested deeper than"},
    };
    for (const BrokenText& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = parseSceneFile(c.text, "hostile.json");
        // error() is read below, so a scene that parses after all must end the test here. That
        // also means the cases after it are not run.
        ASSERT_FALSE(scene);
        EXPECT_NE(scene.error().describe().find("hostile.json"), std::string::npos)
            << scene.error().describe();
        EXPECT_NE(scene.error().describe().find(c.message), std::string::npos) << scene.error().describe();
        // The template reader gets the same text and must refuse it too. Only the refusal is
        // checked here, not its wording.
        EXPECT_FALSE(parseTemplateFile(c.text, "hostile.json", "Parts/Hostile"));
    }
}

TEST(HostileSceneText, NestingThatRealContentUsesStillReads) {
    auto scene = parseSceneFile(deepChildren(40), "deep.json");
    ASSERT_TRUE(scene) << scene.error().describe();
    int depth = 0;
    // Each turn goes down to the first child and stops at an object without children. Forty nested
    // objects have 39 steps between them, hence the 39 below. A depth limit set under 40 would
    // already fail the parse above.
    for (const ObjectDesc* o = &scene.value().objects[0]; !o->children.empty(); o = &o->children[0]) ++depth;
    EXPECT_EQ(depth, 39);
}

// Has no fields of its own. It exists as the kind of component that Linker's link asks for, which
// an object such as "Plain" lacks.
class Holder : public Component {
public:
    std::string_view typeName() const override { return "Holder"; }
};

class Linker : public Component {
public:
    Ref<Holder> holder;
    // Starts at zero, and the nonsense test compares with zero afterwards to show that a refused
    // value was not written, not even in part.
    Vec3 aim{};
    std::string_view typeName() const override { return "Linker"; }
    // The names given here are the keys used in the scene texts, and they come back in the logged
    // places such as "(Linker).aim".
    void fields(FieldReader& f) override {
        f.field("holder", holder);
        f.field("aim", aim);
    }
};

class HostileContent : public EngineFixture {
protected:
    // The order of the scene names matters: the tests load "Loops" as scene 0 and "TinyStep" as
    // scene 1. The component types are registered here, before a test reads a scene that names
    // them.
    HostileContent() : EngineFixture(fixturePath("hostile"), {"Loops", "TinyStep"}) {
        engine->registry().add<Holder>("Holder");
        engine->registry().add<Linker>("Linker");
        registerPhysicsComponents(engine->registry());
    }
};

// Values that parse but make no sense are refused with a line naming the file and field;
// the object keeps what it would have had without them.
TEST_F(HostileContent, NonsenseValuesAndWrongLinksAreLoggedAndLeftOut) {
    struct Case {
        const char* what;
        // Pasted as it stands between the brackets of the objects list, so a case can close "O"
        // and append a second object, as the link case does with "Plain".
        const char* object;  // JSON of one object, named "O"
        const char* logged;
    };
    const Case cases[] = {
        {"a position past float range", R"({"name": "O", "position": [1e308, 0, 0]})",
         "objects[0].position: position must be [x, y, z] of finite numbers"},
        {"a field past float range",
         R"({"name": "O", "components": [{"type": "Linker", "aim": [0, -1e39, 0]}]})",
         "(Linker).aim: field \"aim\" must be [x, y, z]"},
        {"mass 0", R"({"name": "O", "components": [{"type": "RigidBody", "mass": 0}]})",
         "(RigidBody).mass: field \"mass\" must be a number from 0.0001 to"},
        {"a negative radius", R"({"name": "O", "components": [{"type": "SphereCollider", "radius": -2}]})",
         "(SphereCollider).radius: field \"radius\" must be a number from 0 to"},
        {"a link to an object without the component",
         R"({"name": "O", "components": [{"type": "Linker", "holder": "Plain"}]}, {"name": "Plain"})",
         "(Linker).holder: object \"Plain\" has no component of the kind this link needs"},
        {"a layer out of range", R"({"name": "O", "layer": 4294967296})",
         "layer must be an integer from 0 to 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, an error logged by an earlier case could satisfy the search below.
        log.clear();
        auto desc =
            parseSceneFile(std::string(R"({"name": "N", "objects": [)") + c.object + "]}", "nonsense.json");
        if (desc) scene().loadNow(desc.value());
        const std::string message = desc ? "" : desc.error().describe();
        // A bad value may be refused while the text is parsed, which gives an error in place of a
        // scene, or while the scene is built, which gives a log line. Either way counts.
        EXPECT_TRUE(logHas(log, c.logged) || message.find(c.logged) != std::string::npos) << message;
        // Nothing was loaded for this case, so a look at "O" would at best find an object from an
        // earlier one.
        if (!desc) continue;
        SceneObject* o = scene().find("O");
        ASSERT_NE(o, nullptr);
        // 1e308 fits a double but is far past the largest float, about 3.4e38, so a plain
        // conversion would leave an infinity here.
        EXPECT_TRUE(std::isfinite(o->position().x));
        if (auto* rb = o->getComponent<RigidBody>()) {
            // The refused 0 leaves the mass at its default of 1.
            EXPECT_FLOAT_EQ(rb->mass(), 1.0f);
        }
        if (auto* sc = o->getComponent<SphereCollider>()) {
            EXPECT_GE(sc->radius(), 0.0f);
        }
        if (auto* l = o->getComponent<Linker>()) {
            EXPECT_EQ(l->aim, Vec3{});
        }
    }
    // A link to an object that has the component still binds.
    log.clear();
    auto good =
        parseSceneFile(R"({"objects": [{"name": "O", "components": [{"type": "Linker", "holder": "H"}]},
                                               {"name": "H", "components": [{"type": "Holder"}]}]})",
                       "good.json");
    ASSERT_TRUE(good);
    scene().loadNow(good.value());
    // "H" comes after "O" in the text, so the link can be bound only once the later object exists
    // too.
    EXPECT_NE(scene().find("O")->getComponent<Linker>()->holder.get(), nullptr);
    EXPECT_FALSE(logHas(log, "good.json"));
}

// The repeats sit at three levels, an object, a component and the top of the file, because each
// must be refused.
TEST(HostileSceneText, AKeyGivenTwiceIsRefused) {
    for (const char* text : {R"({"objects": [{"name": "A", "name": "B"}]})",
                             R"({"objects": [{"components": [{"type": "T", "speed": 1, "speed": 2}]}]})",
                             R"({"name": "S", "name": "S"})"}) {
        SCOPED_TRACE(text);
        auto scene = parseSceneFile(text, "twice.json");
        ASSERT_FALSE(scene);
        EXPECT_NE(scene.error().describe().find("given twice in one object"), std::string::npos);
    }
    // The same key in two different objects is no duplicate.
    EXPECT_TRUE(parseSceneFile(R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "C"}]}]})",
                               "x.json"));
}

TEST_F(HostileContent, TemplateWithAnOutOfRangeNumberIsEmptyAndLogged) {
    EXPECT_EQ(engine->resources().loadTemplate("Parts/Huge"), nullptr);
    EXPECT_TRUE(logHas(log, "template \"Parts/Huge\" is broken"))
        << "an out-of-range number is named as such";
    EXPECT_TRUE(logHas(log, "number overflow"));
}

TEST_F(HostileContent, TemplateCyclesAreNamedAndBuiltOnceInsteadOfToTheDepthCap) {
    ASSERT_TRUE(engine->loadScene(0));
    // Holder (A) holds two B, each holding three A that close the cycle: 1 + 2 + 6 objects.
    // The self-holding template adds itself and two stand-ins.
    EXPECT_EQ(countObjects(scene()), 9u + 3u);
    EXPECT_TRUE(logHas(log, "template cycle \"Parts/A\" -> \"Parts/B\" -> \"Parts/A\""));
    EXPECT_TRUE(logHas(log, "template cycle \"Parts/Self\" -> \"Parts/Self\""));
    EXPECT_FALSE(logHas(log, "no template")) << "a cycle is not a missing template";

    // A copy made at run time finds the same cycle.
    TemplateRef self = engine->resources().loadTemplate("Parts/Self");
    // The template is dereferenced on the next line, so a null one must stop the test first.
    ASSERT_NE(self, nullptr);
    SceneObject* copy = scene().instantiate(*self);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->children().size(), 2u);
    for (const auto& child : copy->children()) EXPECT_TRUE(child->children().empty());
}

TEST_F(HostileContent, PhysicsStepBelowAMillisecondFallsBackAndTheFrameLoopGoesOn) {
    ASSERT_TRUE(engine->loadScene(1));
    EXPECT_TRUE(logHas(log, "fixedStepSec"));
    EXPECT_FLOAT_EQ(engine->clock().fixedDeltaTimeSec, 0.02f);
    // At 60 frames a second, 120 frames make the 2 seconds expected below. The loop has to come
    // back from every frame for the clock to get there.
    frames(120);
    EXPECT_NEAR(engine->clock().timeSec, 2.0, 1e-6);
}

}  // namespace
}  // namespace tq::test
