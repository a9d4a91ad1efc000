#pragma once
// Decides which level the game scene builds, builds it, keeps and stores the two progress
// counters, and hands over from one stage of a multi-stage level to the next.
#include <cstdint>
#include <string>
#include <vector>

#include "game/LevelType.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneFile.h"

namespace tq {

class Text;

class LevelManager : public Component {
public:
    static constexpr const char* kLevelFolder = "Current Levels/";
    // World units between the stages of a multi-stage level along +z.
    static constexpr float kStageSpacing = 56.0f;
    static constexpr float kStageLift = 2.0f;
    static constexpr int kMultiStageCount = 3;

    static inline Ref<LevelManager> Instance;

    tq::LevelType levelType = tq::LevelType::SINGLE;
    std::vector<std::string> LevelsList;
    std::vector<std::string> LevelsListA;
    std::vector<std::string> LevelsListB;
    int32_t LevelCounter = 0;
    Ref<SceneObject> Parent;
    int32_t NumberOfLevels = 1;
    std::vector<Ref<SceneObject>> LoadedLevels;
    int32_t LevelIndexCounter = 0;
    int32_t CurrentLevelIndex = 0;
    int32_t FinishedLevelCount = 0;
    Ref<Text> domaintext;

    std::string getObstacleId() const;
    void StartLevel();
    void LevelFinished();
    void OnLevelFinished();
    void OnNewLevelLoaded();
    void LevelPassed();
    void LevelFailed();
    void SkipLevel();
    void PreviousLevel();
    void LevelLoadFromButton(const std::string& name);

    // The level object: the template of a single-stage level, the first stage copy of a
    // multi-stage one (empty when nothing could be built).
    SceneObject* currentLevelObject() const { return CurrentLevelObject.get(); }
    const TemplateRef& currentLevelTemplate() const { return CurrentLevel; }

    std::string_view typeName() const override { return "LevelManager"; }
    void fields(FieldReader& f) override;
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

private:
    void DomainSelection();
    void Initialize();
    TemplateRef FindLevelFromResources(const std::string& levelName);
    void LoadLevel(const TemplateRef& level);
    void LoadLevels();
    // One stage copy from a list name, at SpawnPositionZ + 2.
    void buildStage(const std::string& name);
    std::string randomLevelName();
    void reportBattleStatus(int attempt, int win, int loose, int exits);

    TemplateRef CurrentLevel;
    Ref<SceneObject> CurrentLevelObject;
    float SpawnPositionZ = 0.0f;
    int32_t MultiLevelIndex = 0;
};

}  // namespace tq
