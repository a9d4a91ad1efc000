// Enemies: the ball touching one loses the level; anything else touching it does nothing.
#include <gtest/gtest.h>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/audio/Audio.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Resources.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "ui/GameOverPanelManager.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/Enemy.h"
#include "world/PlayerController.h"
#include "world/WorldTest.h"

namespace tq::test {
namespace {

// The tests touch an enemy either through physics, with a played drag, or by passing a handmade
// Collision to onContactBegin. What the touch did is then read from the sound log, the vibration
// records, the stored counters and GameManager.
class EnemyFlow : public WorldTest {
protected:
    // An enemy copied from the shipped template, ahead of the ball by dz.
    Enemy& placeEnemy(float dz, const char* name = "Test Enemy") {
        TemplateRef t = engine().resources().loadTemplate("Prefabs/Enemy");
        EXPECT_TRUE(t);
        SceneObject* o = engine().scene().instantiate(*t);
        o->setName(name);
        o->setPosition(ball().position() + Vec3{0.0f, 0.0f, dz});
        return *o->getComponent<Enemy>();
    }
    static SceneObject& ball() { return PlayerController::instance->object(); }
    static std::vector<std::string>& sounds() { return SoundManager::Instance->playedSFX; }
    static size_t count(const std::vector<std::string>& v, const std::string& what) {
        return static_cast<size_t>(std::count(v.begin(), v.end(), what));
    }
    // Without a Vibration system the list is empty, so a test that expects {200} also proves the
    // system is there.
    std::vector<int> vibrations() {
        std::vector<int> out;
        if (Vibration* v = Vibration::of(engine()))
            for (auto& r : v->vibrations()) out.push_back(r.milliseconds);
        return out;
    }
    // Only the touching object is filled in; the other fields keep their defaults, so such a touch
    // says who was met and nothing about where or how hard.
    static Collision touchBy(SceneObject& other) {
        Collision c;
        c.object = &other;
        return c;
    }
};

TEST_F(EnemyFlow, TemplateIsTaggedAndCarriesItsBurstAsThirdChild) {
    start();
    Enemy& e = placeEnemy(6.0f);
    EXPECT_EQ(e.object().tag(), "Enemy");
    // Guards children()[2] on the next line, which needs at least three children.
    ASSERT_GE(e.object().children().size(), 3u);
    EXPECT_EQ(e.FX_Burst.get(), e.object().children()[2].get());
    // The burst starts inactive, which is why later tests can read its active state as the sign
    // that the enemy was hit.
    EXPECT_FALSE(e.FX_Burst->activeSelf());
    ASSERT_TRUE(e.FX_MagnetSphere_1);
    ASSERT_TRUE(e.FX_MagnetSphere_2);
    EXPECT_NE(e.FX_MagnetSphere_1.get(), e.FX_MagnetSphere_2.get());
    // A second copy shows that the aura references point into each copy's own children and not
    // into the template or the first enemy.
    Enemy& other = placeEnemy(9.0f, "Other Enemy");
    for (Enemy* x : {&e, &other}) {
        SCOPED_TRACE(x->object().name());
        EXPECT_EQ(x->FX_MagnetSphere_1->object().parent(), &x->object()) << "each enemy drives its own auras";
        EXPECT_EQ(x->FX_MagnetSphere_2->object().parent(), &x->object());
    }
    EXPECT_NE(e.object().getComponent<Collider>(), nullptr) << "a collider that reports contacts";
}

// The must-hold case: a drag straight into an enemy.
TEST_F(EnemyFlow, ScriptedDragIntoEnemyLosesTheLevel) {
    start({{keys::kLevelCounter, 1}, {keys::kLevelIndexCounter, 3}});
    Enemy& enemy = placeEnemy(2.5f);
    const Vec3 ballScale = ball().localScale();
    // With a scale of 0 at the start, the later check that the ball shrinks to 0 would prove
    // nothing.
    ASSERT_GT(ballScale.x, 0.0f);
    play(dragLines(540, 500, 0, 12, 150));
    const double deadline = now() + 4.0;
    while (GameManager::Instance->GameResult != GameManager::RESULT::LOSE && now() < deadline) game->step();
    ASSERT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::LOSE) << "the ball never reached the enemy";
    // The first frame on which the loss is visible; the waits below are measured from here.
    const double hitAt = now();
    EXPECT_TRUE(GameManager::Instance->isGameOver);
    EXPECT_EQ(count(sounds(), SoundManager::Instance->BombSFX), 1u);
    // An empty clip name would make the count above match empty log entries.
    EXPECT_FALSE(SoundManager::Instance->BombSFX.empty());
    // The mixer check is skipped when the engine has no audio system; the sound log is checked
    // either way.
    if (AudioSystem* audio = AudioSystem::of(engine())) {
        size_t bombs = 0;
        for (auto& p : audio->played()) bombs += p.clip == SoundManager::Instance->BombSFX;
        EXPECT_EQ(bombs, 1u) << "the explosion reaches the mixer";
    }
    // The default of -1 would show a missing key, so this proves that the counter is present and
    // still has its starting value.
    EXPECT_EQ(game->prefs().getInt(keys::kLevelCounter, -1), 1) << "stored, unchanged";
    EXPECT_EQ(game->prefs().getInt(keys::kLevelIndexCounter, -1), 3);
    EXPECT_TRUE(enemy.FX_Burst->activeSelf());
    EXPECT_FLOAT_EQ(enemy.FX_MagnetSphere_1->playbackSpeed, 2.0f);
    EXPECT_FLOAT_EQ(enemy.FX_MagnetSphere_2->playbackSpeed, 2.0f);
    EXPECT_EQ(vibrations(), (std::vector<int>{200}));

