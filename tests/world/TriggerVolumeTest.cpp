// The trigger volumes on the shipped game: the layer volume and the volume that takes the
// ball out of play, through real trigger reports and through the reports' hooks.
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "world/BallFixture.h"
#include "world/ChangeBallLayer.h"
#include "world/ObstacleDeactivator.h"

namespace tq::test {
namespace {

class TriggerVolumes : public BallFixture {
protected:
    // A box volume of the given kind standing at pos.
    template <typename T>
    T* volume(Vec3 pos, Vec3 size = {2, 2, 2}) {
        SceneObject* o = engine().scene().createObject("Volume");
        o->setPosition(pos);
        auto* box = o->addComponent<BoxCollider>();
        box->setSize(size);
        box->setTrigger(true);
        return o->addComponent<T>();
    }
    static Collider& ballCollider() { return *ball().object().getComponent<SphereCollider>(); }
    // An object of the tag with a collider of its own, away from everything.
    Collider& tagged(const std::string& tag) {
        SceneObject* o = engine().scene().createObject(tag + " Probe");
        o->setTag(tag);
        o->setPosition({0, 5, -30});
        return *o->addComponent<SphereCollider>();
    }
};

TEST_F(TriggerVolumes, BallEnteringAndLeavingEndsOnTheExitLayerWhateverItHadBefore) {
    start();
    frames(3);
    ball().object().setLayer(3);
    // The volume stands where the ball rests; the next step reports the enter.
    auto* v = volume<ChangeBallLayer>(ball().object().position());
    v->LayerOnEnter = 12;
    v->LayerOnExit = 5;
    stepFor(0.05);
    EXPECT_EQ(ball().object().layer(), 12);
    EXPECT_EQ(ball().object().find("Hole")->layer(), 0) << "the object alone, not its children";
    v->object().setPosition({0, 0, -40});  // the volume moves away: an exit
    stepFor(0.05);
    EXPECT_EQ(ball().object().layer(), 5);
}

TEST_F(TriggerVolumes, LayerVolumeActsOnBallAndEnemiesOnlyAndTheLastReportDecides) {
    start();
    auto* a = volume<ChangeBallLayer>({0, 5, -30});
    a->LayerOnEnter = 9;
    a->LayerOnExit = 1;
    auto* b = volume<ChangeBallLayer>({0, 5, -30});
    b->LayerOnEnter = 10;
    b->LayerOnExit = 2;
    struct Case {
        const char* tag;
        bool changes;
    };
    for (const Case& c : {Case{"Player", true}, Case{"Enemy", true}, Case{"", false}, Case{"Hole", false},
                          Case{"Table", false}}) {
        SCOPED_TRACE(c.tag);
        Collider& o = tagged(c.tag);
        o.object().setLayer(4);
        a->onTriggerEnter(o);
        b->onTriggerEnter(o);
        EXPECT_EQ(o.object().layer(), c.changes ? 10 : 4);
        b->onTriggerExit(o);
        EXPECT_EQ(o.object().layer(), c.changes ? 2 : 4);
        a->onTriggerExit(o);
        EXPECT_EQ(o.object().layer(), c.changes ? 1 : 4);
    }
}

TEST_F(TriggerVolumes, RemovalVolumeTakesTheBallOutAndCountsEachRemoval) {
    start();
    auto* pit = volume<ObstacleDeactivator>({0, 5, -30});
    pit->onTriggerEnter(ballCollider());
    EXPECT_FALSE(ball().object().activeSelf());
    EXPECT_EQ(pit->obstacleCount, 1);
    EXPECT_TRUE(game->log.contains("Deactivating 1"));
    ASSERT_EQ(vibrations().size(), 1u);
    EXPECT_EQ(vibrations()[0].milliseconds, ObstacleDeactivator::kVibrationMs);

    // A second ball (or the same one again): the count goes on.
    Collider& other = tagged("Player");
    pit->onTriggerEnter(other);
    EXPECT_TRUE(game->log.contains("Deactivating 2"));
    EXPECT_FALSE(other.object().activeSelf());

    // Enemies are only logged; anything else passes through.
    Collider& enemy = tagged("Enemy");
    Collider& coin = tagged("");
    pit->onTriggerEnter(enemy);
    pit->onTriggerEnter(coin);
    EXPECT_EQ(game->log.count("GameOver"), 1u);
    EXPECT_TRUE(enemy.object().activeSelf());
    EXPECT_TRUE(coin.object().activeSelf());
    EXPECT_EQ(pit->obstacleCount, 2);
    EXPECT_EQ(vibrations().size(), 2u);
}

TEST_F(TriggerVolumes, RemovalCountStartsFromTheSceneValue) {
    start();
    auto* pit = volume<ObstacleDeactivator>({0, 5, -30});
    pit->obstacleCount = 5;
    pit->onTriggerEnter(ballCollider());
    EXPECT_TRUE(game->log.contains("Deactivating 6"));
}

TEST_F(TriggerVolumes, BallFallingBelowTheTableIsCaughtAndStopsPlaying) {
    start();
    frames(3);
    ball().object().setPosition({0, -19, 10});
    stepFor(0.1);
    EXPECT_FALSE(ball().object().activeSelf());
    EXPECT_TRUE(game->log.contains("Deactivating 1"));
    // Its input step no longer runs, and no result is declared.
    drag({0, 10}, 10);
    EXPECT_FALSE(gm().isGameStarted);
    EXPECT_EQ(gm().GameResult, GameManager::RESULT::NONE);
}

}  // namespace
}  // namespace tq::test
