#pragma once
// The game-state object of the game scene: the flags every moving part reads, the level's
// result, and the three transitions of a level (play starts, passed, lost).
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class PlayerController;
class UIManager;
class LevelManager;
class ObstacleManager;
class Tutorial;
class CameraMovement;
class SceneObject;

class GameManager : public Component {
public:
    enum class RESULT : int32_t { WIN = 0, LOSE = 1, NONE = 2 };

    // The scene's game manager; the first one created wins.
    static inline Ref<GameManager> Instance;

    Ref<tq::PlayerController> Player;
    Ref<tq::UIManager> UIManager;
    Ref<tq::LevelManager> LevelManager;
    Ref<tq::ObstacleManager> ObstacleManager;
    Ref<tq::Tutorial> Tutorial;
    Ref<tq::CameraMovement> CameraMovement;
    bool isGameStarted = false;
    // Never cleared while the scene lives.
    bool isGameOver = false;
    RESULT GameResult = RESULT::NONE;
    // Object holding the confetti effect (a ParticleEffect on it or below it).
    Ref<SceneObject> ConfettiExplosion;

    void StartGame();
    void GameOver_Passed();
    void GameOver_Failed();

    std::string_view typeName() const override { return "GameManager"; }
    void fields(FieldReader& f) override;
    void onCreate() override;
    void onStart() override;
    void onQuit() override;
    void onDestroy() override;
};

const char* resultName(GameManager::RESULT r);

}  // namespace tq