    // Just past the 0.25 s shrink, so the scale has settled at 0.
    stepUntil(hitAt + 0.3);
    EXPECT_NEAR(ball().localScale().x, 0.0f, 1e-4f) << "the ball shrinks away in 0.25 s";
    EXPECT_TRUE(ball().activeSelf());
    // Late enough for the result panel's 0.5 s delay, and it leaves two more seconds in which a
    // repeated sequence would show up as a second bomb sound.
    stepUntil(hitAt + 2.5);
    EXPECT_EQ(count(sounds(), SoundManager::Instance->BombSFX), 1u) << "the sequence runs once per contact begin";
    EXPECT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::LOSE);
    EXPECT_TRUE(enemy.object().activeSelf()) << "an enemy never removes itself";
    EXPECT_EQ(game->prefs().getInt(keys::kLevelCounter, -1), 1);
    auto* ui = UIManager::Instance.get();
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(ui->gameOverPanel);
    EXPECT_TRUE(ui->gameOverPanel->object().activeInHierarchy()) << "the result panel after 0.5 s";
}

TEST_F(EnemyFlow, TouchesByAnythingButTheBallChangeNothing) {
    start();
    Enemy& enemy = placeEnemy(20.0f);
    // The lower-case "player" is there because the tag comparison is case-sensitive: only "Player"
    // loses the level.
    const char* tags[] = {"", "Enemy", "Table", "Hole", "player"};
    for (const char* tag : tags) {
        SCOPED_TRACE(std::string("tag \"") + tag + "\"");
        SceneObject* other = engine().scene().createObject("Visitor");
        other->setTag(tag);
        enemy.onContactBegin(touchBy(*other));
        EXPECT_TRUE(sounds().empty());
        EXPECT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::NONE);
        EXPECT_FALSE(GameManager::Instance->isGameOver);
        EXPECT_FALSE(enemy.FX_Burst->activeSelf());
        // No counter was stored at the start, so the key would appear only if a failure had been
        // reported.
        EXPECT_FALSE(game->prefs().hasKey(keys::kLevelCounter));
        EXPECT_TRUE(vibrations().empty());
    }
}

