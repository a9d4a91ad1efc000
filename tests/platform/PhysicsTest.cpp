// The physics world through the engine's frame loop: falling and resting, contact and
// trigger reports to both sides, layers, kinematic bodies that ride along, constraints,
// leaving the world, forces, ray casts and repeatable runs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/physics/Physics.h"
#include "platform/storage/Preferences.h"
#include "support/EngineFixture.h"

namespace tq::test {
namespace {

// The names are copied as strings, so a record can still be read after its objects are destroyed.
// Trigger reports carry no contact data and leave the normal, the point, the body flag and the
// collider at their defaults.
struct Report {
    // The world's step count at the moment of the report. Tests subtract these numbers to find
    // gaps or repeats, so it must be read during the call and not later.
    uint64_t step = 0;
    std::string self;   // object that heard it
    std::string kind;   // begin, stay, end, enter, exit
    std::string other;  // the other object
    Vec3 normal{};
    Vec3 point{};
    bool otherHasBody = false;
    // Only compared with pointers the test holds, never followed, so it does no harm if the
    // collider goes first.
    const Collider* thisCollider = nullptr;
};

// Writes every report its object hears into the test's list.
class Reporter : public Component {
public:
    // Null until listen() sets it, and reports are dropped while it is. The world pointer is read
    // only past that check, so whoever sets this one must set the other too before the next step.
    std::vector<Report>* out = nullptr;
    PhysicsWorld* world = nullptr;
    std::string_view typeName() const override { return "Reporter"; }

    void onContactBegin(const Collision& c) override { add("begin", c); }
    void onContactStay(const Collision& c) override { add("stay", c); }
    void onContactEnd(const Collision& c) override { add("end", c); }
    void onTriggerEnter(Collider& other) override { addTrigger("enter", other); }
    void onTriggerExit(Collider& other) override { addTrigger("exit", other); }

private:
    void add(const char* kind, const Collision& c) {
        if (!out) return;
        // The other object must be readable during the call, also on an end.
        out->push_back({world->stats().steps, object().name(), kind, c.object->name(), c.normal, c.point,
                        c.rigidBody != nullptr, c.thisCollider});
    }
    // A trigger report hands over just the other collider, so the missing contact values are
    // filled in by position. A change to the order of Report's fields has to be followed here and
    // in add().
    void addTrigger(const char* kind, Collider& other) {
        if (!out) return;
        out->push_back({world->stats().steps, object().name(), kind, other.object().name(), {}, {}, false, nullptr});
    }
};

// A NaN in either vector makes the comparison false, so a broken simulation result fails the check
// instead of slipping through.
bool near(Vec3 a, Vec3 b, float tol) { return (a - b).length() <= tol; }

class PhysicsTest : public EngineFixture {
protected:
    // The base class has already built the engine when the world is made from it. The world must
    // be added as a module for frames to step it, and the component types registered for scenes to
    // name them.
    PhysicsTest() : world(std::make_unique<PhysicsWorld>(*engine)) {
        engine->addModule(world.get());
        registerPhysicsComponents(engine->registry());
    }
    // Members of this class are destroyed before those of its base. Left to that order, the world
    // would be gone while the engine still held it as a module and the scene still had colliders
    // in it.
    ~PhysicsTest() override {
        // The engine's scene goes first; the world never follows a component pointer when
        // it is torn down.
        engine.reset();
    }

    // One frame of exactly one fixed step.
    void steps(int n) {
        // The length is read from the clock for each frame, so one frame stays one step even after
        // a test or a scene has changed the fixed step. At 0.02 s, steps(50) is one second.
        for (int i = 0; i < n; ++i) engine->frame(engine->clock().fixedDeltaTimeSec);
    }
    uint64_t stepNo() const { return world->stats().steps; }

    // The position is in world space, also for a child: "Hole" is given the same coordinates as
    // its parent "Ball" and sits at its centre.
    SceneObject* object(const std::string& name, Vec3 pos, SceneObject* parent = nullptr) {
        SceneObject* o = scene().createObject(name, parent);
        o->setPosition(pos);
        return o;
    }
    BoxCollider* addBox(SceneObject* o, Vec3 size = {1, 1, 1}, bool trigger = false) {
        auto* c = o->addComponent<BoxCollider>();
        c->setSize(size);
        c->setTrigger(trigger);
        return c;
    }
    SphereCollider* addSphere(SceneObject* o, float radius = 0.5f, bool trigger = false) {
        auto* c = o->addComponent<SphereCollider>();
        c->setRadius(radius);
        c->setTrigger(trigger);
        return c;
    }
    RigidBody* addBody(SceneObject* o, bool kinematic = false) {
        auto* b = o->addComponent<RigidBody>();
        b->setKinematic(kinematic);
        return b;
    }
    // The reporter keeps a pointer to the fixture's list. That stays valid because the fixture's
    // destructor frees the scene before the list goes.
    Reporter* listen(SceneObject* o) {
        auto* r = o->addComponent<Reporter>();
        r->out = &reports;
        r->world = world.get();
        return r;
    }
    // A 20 x 1 x 20 table whose top is at y = 0.
    SceneObject* table() {
        // The centre at -0.5 and half the height of 1 put the top at 0. A unit box at rest on it
        // therefore has its centre at y = 0.5, which many tests below count on.
        SceneObject* t = object("Table", {0, -0.5f, 0});
        addBox(t, {20, 1, 20});
        return t;
    }
    // Keeps the order in which the reports came, so element 0 is the first one heard and the steps
    // in the result don't go backwards.
    std::vector<Report> heard(const std::string& self, const std::string& kind) const {
        std::vector<Report> out;
        for (const Report& r : reports)
            if (r.self == self && r.kind == kind) out.push_back(r);
        return out;
    }
    bool heardFrom(const std::string& self, const std::string& kind, const std::string& other) const {
        for (const Report& r : heard(self, kind))
            if (r.other == other) return true;
        return false;
    }
    // The list is flat, two numbers to a pair: {8, 0} is the single pair of layers 8 and 0. It
    // replaces the pairs set before, while the other settings are taken over as they are.
    void applyLayerPairs(std::vector<float> pairs) {
        SceneSettings s = engine->settings();
        s.ignoreLayerPairs = std::move(pairs);
        engine->applySettings(s);
    }

