#include "app/Autoplay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/GameManager.h"
#include "game/ObstacleHolders.h"
#include "game/ObstacleManager.h"
#include "game/Obstacles.h"
#include "platform/core/Input.h"
#include "platform/core/Scene.h"
#include "platform/ui/Ui.h"
#include "ui/GameOverPanelManager.h"
#include "ui/UIManager.h"
#include "world/PlayerController.h"

namespace tq {

namespace {

// The game clamps a frame's drag to 16 px across and 22 px up or down.
constexpr float kMaxDragXPx = PlayerController::kMaxDeltaXPx;
constexpr float kMaxDragYPx = PlayerController::kMaxDeltaYPx;
// Within this distance of the target the drag eases off, so the ball does not overshoot.
constexpr float kSlowRadius = 1.5f;
constexpr float kMinSpeedShare = 0.4f;
// Keep this far from an enemy's centre (ball radius, enemy size, a margin).
constexpr float kEnemyClearance = 2.0f;
// How far out an enemy starts to bend the path.
constexpr float kEnemyInfluence = 3.5f;
// Extra cost of a target whose straight path runs past an enemy, world units.
constexpr float kBlockedPathCost = 8.0f;
// A target not collected in this time is left alone for a while.
constexpr double kGiveUpSec = 6.0;
constexpr double kSkipSec = 8.0;
// No progress over this time while dragging: sidestep briefly.
constexpr double kStuckCheckSec = 1.0;
constexpr float kStuckDistance = 0.25f;
constexpr double kDodgeSec = 0.4;
// An obstacle below this height has fallen off the table; one above the other is out of reach.
constexpr float kFallenY = -1.0f;
constexpr float kOutOfReachY = 8.0f;
constexpr uint64_t kEnemyRefreshFrames = 15;
// Margin the finger keeps from the screen's edges; it lets go and grips again inside it.
constexpr float kEdgeMarginPx = 80.0f;

Vec3 flat(Vec3 v) { return {v.x, 0.0f, v.z}; }

// Distance from p to the segment a-b, in the table plane.
float distanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = flat(b - a), ap = flat(p - a);
    const float len2 = ab.dot(ab);
    const float t = len2 > 1e-6f ? std::clamp(ap.dot(ab) / len2, 0.0f, 1.0f) : 0.0f;
    return (ap - ab * t).length();
}

}  // namespace

Autoplay::Autoplay(Engine& engine, Options options) : engine_(engine), options_(options) {
    fingerPos_ = {options_.screenPx.x * 0.5f, options_.screenPx.y * 0.5f};
}

void Autoplay::newScene() {
    releaseFinger();
    target_.reset();
    skipped_.clear();
    enemies_.clear();
    enemiesValid_ = false;
    resultCounted_ = false;
    overSinceSec_ = -1.0;
    continuePressed_ = false;
    dodgeUntilSec_ = 0.0;
    sawStarted_ = false;
}

void Autoplay::releaseFinger() {
    if (finger_ == Finger::Down) engine_.input().fingerUp(0, fingerPos_);
    finger_ = Finger::Up;
}

void Autoplay::beginFrame() {
    GameManager* gm = GameManager::Instance.get();
    if (gm != game_.get()) {
        game_ = gm;
        newScene();
    }
    PlayerController* ball = PlayerController::instance.get();
    if (!gm || !ball || !ball->object().activeInHierarchy()) {
        releaseFinger();
        return;
    }
    const double now = engine_.clock().timeSec;
    if (gm->isGameStarted && !sawStarted_) ++stats_.stagesStarted;
    sawStarted_ = gm->isGameStarted;
    if (gm->isGameOver) {
        releaseFinger();
        if (!resultCounted_) {
            resultCounted_ = true;
            overSinceSec_ = now;
            if (gm->GameResult == GameManager::RESULT::WIN) ++stats_.levelsWon;
            else if (gm->GameResult == GameManager::RESULT::LOSE) ++stats_.levelsLost;
        }
        if (!continuePressed_ && now - overSinceSec_ >= options_.continueDelaySec) pressContinue();
        return;
    }
    if (!ball->processInput || ball->isShopOpen) {
        releaseFinger();
        return;
    }

    const Vec3 ballPos = ball->object().position();
    const Vec3 want = steer(ballPos);
    if (want == Vec3{}) {
        releaseFinger();
        return;
    }
    Input& input = engine_.input();
    if (finger_ == Finger::Up) {
        // A touch that begins does not move the ball; the drag starts next frame.
        fingerPos_ = {options_.screenPx.x * 0.5f, options_.screenPx.y * 0.5f};
        input.fingerDown(0, fingerPos_);
        finger_ = Finger::Down;
        lastSamplePos_ = ballPos;
        lastSampleSec_ = now;
        return;
    }
    // Screen right drives world x, screen up drives world z. Scale the heading so that the
    // larger of its two parts just meets the game's clamp: full speed, true direction.
    const Vec3 unit = want.normalized();
    const float share = std::clamp(want.length(), kMinSpeedShare, 1.0f);
    float reach = std::numeric_limits<float>::max();
    if (std::fabs(unit.x) > 1e-6f) reach = std::min(reach, kMaxDragXPx / std::fabs(unit.x));
    if (std::fabs(unit.z) > 1e-6f) reach = std::min(reach, kMaxDragYPx / std::fabs(unit.z));
    const Vec2 delta = Vec2{unit.x, unit.z} * (reach * share);
    const Vec2 next = fingerPos_ + delta;
    const bool offScreen = next.x < kEdgeMarginPx || next.x > options_.screenPx.x - kEdgeMarginPx ||
                           next.y < kEdgeMarginPx || next.y > options_.screenPx.y - kEdgeMarginPx;
    if (offScreen) {
        // Lift and grip again in the middle, as a thumb does at the edge of the glass.
        releaseFinger();
        return;
    }
    fingerPos_ = next;
    input.fingerMove(0, fingerPos_);

    if (now - lastSampleSec_ >= kStuckCheckSec) {
        if ((flat(ballPos - lastSamplePos_)).length() < kStuckDistance && gm->isGameStarted) {
            // Pinned against something: sidestep, alternating sides.
            ++dodgeCount_;
            const float side = dodgeCount_ % 2 ? 1.0f : -1.0f;
            dodgeDir_ = Vec3{-unit.z * side, 0.0f, unit.x * side};
            dodgeUntilSec_ = now + kDodgeSec;
        }
        lastSamplePos_ = ballPos;
        lastSampleSec_ = now;
    }
}