TEST_F(EnemyFlow, EveryNewContactBeginRepeatsTheWholeSequence) {
    start();
    Enemy& first = placeEnemy(20.0f, "Enemy A");
    Enemy& second = placeEnemy(24.0f, "Enemy B");
    first.onContactBegin(touchBy(ball()));
    EXPECT_TRUE(game->prefs().hasKey(keys::kLevelCounter));
    // Removed so that its return after the next touch proves a fresh write, not a leftover of the
    // first one.
    game->prefs().deleteKey(keys::kLevelCounter);
    // Over already: a second enemy, then the first again.
    second.onContactBegin(touchBy(ball()));
    EXPECT_TRUE(game->prefs().hasKey(keys::kLevelCounter)) << "the failure is reported again";
    first.onContactBegin(touchBy(ball()));
    // Three touches, three sounds: neither the finished game nor an enemy that was already hit
    // suppresses the sequence.
    EXPECT_EQ(count(sounds(), SoundManager::Instance->BombSFX), 3u);
    EXPECT_EQ(vibrations(), (std::vector<int>{200, 200, 200}));
    EXPECT_TRUE(second.FX_Burst->activeSelf());
    EXPECT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::LOSE);
}

TEST_F(EnemyFlow, PlayerTaggedObjectThatIsNotTheBallStillLosesButNothingShrinks) {
    start();
    Enemy& enemy = placeEnemy(20.0f);
    SceneObject* decoy = engine().scene().createObject("Decoy");
    // The tag alone makes the enemy treat the decoy as the player, though it is not the object
    // PlayerController::instance stands for.
    decoy->setTag("Player");
    enemy.onContactBegin(touchBy(*decoy));
    EXPECT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::LOSE);
    EXPECT_TRUE(GameManager::Instance->isGameOver) << "the sequence goes on past the missing ball";
    EXPECT_TRUE(enemy.FX_Burst->activeSelf());
    // Gives a shrink frames to run in; the decoy must still be at scale 1 afterwards.
    game->step(30);
    EXPECT_FLOAT_EQ(decoy->localScale().x, 1.0f);
}

TEST_F(EnemyFlow, BurstIsTakenFromTheThirdChildEachTimeTheEnemyIsEnabled) {
    start();
    Enemy& enemy = placeEnemy(20.0f);
    SceneObject* elsewhere = engine().scene().createObject("Elsewhere");
    // Points the burst at a foreign object, so the check fails if enabling keeps a reference that
    // is already set.
    enemy.FX_Burst = elsewhere;
    enemy.object().setActive(false);
    enemy.object().setActive(true);
    EXPECT_EQ(enemy.FX_Burst.get(), enemy.object().children()[2].get());
}

TEST_F(EnemyFlow, DisappearSelfWaitsThenHidesTheAurasAndShrinksTheEnemy) {
    start();
    Enemy& enemy = placeEnemy(20.0f);
    const float scale = enemy.object().localScale().x;
    const double t0 = now();
    // The argument is the delay in seconds, so the checks sit on both sides of t0 + 1.0.
    ASSERT_TRUE(enemy.callAction("DisappearSelf", 1.0f));
    stepUntil(t0 + 0.9);
    EXPECT_TRUE(enemy.FX_MagnetSphere_1->object().activeSelf());
    EXPECT_FLOAT_EQ(enemy.object().localScale().x, scale);
    stepUntil(t0 + 1.05);
    EXPECT_FALSE(enemy.FX_MagnetSphere_1->object().activeSelf());
    EXPECT_FALSE(enemy.FX_MagnetSphere_2->object().activeSelf());
    // Only "smaller" is asked for, as the shrink has just begun at 1.05 s; the check at 1.5 s
    // expects it to have reached 0.
    EXPECT_LT(enemy.object().localScale().x, scale);
    stepUntil(t0 + 1.5);
    EXPECT_NEAR(enemy.object().localScale().x, 0.0f, 1e-4f);
    EXPECT_TRUE(enemy.object().activeSelf()) << "it stays active at scale 0";
    // An enemy that goes away by itself does not end the game.
    EXPECT_FALSE(GameManager::Instance->isGameOver);
}

}  // namespace
}  // namespace tq::test