    std::unique_ptr<PhysicsWorld> world;
    std::vector<Report> reports;
};

// ---------------------------------------------------------------------------------------
// Falling, resting, sleeping

TEST_F(PhysicsTest, FallingBodyLandsOnStaticBoxAndFallsAsleep) {
    table();
    SceneObject* box = object("Box", {0, 5, 0});
    addBox(box);
    RigidBody* body = addBody(box);
    steps(20);
    EXPECT_LT(box->position().y, 5.0f) << "gravity pulls it down and the scene object follows";
    EXPECT_LT(body->velocity().y, -1.0f);
    // 4.6 seconds more. The box has to land and settle first, and Bullet lets a body sleep only
    // after it has been nearly still for some time, so a much shorter wait would fail the sleep
    // check.
    steps(230);
    EXPECT_NEAR(box->position().y, 0.5f, 0.03f) << "rests on the table top";
    EXPECT_NEAR(box->position().x, 0.0f, 1e-3f);
    EXPECT_TRUE(body->isSleeping()) << "a resting body must be allowed to sleep";
    EXPECT_EQ(world->stats().awakeBodies, 0);
}

TEST_F(PhysicsTest, RestingKinematicBodiesFallAsleep) {
    table();
    for (int i = 0; i < 50; ++i) {
        // Ten columns and five rows one unit apart: i = 23 stands at x = -2, z = 2. The boxes are
        // 0.9 wide, which leaves gaps of 0.1, narrow enough for neighbours to be candidates for a
        // pair.
        SceneObject* o = object("K" + std::to_string(i), {static_cast<float>(i % 10) - 5, 0.5f, static_cast<float>(i / 10)});
        addBox(o, {0.9f, 1, 0.9f});
        addBody(o, true);
    }
    steps(5);
    EXPECT_EQ(world->stats().rigidBodies, 50);
    // A manifold is Bullet's record of a possibly touching pair. None may exist here, though every
    // box stands on the table, since neither side of such a pair can be pushed.
    EXPECT_EQ(world->stats().manifolds, 0) << "kinematic neighbours and the static table do not pair";
    steps(150);
    EXPECT_EQ(world->stats().awakeBodies, 0);
}

// ---------------------------------------------------------------------------------------
// Contact reports

TEST_F(PhysicsTest, ContactBeginsOnceStaysEachStepAndEndsOnceOnBothSides) {
    SceneObject* t = table();
    listen(t);
    SceneObject* box = object("Box", {0, 2, 0});
    BoxCollider* boxCollider = addBox(box);
    RigidBody* body = addBody(box);
    listen(box);
    steps(200);  // lands, and falls asleep on the table
    ASSERT_TRUE(body->isSleeping());
    box->setPosition({0, 6, 0});  // lifted clear of the table
    // Three steps are enough for the end to be reported but far too few for the box, lifted by
    // more than five units, to fall back and begin a second contact.
    steps(3);

    for (const std::string self : {"Table", "Box"}) {
        SCOPED_TRACE(self);
        auto begins = heard(self, "begin"), stays = heard(self, "stay"), ends = heard(self, "end");
        // These sizes are asserted before element 0 is read below. Exactly one begin and one end
        // also shows that falling asleep on the table didn't break the contact.
        ASSERT_EQ(begins.size(), 1u);
        ASSERT_EQ(ends.size(), 1u);
        // Every step between begin and end reports a stay, also while both rest asleep.
        ASSERT_EQ(stays.size(), ends[0].step - begins[0].step - 1);
        // The steps must follow each other without a gap or a repeat. With a begin at step 30 and
        // an end at 204, the stays are 31 to 203, which is 204 - 30 - 1 = 173 of them.
        for (size_t i = 0; i < stays.size(); ++i) EXPECT_EQ(stays[i].step, begins[0].step + 1 + i);
        EXPECT_EQ(begins[0].other, self == "Box" ? "Table" : "Box");
    }
    // The normal points from the other object towards the one that hears it.
    Report boxBegin = heard("Box", "begin")[0], tableBegin = heard("Table", "begin")[0];
    EXPECT_TRUE(near(boxBegin.normal, {0, 1, 0}, 1e-3f));
    EXPECT_TRUE(near(tableBegin.normal, {0, -1, 0}, 1e-3f));
    // The contact lies where the two surfaces meet, at the table's top. The tolerance allows for
    // the depth the box has sunk in, or the gap left, at the step that found the contact.
    EXPECT_NEAR(boxBegin.point.y, 0.0f, 0.05f);
    EXPECT_FALSE(boxBegin.otherHasBody) << "the table is static";
    EXPECT_TRUE(tableBegin.otherHasBody);
    EXPECT_EQ(boxBegin.thisCollider, boxCollider);
    EXPECT_EQ(world->stats().touchingPairs, 0);
}

// Stays nobody listens to are skipped, and contacts of bodies at rest are not read again:
// a listener added later, while both rest asleep, still hears every step's stay with the
// resting contact, and so does one added to the other side after that.
TEST_F(PhysicsTest, ListenerAddedWhileBothRestHearsEveryStayFromTheNextStep) {
    SceneObject* t = table();
    SceneObject* box = object("Box", {0, 2, 0});
    addBox(box);
    RigidBody* body = addBody(box);
    steps(200);
    ASSERT_TRUE(body->isSleeping());
    listen(box);
    // The step that has just run is over, so the next one is the first that the new listener can
    // hear.
    const uint64_t from = stepNo() + 1;
    steps(5);
    listen(t);
    const uint64_t tableFrom = stepNo() + 1;
    steps(5);
    ASSERT_TRUE(body->isSleeping());
    auto boxStays = heard("Box", "stay"), tableStays = heard("Table", "stay");
    // The box listens through both runs of five steps and the table through the second alone,
    // hence 10 and 5.
    ASSERT_EQ(boxStays.size(), 10u);
    ASSERT_EQ(tableStays.size(), 5u);
    for (size_t i = 0; i < boxStays.size(); ++i) {
        EXPECT_EQ(boxStays[i].step, from + i);
        EXPECT_EQ(boxStays[i].other, "Table");
        EXPECT_TRUE(near(boxStays[i].normal, {0, 1, 0}, 1e-3f));
        EXPECT_NEAR(boxStays[i].point.y, 0.0f, 0.05f);
    }
    for (size_t i = 0; i < tableStays.size(); ++i) {
        EXPECT_EQ(tableStays[i].step, tableFrom + i);
        EXPECT_TRUE(near(tableStays[i].normal, {0, -1, 0}, 1e-3f));
    }
    EXPECT_TRUE(heard("Box", "begin").empty()) << "the contact began before anyone listened";
}

TEST_F(PhysicsTest, CompoundBodyNamesTheColliderThatTouched) {
    table();
    SceneObject* o = object("Hammer", {0, 3, 0});
    BoxCollider* low = addBox(o, {1, 1, 1});
    // The low box reaches from 1 below the object's origin up to the origin, so the object comes
    // to rest at y = 1. The wide box hangs 0.8 above the origin and stays clear of the table.
    low->setCenter({0, -0.5f, 0});
    BoxCollider* high = addBox(o, {3, 0.4f, 3});
    high->setCenter({0, 1.0f, 0});
    addBody(o);
    listen(o);
    steps(150);
    auto begins = heard("Hammer", "begin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].thisCollider, low) << "only the lower box reaches the table";
    EXPECT_NE(begins[0].thisCollider, high);
    EXPECT_NEAR(o->position().y, 1.0f, 0.05f) << "the low box's bottom rests on the top";
}

// The body's friction is its first collider's in component order, whatever order the
// colliders were enabled in: an icy first box slides on, a rough one stops.
TEST_F(PhysicsTest, ABodysFrictionIsItsFirstCollidersInComponentOrder) {
    struct Case {
        const char* name;
        bool icyFirst;
        bool reEnableFirst;  // the first collider registers after the second
    };
    for (const Case& c : {Case{"icy first", true, false}, Case{"icy first, enabled last", true, true},
                          Case{"rough first", false, false}, Case{"rough first, enabled last", false, true}}) {
        SCOPED_TRACE(c.name);
        SceneObject* ground = table();
        // The ground is rough in all four cases, so a difference between them can only come from
        // the sled.
        ground->getComponent<BoxCollider>()->setFriction(1.0f);
        SceneObject* o = object("Sled", {0, 0.25f, 0});
        BoxCollider* first = addBox(o, {1, 0.5f, 1});
        // The two boxes stand side by side, one on each half of the sled, and both lie on the
        // table. The order of the components is then what decides which friction counts.
        first->setCenter({-0.5f, 0, 0});
        BoxCollider* second = addBox(o, {1, 0.5f, 1});
        second->setCenter({0.5f, 0, 0});
        first->setFriction(c.icyFirst ? 0.0f : 1.0f);
        second->setFriction(c.icyFirst ? 1.0f : 0.0f);
        if (c.reEnableFirst) {
            first->setEnabled(false);
            first->setEnabled(true);
        }
        RigidBody* b = addBody(o);
        b->setVelocity({4, 0, 0});
        // Without friction the sled goes about 4 units in this time, which leaves it well on the
        // table, whose edge is at x = 10.
        steps(50);  // one second: a rough sled stops within half of it
        if (c.icyFirst)
            EXPECT_GT(b->velocity().x, 3.0f);
        else
            EXPECT_LT(b->velocity().x, 0.5f);
        // The next case builds its own table and sled in the same place. The step after the two
        // calls lets these leave the world first.
        scene().destroy(o);
        scene().destroy(ground);
        steps(1);
    }
}

// ---------------------------------------------------------------------------------------
// Triggers

struct TriggerCase {
    const char* name;
    bool moverIsTrigger;  // the moving object carries the trigger, the resting one is solid
};

TEST_F(PhysicsTest, TriggerReportsExactOverlapsToBothSides) {
    const TriggerCase cases[] = {{"kinematic sphere through a static trigger box", false},
                                 {"kinematic trigger sphere over a static box", true}};
    for (const TriggerCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The list belongs to the fixture, so reports of the first case would be counted again in
        // the second.
        reports.clear();
        // A 2-unit box at the origin and a sphere of radius 0.5: they overlap while the
        // sphere's centre is within 1.5 of the origin along x.
        SceneObject* zone = object("Zone", {0, 0, 0});
        // The negation makes exactly one of the two a trigger in each case: the box when the mover
        // is solid, the solid box when the mover is the trigger.
        addBox(zone, {2, 2, 2}, !tc.moverIsTrigger);
        listen(zone);
        SceneObject* mover = object("Mover", {-2.95f, 0, 0});
        addSphere(mover, 0.5f, tc.moverIsTrigger);
        addBody(mover, true);
        listen(mover);
        // Maps a step number to the place where the mover stood in it, so that a report's step can
        // be turned into a position below.
        std::map<uint64_t, float> xAtStep;
        for (int i = 0; i < 60; ++i) {
            // The start is chosen so that no step lands right on the limit of 1.5. At i = 14 the
            // sphere is at -1.55 and clear, at 15 at -1.45 and inside, and at 45 at 1.55 and clear
            // again.
            mover->setPosition({-2.95f + 0.1f * static_cast<float>(i), 0, 0});
            steps(1);
            xAtStep[stepNo()] = mover->position().x;
        }
        for (const std::string self : {"Zone", "Mover"}) {
            SCOPED_TRACE(self);
            auto enters = heard(self, "enter"), exits = heard(self, "exit");
            ASSERT_EQ(enters.size(), 1u);
            ASSERT_EQ(exits.size(), 1u);
            EXPECT_NEAR(xAtStep[enters[0].step], -1.45f, 1e-4f) << "first place that overlaps";
            EXPECT_NEAR(xAtStep[exits[0].step], 1.55f, 1e-4f) << "first place clear again";
            EXPECT_EQ(enters[0].other, self == "Zone" ? "Mover" : "Zone");
            EXPECT_TRUE(heard(self, "begin").empty()) << "a trigger pair is no contact";
        }
        scene().destroy(zone);
        scene().destroy(mover);
        steps(1);
    }
}

TEST_F(PhysicsTest, TriggerDoesNotPush) {
    table();
    SceneObject* zone = object("Zone", {0, 1, 0});
    // The zone fills the space from the table's top up to y = 2, so the ball falls into it from
    // above and comes to rest inside.
    addBox(zone, {4, 2, 4}, true);
    SceneObject* ball = object("Ball", {0, 3, 0});
    addSphere(ball);
    addBody(ball);
    listen(ball);
    steps(150);
    EXPECT_NEAR(ball->position().y, 0.5f, 0.03f) << "falls through the trigger onto the table";
    EXPECT_EQ(heard("Ball", "enter").size(), 1u);
    EXPECT_TRUE(heard("Ball", "exit").empty()) << "still inside while resting, also asleep";
}

TEST_F(PhysicsTest, TriggerChildOfABodyMovesWithItAndNeverPairsWithIt) {
    table();
    SceneObject* ball = object("Ball", {-4, 0.5f, 0});
    addSphere(ball);
    RigidBody* b = addBody(ball);
    listen(ball);
    SceneObject* hole = object("Hole", {-4, 0.5f, 0}, ball);
    // The hole has no body of its own and hangs under the ball, so its collider becomes a part of
    // the ball's body. Ball and hole overlap from start to end, yet must not report each other.
    addSphere(hole, 1.5f, true);
    listen(hole);
    SceneObject* rock = object("Rock", {0, 0.5f, 1.8f});
    addBox(rock);
    addBody(rock, true);
    for (int i = 0; i < 150; ++i) {
        // Set anew before each step so that friction can't slow the ball. The vertical part is
        // passed back as it was, which leaves gravity and the table's support to work. At 3
        // units/s the 150 steps carry it about 9 units.
        b->setVelocity({3, b->velocity().y, 0});
        steps(1);
    }
    EXPECT_GT(ball->position().x, 3.0f);
    EXPECT_NEAR(hole->position().x, ball->position().x, 1e-4f);
    // What the ball hears must not name the hole, and what the hole hears must not name the ball.
    // These two are the only listeners, so the check covers every report.
    for (const Report& r : reports) EXPECT_NE(r.other, r.self == "Ball" ? "Hole" : "Ball") << r.self << " " << r.kind;
    // The hole (radius 1.5) passes the rock 1.8 away, the ball (radius 0.5) does not touch it.
    EXPECT_TRUE(heardFrom("Hole", "enter", "Rock"));
    EXPECT_TRUE(heardFrom("Hole", "exit", "Rock"));
    EXPECT_FALSE(heardFrom("Ball", "begin", "Rock"));
    // As a part of the ball's body, the hole also overlaps the static table it rolls on.
    EXPECT_TRUE(heardFrom("Hole", "enter", "Table"));
}

// The boxes overlap and one is a trigger, but neither object has a RigidBody, so the pair is not
// reported to either side.
TEST_F(PhysicsTest, StaticTriggersNeedABodyToReport) {
    SceneObject* a = object("A", {0, 0, 0});
    addBox(a, {2, 2, 2}, true);
    listen(a);
    SceneObject* b = object("B", {0.5f, 0, 0});
    addBox(b, {2, 2, 2});
    listen(b);
    steps(5);
    EXPECT_TRUE(reports.empty());
}

// ---------------------------------------------------------------------------------------
// Layers

TEST_F(PhysicsTest, IgnoredLayerPairNeverReportsAndPassesThrough) {
    applyLayerPairs({8, 0});
    EXPECT_FALSE(world->layersCollide(8, 0));
    EXPECT_FALSE(world->layersCollide(0, 8));
    // Only the pair given is ignored. Objects on layer 8 still meet each other.
    EXPECT_TRUE(world->layersCollide(8, 8));
    listen(table());
    SceneObject* box = object("Box", {0, 2, 0});
    box->setLayer(8);
    addBox(box);
    addBody(box);
    listen(box);
    steps(60);
    EXPECT_TRUE(reports.empty());
    EXPECT_LT(box->position().y, -1.0f) << "fell through the table";
}

TEST_F(PhysicsTest, LayerChangeAtRunTimeTakesEffectByTheNextStep) {
    applyLayerPairs({8, 0});
    listen(table());
    SceneObject* box = object("Box", {0, 0.5f, 0});
    addBox(box);
    addBody(box);
    listen(box);
    steps(30);
    ASSERT_EQ(heard("Box", "begin").size(), 1u);
    box->setLayer(8);
    // Taken after the layer change and before the next step, so the end is due in exactly the step
    // that follows.
    const uint64_t changedAfter = stepNo();
    steps(1);
    auto ends = heard("Table", "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].step, changedAfter + 1);
    EXPECT_EQ(heard("Box", "end").size(), 1u);
    steps(30);
    EXPECT_LT(box->position().y, 0.0f) << "sinks through the table once on layer 8";
    // Still the one begin from before the change: the box sinks through the table without a new
    // contact being reported.
    EXPECT_EQ(heard("Box", "begin").size(), 1u);
}

TEST_F(PhysicsTest, BadLayerPairsAreLoggedAndLeftOut) {
    // Read two at a time: 8 and 0 are a good pair, 40 is past the last layer, 31, 2.5 is no whole
    // number, and the 7 has no partner.
    applyLayerPairs({8, 0, 40, 1, 2.5f, 3, 7});
    EXPECT_FALSE(world->layersCollide(8, 0));
    // 2.5 must not be cut down to layer 2, which would make 2 and 3 ignore each other.
    EXPECT_TRUE(world->layersCollide(3, 2));
    bool logged = false;
    for (const LogLine& l : log.lines()) logged |= l.isError && l.text.find("ignoreLayerPairs") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---------------------------------------------------------------------------------------
// Kinematic bodies, reparenting

TEST_F(PhysicsTest, KinematicChildFollowsAMovingParentAndPushesDynamicBodies) {
    table();
    SceneObject* carrier = object("Carrier", {-4, 0.5f, 0});
    SceneObject* stuck = object("Stuck", {-3, 0.5f, 0});
    addBox(stuck);
    addBody(stuck, true);
    // The true keeps the box where it is in the world, at x = -3, instead of reading its position
    // as relative to the carrier.
    stuck->setParent(carrier, true);
    SceneObject* crate = object("Crate", {0, 0.5f, 0});
    addBox(crate);
    RigidBody* crateBody = addBody(crate);
    listen(crate);
    steps(150);
    // Both rest asleep: the moving parent must wake its kinematic child, and that the crate.
    ASSERT_TRUE(crateBody->isSleeping());
    ASSERT_TRUE(stuck->getComponent<RigidBody>()->isSleeping());
    for (int i = 0; i < 60; ++i) {
        // Only the carrier is moved, by 60 times 0.05 = 3 units in all. The test never touches the
        // child, so the world has to notice by itself that its place has changed.
        carrier->setPosition(carrier->position() + Vec3{0.05f, 0, 0});
        steps(1);
    }
    // The carrier moved 3 units: the stuck box is at x = 0 and the crate in front of it.
    EXPECT_NEAR(stuck->position().x, 0.0f, 1e-4f);
    // The front of the stuck box ends at x = 0.5 and the crate reaches 0.5 to each side of its
    // centre, so the crate's centre should be near 1.0. The 0.9 leaves room for a slight overlap.
    EXPECT_GT(crate->position().x, 0.9f) << "pushed ahead of the kinematic box";
    EXPECT_TRUE(heardFrom("Crate", "begin", "Stuck"));
    // The world's copy of the stuck box moved too.
    auto hit = world->raycast({0, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, stuck);
    EXPECT_NEAR(hit->point.y, 1.0f, 1e-3f);
}

// Sticks to what tagged "Player" touches it, as collected obstacles do.
class Sticky : public Component {
public:
    std::string_view typeName() const override { return "Sticky"; }
    void onContactBegin(const Collision& c) override {
        // Once stuck, it ignores later touches, so it can't be hung on a second player or have its
        // layer set again.
        if (!c.object->compareTag("Player") || stuck) return;
        stuck = true;
        // The parent, the kind of body and the layer all change while the world is still handing
        // out reports, so the world has to cope with such changes in the middle of a callback.
        object().setParent(c.object, true);
        object().getComponent<RigidBody>()->setKinematic(true);
        // With the pair 8 and 0 ignored, the rock no longer collides with the ball that carries
        // it. Otherwise the ball would keep running into its own passenger.
        object().setLayer(8);
    }
    bool stuck = false;
};

TEST_F(PhysicsTest, BodyStuckToTheBallInAReportRidesAlongAndPushes) {
    applyLayerPairs({8, 0});
    table();
    SceneObject* ball = object("Ball", {-3, 0.5f, 0});
    ball->setTag("Player");
    addSphere(ball);
    RigidBody* ballBody = addBody(ball);
    ballBody->setFreezeAll(false);
    SceneObject* rock = object("Rock", {0, 0.5f, 0});
    addBox(rock);
    addBody(rock, true);
    auto* sticky = rock->addComponent<Sticky>();
    SceneObject* crate = object("Crate", {3, 0.5f, 0});
    // The rock moves to layer 8 when it sticks, and that layer ignores layer 0. On the default
    // layer the crate would be passed through and not pushed.
    crate->setLayer(2);
    addBox(crate);
    addBody(crate);
    listen(crate);
    for (int i = 0; i < 100; ++i) {
        ballBody->setVelocity({3, ballBody->velocity().y, 0});
        steps(1);
    }
    ASSERT_TRUE(sticky->stuck);
    EXPECT_EQ(rock->parent(), ball);
    EXPECT_EQ(rock->layer(), 8);
    EXPECT_GT(ball->position().x, 0.0f) << "the ball rolls on once the rock rides on it";
    const Vec3 offset = rock->position() - ball->position();
    EXPECT_GT(offset.x, 0.5f) << "rides in front of the ball";
    EXPECT_TRUE(heardFrom("Crate", "begin", "Rock"));
    EXPECT_GT(crate->position().x, 3.2f) << "the riding rock pushed the crate";
}

// ---------------------------------------------------------------------------------------
// Constraints

TEST_F(PhysicsTest, FreezeAllHoldsStillUnderGravityAndImpactsUntilReleased) {
    table();
    SceneObject* held = object("Held", {0, 3, 0});
    addBox(held);
    RigidBody* heldBody = addBody(held);
    // A speed is set first so that the freeze has something to take away.
    heldBody->setVelocity({1, 1, 0});
    heldBody->setFreezeAll(true);
    EXPECT_EQ(heldBody->velocity(), Vec3{}) << "freezing zeroes the frozen axes";
    SceneObject* hammer = object("Hammer", {0, 6, 0});
    addSphere(hammer);
    addBody(hammer);
    steps(100);
    // Compared exactly, without a tolerance: neither gravity nor the sphere's impact may move the
    // held box by even a rounding error.
    EXPECT_EQ(held->position(), (Vec3{0, 3, 0}));
    EXPECT_EQ(held->rotation(), Quat{});
    // The held box's top is at y = 3.5, and the sphere's radius of 0.5 is added to that. Had the
    // box given way, the sphere would lie lower.
    EXPECT_NEAR(hammer->position().y, 4.0f, 0.05f) << "the sphere landed on the held box";
    heldBody->setFreezeAll(false);
    steps(100);
    EXPECT_NEAR(held->position().y, 0.5f, 0.05f) << "falls once released";
}

TEST_F(PhysicsTest, FrozenAxisKeepsItsPlaceWhileOthersMove) {
    SceneObject* o = object("Slider", {0, 5, 0});
    addBox(o);
    RigidBody* b = addBody(o);
    // The constraints are bits that can be combined. Here the height and all turning are held,
    // which leaves x and z free.
    b->setConstraints(RigidBody::kFreezePositionY | RigidBody::kFreezeRotation);
    b->setVelocity({2, 5, 0});
    // The frozen axis is cut out as the velocity is set, before any step has run.
    EXPECT_EQ(b->velocity(), (Vec3{2, 0, 0}));
    steps(50);
    EXPECT_FLOAT_EQ(o->position().y, 5.0f);
    EXPECT_NEAR(o->position().x, 2.0f, 0.05f);
}

TEST_F(PhysicsTest, ContinuousCollisionStopsAFastBallAtAThinWall) {
    for (bool ccd : {false, true}) {
        SCOPED_TRACE(ccd ? "continuous" : "discrete");
        SceneObject* wall = object("Wall", {0, 0, 10});
        addBox(wall, {10, 10, 0.1f});
        SceneObject* ball = object("Bullet", {0, 0, 0});
        // In discrete steps the ball's centre is at z = 4, 8 and 12. The wall fills 9.95 to 10.05,
        // so with a radius of 0.1 the ball touches it at none of these places.
        addSphere(ball, 0.1f);
        RigidBody* b = addBody(ball);
        b->setUseGravity(false);
        b->setContinuousCollision(ccd);
        b->setVelocity({0, 0, 200});  // 4 units a step against a wall 0.1 thick
        steps(10);
        if (ccd)
            EXPECT_LT(ball->position().z, 10.0f) << "stopped in front of the wall";
        else
            EXPECT_GT(ball->position().z, 10.0f) << "a discrete step jumps through (this is what the flag is for)";
        scene().destroy(wall);
        scene().destroy(ball);
        steps(1);
    }
}

TEST_F(PhysicsTest, FastBodyLeavingTheWorldMidFlightLeavesNothingBehind) {
    const char* ways[] = {"collider disabled", "object destroyed"};
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(ways[way]);
        SceneObject* wall = object("Wall", {0, 0, 10});
        addBox(wall, {10, 10, 0.1f});
        // The trigger fills z = 8.5 to 9.5, just in front of the wall. The step that is prevented
        // below would have crossed both, so neither may be left with a pair.
        SceneObject* zone = object("Zone", {0, 0, 9});
        addBox(zone, {10, 10, 1}, true);
        SceneObject* ball = object("Bullet", {0, 0, 0});
        SphereCollider* c = addSphere(ball, 0.1f);
        RigidBody* b = addBody(ball);
        b->setUseGravity(false);
        b->setContinuousCollision(true);
        b->setVelocity({0, 0, 200});
        steps(2);  // one step short of the wall: the sweep has foreseen the hit
        if (way == 0)
            c->setEnabled(false);
        else
            scene().destroy(ball);
        steps(3);
        // The wall and the zone. The ball's object must be out of the world in both cases, also
        // when only its collider was disabled and its body is still there.
        EXPECT_EQ(world->stats().collisionObjects, 2);
        EXPECT_EQ(world->stats().touchingPairs, 0);
        scene().destroy(wall);
        scene().destroy(zone);
        // Disabling the collider leaves the object in the scene, so it has to be removed here. In
        // the other case it is already destroyed, and the pointer must not be used again.
        if (way == 0) scene().destroy(ball);
        steps(2);
    }
}

// ---------------------------------------------------------------------------------------
// Leaving the world

struct LeaveCase {
    const char* name;
    int how;  // 0: disable the collider, 1: deactivate the object, 2: disable the body's object's collider via parent
    // An object that merely lost its collider is still active and hears the end. One that was
    // deactivated, itself or through its parent, gets no more reports, while the table hears the
    // end each time.
    bool boxHearsEnd;
};

TEST_F(PhysicsTest, DisabledColliderOrInactiveObjectEndsItsContactsAndStopsReporting) {
    const LeaveCase cases[] = {{"collider disabled", 0, true},
                               {"object deactivated", 1, false},
                               {"parent deactivated", 2, false}};
    for (const LeaveCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        reports.clear();
        SceneObject* t = table();
        listen(t);
        SceneObject* holder = object("Holder", {0, 0, 0});
        // The box hangs under a holder so that the third case can switch it off from above without
        // touching the box itself.
        SceneObject* box = object("Box", {0, 0.5f, 0}, holder);
        BoxCollider* c = addBox(box);
        addBody(box);
        listen(box);
        steps(10);
        ASSERT_EQ(heard("Table", "begin").size(), 1u);
        const uint64_t leftAfter = stepNo();
        if (lc.how == 0) c->setEnabled(false);
        if (lc.how == 1) box->setActive(false);
        if (lc.how == 2) holder->setActive(false);
        // The collider counts as out at once, before any step has run. The end reports follow only
        // with the next step.
        EXPECT_FALSE(c->inWorld());
        steps(10);
        auto ends = heard("Table", "end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].step, leftAfter + 1);
        EXPECT_EQ(ends[0].other, "Box");
        EXPECT_EQ(heard("Box", "end").size(), lc.boxHearsEnd ? 1u : 0u);
        // The step right after the change may still bring the end. Anything later would come from
        // a contact that is no longer there.
        for (const Report& r : reports) EXPECT_LE(r.step, leftAfter + 1) << r.self << " " << r.kind;
        // Back in: the contact begins again.
        if (lc.how == 0) c->setEnabled(true);
        if (lc.how == 1) box->setActive(true);
        if (lc.how == 2) holder->setActive(true);
        steps(3);
        // The list has not been cleared since the first landing, so 2 means one new begin after
        // the return.
        EXPECT_EQ(heard("Table", "begin").size(), 2u);
        scene().destroy(t);
        scene().destroy(holder);
        steps(1);
    }
    steps(1);  // the last ones leave the world at the next step
    EXPECT_EQ(world->stats().collisionObjects, 0);
}

// Reads the other object during its end report, and destroys the object it lands on.
class EndReader : public Component {
public:
    std::string_view typeName() const override { return "EndReader"; }
    // Name and tag are read through the pointer during the call and kept as text, since the object
    // may be gone right after. A box tagged "Crate" gives "Box@Crate", and a ball without a tag
    // gives "Ball@".
    void onContactEnd(const Collision& c) override { endedWith.push_back(c.object->name() + "@" + c.object->tag()); }
    void onTriggerExit(Collider& other) override { endedWith.push_back(other.object().name()); }
    std::vector<std::string> endedWith;
};

TEST_F(PhysicsTest, DestroyedObjectLeavesTheWorldAndTheSurvivorHearsTheEnd) {
    SceneObject* t = table();
    auto* tableEnds = t->addComponent<EndReader>();
    SceneObject* zone = object("Zone", {3, 1, 0});
    addBox(zone, {2, 2, 2}, true);
    auto* zoneEnds = zone->addComponent<EndReader>();
    SceneObject* box = object("Box", {0, 0.5f, 0});
    box->setTag("Crate");
    addBox(box);
    addBody(box);
    SceneObject* ball = object("Ball", {3, 0.5f, 0});
    addSphere(ball);
    addBody(ball);
    steps(10);
    ASSERT_EQ(world->stats().touchingPairs, 3);  // box-table, ball-table, ball-zone
    const int before = world->stats().collisionObjects;
    scene().destroy(box);
    scene().destroy(ball);
    // The pointers to the box and the ball must not be used from here on.
    steps(1);  // destroyed at the end of this frame
    // Comparing the whole list also fixes the order, the box's end before the ball's. The tag in
    // the text shows that the dying object could still be read in full.
    EXPECT_EQ(tableEnds->endedWith, (std::vector<std::string>{"Box@Crate", "Ball@"}));
    EXPECT_EQ(zoneEnds->endedWith, (std::vector<std::string>{"Ball"}));
    steps(2);
    EXPECT_EQ(world->stats().collisionObjects, before - 2);
    EXPECT_EQ(world->stats().touchingPairs, 0);
    EXPECT_EQ(tableEnds->endedWith.size(), 2u) << "no second end later";
}

TEST_F(PhysicsTest, DestroyingTheGroundLetsTheBodyFallAndEndsItsContact) {
    SceneObject* t = table();
    SceneObject* box = object("Box", {0, 0.5f, 0});
    addBox(box);
    RigidBody* body = addBody(box);
    auto* ends = box->addComponent<EndReader>();
    steps(200);
    ASSERT_TRUE(body->isSleeping());
    scene().destroy(t);
    // The box is asleep when its support goes. It moves only if the table's removal wakes it, so
    // without that wake-up it would hang in the air and the check on its height would fail.
    steps(30);
    EXPECT_EQ(ends->endedWith, (std::vector<std::string>{"Table@"}));
    EXPECT_LT(box->position().y, 0.0f) << "woken and falling";
}

// Destroys its own object when touched (a coin picked up), from inside the report.
class SelfDestroyer : public Component {
public:
    std::string_view typeName() const override { return "SelfDestroyer"; }
    // Called from inside the world's report, while the pair is still being handled. The
    // destruction must wait until later in the frame, so that the ball's side can still read the
    // coin.
    void onTriggerEnter(Collider&) override { scene().destroy(&object()); }
};

TEST_F(PhysicsTest, ObjectDestroyedFromItsOwnReportIsGoneCleanly) {
    table();
    std::vector<SceneObject*> coins;
    for (int i = 0; i < 5; ++i) {
        // The coins stand at x = 0 to 4, one unit apart, at the height of the ball's centre. Their
        // triggers have a radius of 0.3, so the rolling ball runs through every one of them.
        SceneObject* c = object("Coin" + std::to_string(i), {static_cast<float>(i), 0.5f, 0});
        addSphere(c, 0.3f, true);
        c->addComponent<SelfDestroyer>();
    }
    SceneObject* ball = object("Ball", {-2, 0.5f, 0});
    addSphere(ball);
    RigidBody* b = addBody(ball);
    auto* exits = ball->addComponent<EndReader>();
    // At 3 units/s for 3 seconds the ball gets from x = -2 to about 7, well past the last coin.
    for (int i = 0; i < 150; ++i) {
        b->setVelocity({3, b->velocity().y, 0});
        steps(1);
    }
    EXPECT_GT(ball->position().x, 5.0f);
    int left = 0;
    for (int i = 0; i < 5; ++i) left += scene().find("Coin" + std::to_string(i)) != nullptr;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(exits->endedWith.size(), 5u) << "each coin's exit reaches the ball while the coin can be read";
}

// ---------------------------------------------------------------------------------------
// Forces

struct ForceCase {
    const char* name;
    ForceMode mode;
    Vec3 value;
    Vec3 expectedVelocity;  // after one step, mass 2, no gravity
};

TEST_F(PhysicsTest, ForceModesChangeVelocityByTheirRule) {
    // With mass 2 and a step of 0.02 s, the force of 10 adds 10 / 2 * 0.02 = 0.1 and the
    // acceleration of 10 adds 10 * 0.02 = 0.2. The impulse of 4 gives 2 and the velocity change of
    // 4 gives 4.
    const float dt = engine->clock().fixedDeltaTimeSec;
    const ForceCase cases[] = {
        {"impulse divides by mass", ForceMode::Impulse, {4, 0, 0}, {2, 0, 0}},
        {"velocity change ignores mass", ForceMode::VelocityChange, {4, 0, 0}, {4, 0, 0}},
        {"force acts over the step and divides by mass", ForceMode::Force, {10, 0, 0}, {10.0f / 2 * dt, 0, 0}},
        {"acceleration acts over the step", ForceMode::Acceleration, {10, 0, 0}, {10.0f * dt, 0, 0}},
    };
    int i = 0;
    for (const ForceCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        // The bodies of earlier cases stay in the scene and go on drifting, so each new one is
        // placed 10 units further along to keep them apart.
        SceneObject* o = object("Body" + std::to_string(i), {static_cast<float>(i++) * 10, 50, 0});
        addSphere(o);
        RigidBody* b = addBody(o);
        b->setMass(2);
        b->setUseGravity(false);
        b->setAngularDrag(0);
        steps(1);
        b->addForce(fc.value, fc.mode);
        EXPECT_EQ(b->velocity(), Vec3{}) << "applied by the next step, not at once";
        steps(1);
        EXPECT_TRUE(near(b->velocity(), fc.expectedVelocity, 1e-4f))
            << b->velocity().x << " " << b->velocity().y << " " << b->velocity().z;
        steps(1);
        // Instant modes do not repeat; continuous ones stop when no longer added.
        EXPECT_TRUE(near(b->velocity(), fc.expectedVelocity, 1e-4f));
    }
}

TEST_F(PhysicsTest, ForcesAndWakingFollowTheirRules) {
    table();
    SceneObject* k = object("Kinematic", {5, 0.5f, 0});
    addBox(k);
    RigidBody* kb = addBody(k, true);
    SceneObject* rest = object("Rest", {0, 0.5f, 0});
    addBox(rest);
    RigidBody* rb = addBody(rest);
    steps(200);
    ASSERT_TRUE(rb->isSleeping());
    // A continuous force is like gravity: a resting body does not wake for it.
    rb->addForce({0, 100, 0});
    steps(1);
    // If the force had been applied, a body of mass 1 pushed up by 100 would have gained about 2
    // units/s in this one step, less the pull of gravity.
    EXPECT_TRUE(rb->isSleeping());
    EXPECT_NEAR(rest->position().y, 0.5f, 0.02f);
    // An impulse wakes it.
    rb->addForce({0, 5, 0}, ForceMode::Impulse);
    steps(1);
    EXPECT_FALSE(rb->isSleeping());
    // The impulse gives a body of mass 1 a speed of 5, and one step of gravity takes a little of
    // it back, hence the lower bound of 4.
    EXPECT_GT(rb->velocity().y, 4.0f);
    // A kinematic body ignores forces.
    kb->addForce({0, 0, 100}, ForceMode::VelocityChange);
    steps(5);
    EXPECT_EQ(k->position(), (Vec3{5, 0.5f, 0}));
}

TEST_F(PhysicsTest, ForcesQueuedBetweenStepsSurviveTheirBodyGoingAndCountOnce) {
    SceneObject* a = object("A", {0, 0, 0});
    addBox(a);
    RigidBody* ab = addBody(a);
    SceneObject* b = object("B", {5, 0, 0});
    addBox(b);
    RigidBody* bb = addBody(b);
    for (RigidBody* r : {ab, bb}) r->setUseGravity(false);
    steps(1);
    // Queued outside a step, then freed by a frame without one: the next step pushes only
    // the body that is left.
    ab->addForce({0, 0, 1}, ForceMode::VelocityChange);
    bb->addForce({0, 0, 1}, ForceMode::VelocityChange);
    scene().destroy(a);
    // A frame of length 0 runs no physics step but still carries out the destruction. The force
    // queued for "A" is then left waiting for a body that no longer exists.
    engine->frame(0);
    ASSERT_FALSE(scene().find("A"));
    steps(1);
    EXPECT_TRUE(near(bb->velocity(), {0, 0, 1}, 1e-4f));
    // A disable drops what was queued; forces added after the body is back count once.
    bb->addForce({0, 0, 1}, ForceMode::VelocityChange);
    bb->setEnabled(false);
    bb->setEnabled(true);
    bb->addForce({0, 0, 1}, ForceMode::VelocityChange);
    steps(1);
    // The speed of 1 from before survives the disable, and only the force added after it counts,
    // which makes 2. A result of 3 would mean that the dropped force was applied as well.
    EXPECT_TRUE(near(bb->velocity(), {0, 0, 2}, 1e-4f))
        << bb->velocity().x << " " << bb->velocity().y << " " << bb->velocity().z;
}

TEST_F(PhysicsTest, SettingAVelocityWakesAndTeleportKeepsIt) {
    table();
    SceneObject* o = object("Ball", {0, 0.5f, 0});
    addSphere(o);
    RigidBody* b = addBody(o);
    b->setAngularDrag(5);
    steps(200);
    ASSERT_TRUE(b->isSleeping());
    b->setVelocity({0, 0, 0});
    EXPECT_TRUE(b->isSleeping()) << "an unchanged velocity does not wake it";
    b->setVelocity({0, 0, 2});
    EXPECT_FALSE(b->isSleeping());
    steps(1);
    // Only x is really changed. The current z is passed back, so the distance already rolled is
    // kept.
    o->setPosition({3, 0.5f, o->position().z});
    steps(1);
    EXPECT_NEAR(o->position().x, 3.0f, 1e-3f) << "placed where game code put it";
    EXPECT_GT(b->velocity().z, 1.5f) << "and still moving";
}

TEST_F(PhysicsTest, DragSlowsTheBodyExponentially) {
    SceneObject* o = object("Puck", {0, 10, 0});
    addSphere(o);
    RigidBody* b = addBody(o);
    b->setUseGravity(false);
    b->setDrag(1.0f);
    b->setVelocity({10, 0, 0});
    steps(50);  // one second
    // With a drag of 1 the speed falls by the factor e every second, so 10 becomes about 3.68.
    EXPECT_NEAR(b->velocity().x, 10.0f * std::exp(-1.0f), 0.05f);
}

// ---------------------------------------------------------------------------------------
// Ray casts

TEST_F(PhysicsTest, RaycastFindsTheClosestColliderOnTheMaskedLayers) {
    SceneObject* near1 = object("Near", {0, 0, 5});
    near1->setLayer(3);
    addBox(near1);
    SceneObject* far1 = object("Far", {0, 0, 10});
    BoxCollider* farCollider = addBox(far1);
    SceneObject* zone = object("Zone", {0, 0, 2});
    addSphere(zone, 0.5f, true);
    SceneObject* ball = object("Ball", {0, 20, 10});  // enabled this frame: no step yet
    SphereCollider* ballCollider = addSphere(ball);

    // The direction is 2 long, yet the distance must come out in world units: the sphere at z = 2
    // with a radius of 0.5 is first met at 1.5, not at 0.75.
    auto hit = world->raycast({0, 0, 0}, {0, 0, 2});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, zone) << "triggers are hit unless asked not to";
    EXPECT_NEAR(hit->distance, 1.5f, 1e-3f);

    // The last argument leaves triggers out, so the ray passes through the zone and meets the near
    // box at 5 - 0.5 = 4.5.
    hit = world->raycast({0, 0, 0}, {0, 0, 1}, 100, PhysicsWorld::kAllLayers, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, near1);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_TRUE(near(hit->point, {0, 0, 4.5f}, 1e-3f));
    EXPECT_TRUE(near(hit->normal, {0, 0, -1}, 1e-3f));

    // Every layer bit except that of layer 3 is set. The near box stands on that layer, so the ray
    // goes on to the far one.
    hit = world->raycast({0, 0, 0}, {0, 0, 1}, 100, ~(1u << 3), false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, farCollider);

    // The nearest solid surface is 4.5 away, so a ray of length 4 ends before it.
    EXPECT_FALSE(world->raycast({0, 0, 0}, {0, 0, 1}, 4.0f, PhysicsWorld::kAllLayers, false));
    // A direction of length zero can't be normalised, and it counts as no hit.
    EXPECT_FALSE(world->raycast({0, 0, 0}, {0, 0, 0}));

    hit = world->raycast({0, 30, 10}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, ballCollider) << "a collider enabled since the last step is seen";

    // A body of two boxes: the ray names the box it hit.
    SceneObject* pair = object("Pair", {20, 0, 0});
    addBox(pair)->setCenter({-1, 0, 0});
    BoxCollider* right = addBox(pair);
    right->setCenter({1, 0, 0});
    addBody(pair, true);
    // The boxes are centred at x = 19 and x = 21, so the ray comes straight down on the second
    // one, whose top is at y = 0.5.
    hit = world->raycast({21, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, right);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    ball->setActive(false);
    // The same ray as before. No step has run since the ball was switched off, so the ray must see
    // the change by itself and go on down to the far box.
    hit = world->raycast({0, 30, 10}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, far1) << "an inactive object is gone at once";
}

// ---------------------------------------------------------------------------------------
// Scene files and shape changes

TEST_F(PhysicsTest, ScaleAndSizeChangesRebuildTheShape) {
    table();
    SceneObject* o = object("Box", {0, 0.5f, 0});
    BoxCollider* c = addBox(o);
    addBody(o);
    // A box of the same size beside it keeps its own size through the first one's changes.
    SceneObject* twin = object("Twin", {4, 0.5f, 0});
    addBox(twin);
    addBody(twin);
    steps(100);
    EXPECT_NEAR(o->position().y, 0.5f, 0.02f);
    // Twice the size while the centre is still at 0.5, so the box starts half a unit inside the
    // table and has to be pushed up until its centre is at 1.
    o->setLocalScale({2, 2, 2});
    steps(100);
    EXPECT_NEAR(o->position().y, 1.0f, 0.03f) << "the scaled box stands on its new bottom";
    // The size is multiplied by the object's scale: a height of 2 at scale 2 is 4 units, so the
    // centre comes to rest at 2.
    c->setSize({1, 2, 1});
    steps(100);
    EXPECT_NEAR(o->position().y, 2.0f, 0.03f);
    EXPECT_NEAR(twin->position().y, 0.5f, 0.02f);
    // Checks the twin's collision shape and not just its position: a shape changed along with the
    // first box's would put its top elsewhere.
    auto hit = world->raycast({4, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, twin);
    EXPECT_NEAR(hit->point.y, 1.0f, 0.02f) << "the twin's top";
}


// ---------------------------------------------------------------------------------------
// Repeatable runs

// A pile of boxes and balls dropped onto a table, a ball driven through it; every
// object's position and rotation after each step.
std::vector<std::vector<float>> runPile(int stepsToRun) {
    // Each run makes its own log, random source, preferences, engine and world, with the same
    // seed, so nothing can carry over from one run to the next.
    Log log(false);
    Random random{3};
    auto prefs = Preferences::inMemory(log);
    Engine engine(Engine::Services{log, random, *prefs}, fixturePath("engine"), {"Two"});
    PhysicsWorld world(engine);
    engine.addModule(&world);
    registerPhysicsComponents(engine.registry());
    Scene& scene = engine.scene();
    SceneObject* t = scene.createObject("Table");
    t->setPosition({0, -0.5f, 0});
    t->addComponent<BoxCollider>()->setSize({20, 1, 20});
    std::vector<SceneObject*> moving;
    for (int i = 0; i < 40; ++i) {
        SceneObject* o = scene.createObject("P" + std::to_string(i));
        // Four columns, with a new layer 1.1 higher after every four objects: i = 5 starts at x =
        // -0.3, y = 2.1, z = 0.6. The uneven offsets and turns make the pile topple, so that many
        // contacts are solved together.
        o->setPosition({static_cast<float>(i % 4) * 0.7f - 1, 1.0f + static_cast<float>(i / 4) * 1.1f,
                        static_cast<float>(i % 3) * 0.3f});
        o->setEulerAngles({static_cast<float>(i * 7), static_cast<float>(i * 13), 0});
        // Every fifth object is a ball, 8 of the 40. The rest are boxes.
        if (i % 5 == 0)
            o->addComponent<SphereCollider>()->setRadius(0.4f);
        else
            o->addComponent<BoxCollider>()->setSize({0.8f, 0.6f, 0.8f});
        o->addComponent<RigidBody>();
        moving.push_back(o);
    }
    SceneObject* ball = scene.createObject("Ball");
    ball->setPosition({-6, 0.5f, 0});
    ball->addComponent<SphereCollider>();
    RigidBody* ballBody = ball->addComponent<RigidBody>();
    // The driven ball goes in last, so its values are at the end of each row.
    moving.push_back(ball);
    std::vector<std::vector<float>> out;
    for (int s = 0; s < stepsToRun; ++s) {
        ballBody->setVelocity({4, ballBody->velocity().y, 0.5f});
        engine.frame(engine.clock().fixedDeltaTimeSec);
        std::vector<float> row;
        for (SceneObject* o : moving) {
            Vec3 p = o->position();
            Quat q = o->rotation();
            // Seven numbers for each object, in an order that is the same in every run. With 41
            // objects a row holds 287 values.
            row.insert(row.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        out.push_back(std::move(row));
    }
    return out;
}

TEST(PhysicsDeterminism, TwoRunsOfTheSameSceneMatchStepByStep) {
    auto first = runPile(300);
    // Some heap churn, so that the second run's objects live at other addresses.
    std::vector<std::unique_ptr<char[]>> churn;
    // The blocks grow from 64 to 856 bytes and are held until the test ends, so the second run
    // can't simply get them back from the heap. A result that depended on the order of addresses
    // could then show up.
    for (int i = 0; i < 100; ++i) churn.push_back(std::make_unique<char[]>(static_cast<size_t>(64 + i * 8)));
    auto second = runPile(300);
    ASSERT_EQ(first.size(), second.size());
    for (size_t s = 0; s < first.size(); ++s) {
        // The floats are compared exactly. Even a difference in the last bit would grow from
        // contact to contact, and stopping at the first step that differs shows where it began.
        ASSERT_EQ(first[s], second[s]) << "runs part at step " << s;
    }
    // The pile really moved (a frozen scene would match trivially).
    EXPECT_NE(first.front(), first.back());
}

// ---------------------------------------------------------------------------------------
// Scene files

class PhysicsSceneFile : public EngineFixture {
protected:
    // The world is a module of the engine before the test loads the scene, so the scene's settings
    // reach it during the load.
    PhysicsSceneFile() : EngineFixture(fixturePath("physics"), {"Drop"}), world(std::make_unique<PhysicsWorld>(*engine)) {
        engine->addModule(world.get());
        registerPhysicsComponents(engine->registry());
    }
    // The engine has to go while the world still exists, because members of this class would
    // otherwise be destroyed before the engine held by the base.
    ~PhysicsSceneFile() override { engine.reset(); }
    std::unique_ptr<PhysicsWorld> world;
};

TEST_F(PhysicsSceneFile, FieldsAndSettingsComeFromTheScene) {
    ASSERT_TRUE(engine->loadScene(0));
    // Gravity and the ignored layers are settings of the whole scene, so they are checked on the
    // world. What follows is read from the components.
    EXPECT_EQ(world->gravity(), (Vec3{0, -20, 0}));
    EXPECT_FALSE(world->layersCollide(8, 0));
    EXPECT_TRUE(world->layersCollide(8, 1));
    SceneObject* crate = scene().find("Crate");
    ASSERT_NE(crate, nullptr);
    auto* body = crate->getComponent<RigidBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->mass(), 3.0f);
    EXPECT_FLOAT_EQ(body->drag(), 0.5f);
    EXPECT_FLOAT_EQ(body->angularDrag(), 2.0f);
    EXPECT_FALSE(body->useGravity());
    EXPECT_TRUE(body->isKinematic());
    EXPECT_EQ(body->constraints(), RigidBody::kFreezeRotation);
    EXPECT_TRUE(body->continuousCollision());
    auto* box = crate->getComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), (Vec3{2, 1, 3}));
    EXPECT_EQ(box->center(), (Vec3{0, 0.5f, 0}));
    EXPECT_FLOAT_EQ(box->friction(), 0.8f);
    auto* sphere = scene().find("Coin")->getComponent<SphereCollider>();
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(sphere->isTrigger());
    EXPECT_FLOAT_EQ(sphere->radius(), 0.25f);
    // The ball falls with the scene's gravity onto the table: 20 units/s² for 0.5 s.
    SceneObject* ball = scene().find("Ball");
    // At -20 the ball falls about 2.5 units in these 25 steps. It must still be in the air at the
    // end, since landing would take its speed away.
    for (int i = 0; i < 25; ++i) engine->frame(engine->clock().fixedDeltaTimeSec);
    EXPECT_NEAR(ball->getComponent<RigidBody>()->velocity().y, -10.0f, 0.05f);
}

}  // namespace
}  // namespace tq::test