void Autoplay::refreshEnemies() {
    const uint64_t frame = engine_.clock().frameCount;
    if (enemiesValid_ && frame - enemiesFrame_ < kEnemyRefreshFrames) return;
    enemiesValid_ = true;
    enemiesFrame_ = frame;
    enemies_.clear();
    engine_.scene().forEachObject([this](SceneObject& o) {
        if (o.compareTag("Enemy") && o.activeInHierarchy()) enemies_.emplace_back(&o);
    });
}

bool Autoplay::blocked(const Obstacles* o) const {
    for (const Skipped& s : skipped_)
        if (s.obstacle.get() == o) return true;
    return false;
}

Obstacles* Autoplay::chooseTarget(Vec3 ball) {
    ObstacleManager* om = ObstacleManager::Instance.get();
    ObstacleHolders* group = om ? om->CurrentObstacleHolder.get() : nullptr;
    if (!group) return nullptr;
    Obstacles* best = nullptr;
    float bestCost = std::numeric_limits<float>::max();
    // Enemy positions once per choice, not once per obstacle (each is a walk up the hierarchy).
    std::vector<Vec3> enemyAt;
    for (const Ref<SceneObject>& e : enemies_)
        if (e) enemyAt.push_back(e->position());
    for (const Ref<Obstacles>& ref : group->obstacles()) {
        Obstacles* o = ref.get();
        if (!o || o->isCollected() || !o->object().activeInHierarchy() || blocked(o)) continue;
        const Vec3 p = o->object().position();
        if (p.y < kFallenY || p.y > kOutOfReachY) continue;
        float cost = flat(p - ball).length();
        for (const Vec3& e : enemyAt)
            if (distanceToSegment(e, ball, p) < kEnemyClearance) cost += kBlockedPathCost;
        if (cost < bestCost) {
            bestCost = cost;
            best = o;
        }
    }
    return best;
}

Vec3 Autoplay::steer(Vec3 ball) {
    const double now = engine_.clock().timeSec;
    refreshEnemies();
    std::erase_if(skipped_, [now](const Skipped& s) { return !s.obstacle || s.untilSec <= now; });
    if (now < dodgeUntilSec_) return dodgeDir_;

    Obstacles* current = target_.get();
    if (current && (current->isCollected() || !current->object().activeInHierarchy())) current = nullptr;
    if (current && now - targetSinceSec_ > kGiveUpSec) {
        skipped_.push_back({current, now + kSkipSec});
        current = nullptr;
    }
    // Re-pick every frame among the loose ones, but keep the chase when it is still the best.
    Obstacles* best = chooseTarget(ball);
    if (best != current) {
        target_ = best;
        targetSinceSec_ = now;
    }
    if (!best) return {};

    Vec3 toTarget = flat(best->object().position() - ball);
    const float dist = toTarget.length();
    Vec3 dir = toTarget.normalized();
    for (const Ref<SceneObject>& e : enemies_) {
        if (!e) continue;
        const Vec3 away = flat(ball - e->position());
        const float d = away.length();
        if (d > kEnemyInfluence || d < 1e-4f) continue;
        const Vec3 out = away / d;
        // Push straight out when close, and turn along the enemy's edge when it stands ahead.
        const float closeness = (kEnemyInfluence - d) / (kEnemyInfluence - kEnemyClearance * 0.5f);
        dir += out * (closeness * closeness * 2.0f);
        if (dir.dot(-out) > 0.0f) {
            Vec3 tangent{-out.z, 0.0f, out.x};
            if (tangent.dot(toTarget) < 0.0f) tangent = -tangent;
            dir += tangent * closeness;
        }
    }
    dir = dir.normalized();
    const float share = std::clamp(dist / kSlowRadius, kMinSpeedShare, 1.0f);
    return dir * share;
}

void Autoplay::pressContinue() {
    GameManager* gm = GameManager::Instance.get();
    UIManager* ui = gm ? gm->UIManager.get() : nullptr;
    GameOverPanelManager* panel = ui ? ui->gameOverPanel.get() : nullptr;
    SceneObject* next = panel ? panel->NextButton.get() : nullptr;
    if (!next || !next->activeInHierarchy()) return;
    Button* button = next->getComponent<Button>();
    if (!button) button = next->getComponentInChildren<Button>();
    if (!button) return;
    continuePressed_ = true;
    ++stats_.continuesPressed;
    button->click();
}

}  // namespace tq
