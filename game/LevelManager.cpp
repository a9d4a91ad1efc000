/*
 * Turns stored progress and a domain number into the level the scene shows, then follows play
 * until the level is won or lost. At start DomainSelection fills LevelsList, and Initialize picks
 * positions in it and builds one level or three stages. StartLevel opens play; in a multi-stage
 * level LevelFinished swaps one stage for the next until the last one leads to LevelPassed, while
 * a single level reaches LevelPassed directly. LevelPassed moves the counters and stores them, and
 * onCreate reads them back, so progress reaches the next build through the preferences.
 */
#include "game/LevelManager.h"

#include "game/CameraMovement.h"
#include "game/EnvironmentManager.h"
#include "game/GameManager.h"
#include "game/ObstacleManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Math.h"
#include "platform/core/Random.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "services/ZUVANetworking.h"
#include "ui/ProgressFillBar.h"
#include "ui/UIManager.h"
#include "world/CoinManager.h"
#include "world/PlayerController.h"
#include "world/Tutorial.h"

namespace tq {

// The values read for levelType and NumberOfLevels do not last: Initialize sets both again from
// the domain number. Names read into LevelsList do stay, at the front, because DomainSelection
// appends to it.
void LevelManager::fields(FieldReader& f) {
    f.field("levelType", levelType);
    f.field("LevelsList", LevelsList);
    f.field("LevelsListA", LevelsListA);
    f.field("LevelsListB", LevelsListB);
    f.field("Parent", Parent);
    f.field("NumberOfLevels", NumberOfLevels);
    f.field("domaintext", domaintext);
}

void LevelManager::onCreate() {
    if (!Instance) Instance = this;
    Preferences& prefs = engine().prefs();
    // LevelCounter counts levels, while LevelIndexCounter is the position in LevelsList where the
    // next build starts. They drift apart in multi-stage play: one win adds 1 to the first and 3
    // to the second.
    LevelCounter = prefs.getInt(keys::kLevelCounter, 0);
    MultiLevelIndex = LevelCounter;
    LevelIndexCounter = prefs.getInt(keys::kLevelIndexCounter, 0);
}

void LevelManager::onStart() {
    // Must come first, since Initialize measures and indexes the list that is filled here.
    DomainSelection();
    Initialize();
}

void LevelManager::onDestroy() {
    // Only the registered manager clears the reference, so destroying a second one leaves the
    // first in place.
    if (Instance == this) Instance.reset();
}

void LevelManager::DomainSelection() {
    Preferences& prefs = engine().prefs();
    auto append = [this](const std::vector<std::string>& list) {
        LevelsList.insert(LevelsList.end(), list.begin(), list.end());
    };
    // A list or domain number outside 1 to 4 would leave no level to play on every start;
    // list A stands in, and nothing is stored, so a corrected number still takes effect.
    if (prefs.hasKey(keys::kLevelListNo)) {
        // A stored list number wins over the domain number, so a later change of domain does not
        // change the list. It can still change the number of stages, which Initialize takes from
        // the domain alone.
        int n = prefs.getInt(keys::kLevelListNo);
        if (n == 1 || n == 3) append(LevelsListA);
        else if (n == 2 || n == 4) append(LevelsListB);
        else {
            engine().log().error("LevelManager : stored list number " + std::to_string(n) +
                                 " is not 1 to 4; playing list A");
            append(LevelsListA);
        }
    } else {
        int d = prefs.getInt(keys::kDomainId, keys::kDomainIdDefaultForLevels);
        if (d == 1 || d == 3) {
            append(LevelsListA);
            // Domains 1 and 3 share list A and both store 3, just as 2 and 4 share list B and
            // store 4. Domain 1, for example, stores 3, and the next start reads 3 and appends
            // list A again.
            prefs.setInt(keys::kLevelListNo, 3);
        } else if (d == 2 || d == 4) {
            append(LevelsListB);
            prefs.setInt(keys::kLevelListNo, 4);
        } else {
            engine().log().error("LevelManager : domain number " + std::to_string(d) +
                                 " is not 1 to 4; playing list A and storing no list number");
            append(LevelsListA);
        }
    }
    // Reads the preferences again after the choice, so a list number stored just above already
    // shows in the text.
    if (domaintext)
        domaintext->setText("LevelListNo: " + std::to_string(prefs.getInt(keys::kLevelListNo)) +
                           " DomainId:" + std::to_string(prefs.getInt(keys::kDomainId, keys::kDomainIdDefaultForLevels)));
}

// Returns an empty name for an empty list, which FindLevelFromResources turns into a null
// template. Draws are independent, so the stages of one level can repeat.
std::string LevelManager::randomLevelName() {
    if (LevelsList.empty()) return {};
    // The size is passed as the upper bound, so the index is valid only as long as range() leaves
    // that bound out.
    int i = engine().random().range(0, static_cast<int>(LevelsList.size()));
    return LevelsList[static_cast<size_t>(i)];
}

TemplateRef LevelManager::FindLevelFromResources(const std::string& levelName) {
    if (levelName.empty()) return nullptr;
    return engine().resources().loadTemplate(kLevelFolder + levelName);
}

void LevelManager::Initialize() {
    Log& log = engine().log();
    SpawnPositionZ = Parent ? Parent->position().z : 0.0f;
    int d = engine().prefs().getInt(keys::kDomainId, keys::kDomainIdDefaultForLevels);
    // Domains 1 and 2 play three stages per level, any other number plays one. With the list
    // choice above, and no list number stored yet, domain 1 gives list A in three stages and
    // domain 3 gives list A one level at a time.
    if (d == 1 || d == 2) {
        levelType = LevelType::MULTI;
        NumberOfLevels = kMultiStageCount;
    } else {
        levelType = LevelType::SINGLE;
        NumberOfLevels = 1;
    }
    const int n = static_cast<int>(LevelsList.size());
    if (n == 0) {
        log.error("LevelManager : the level list is empty, there is no level to build");
        return;
    }
    const int p = LevelIndexCounter;
    // Once the position has run past the list, levels are drawn at random. With 10 names, position
    // 9 still plays the last name, and a win there in a multi-stage level moves the position to
    // 12, so the next level is all random.
    const bool replay = p >= n || p < 0;
    // A multi-stage level does not build from this template; its stages are loaded by name in the
    // loop below.
    CurrentLevel = FindLevelFromResources(replay ? randomLevelName() : LevelsList[static_cast<size_t>(p)]);
    if (levelType == LevelType::MULTI) {
        // A running position for this build only. LevelIndexCounter stays put until the level is
        // won, so a lost level starts from the same list position again.
        MultiLevelIndex = p;
        for (int k = 0; k < NumberOfLevels; ++k) {
            std::string name;
            if (!replay && MultiLevelIndex < n) {
                name = LevelsList[static_cast<size_t>(MultiLevelIndex)];
            } else {
                // Past the list's end within a level (a list length that is not a multiple
                // of the stage count, or a position moved by a skip): draw as in the replay phase.
                name = randomLevelName();
                if (!replay)
                    log.info("LevelManager : list position " + std::to_string(MultiLevelIndex) +
                             " is past the list's end, stage drawn at random: " + name);
            }
            buildStage(name);
            MultiLevelIndex = addClamped(MultiLevelIndex, 1);
        }
        LoadLevels();
    } else {
        // One random name gets a try here. If it has no template either, LoadLevel logs the
        // failure and builds nothing.
        if (!CurrentLevel) {
            std::string name = randomLevelName();
            log.error("LevelManager : no level template for list position " + std::to_string(p) +
                      ", using " + name);
            CurrentLevel = FindLevelFromResources(name);
        }
        LoadLevel(CurrentLevel);
    }
}

// Adds exactly one slot to LoadedLevels and moves SpawnPositionZ on by one spacing, whether or not
// a template is found, so slot numbers and positions stay in step.
void LevelManager::buildStage(const std::string& name) {
    TemplateRef t = FindLevelFromResources(name);
    if (!t) {
        std::string other = randomLevelName();
        engine().log().error("LevelManager : no level template \"" + name + "\", using \"" + other + "\"");
        t = FindLevelFromResources(other);
    }
    if (!t) {
        // Nothing to copy: the stage slot stays empty and the list keeps its length.
        engine().log().error("LevelManager : no level template for stage " + std::to_string(LoadedLevels.size()));
        LoadedLevels.push_back(nullptr);
        SpawnPositionZ += kStageSpacing;
        return;
    }
    SceneObject* copy = scene().instantiate(*t, Parent.get());
    Vec3 pos = copy->position();
    // Keeps the copy's own x and y and replaces z. With Parent at z 0 the three stages land at z
    // 2, 58 and 114.
    copy->setPosition({pos.x, pos.y, SpawnPositionZ + kStageLift});
    // Stages wait inactive; LoadLevels switches on the first and LevelFinished each later one.
    // Becoming active is also what makes a stage's obstacle group register its total.
    copy->setActive(false);
    LoadedLevels.push_back(copy);
    SpawnPositionZ += kStageSpacing;
}

void LevelManager::LoadLevel(const TemplateRef& level) {
    if (!level) {
        engine().log().error("LevelManager : no level to build");
        return;
    }
    // The copy is not kept, so for a single level getObstacleId falls back on the template's name.
    scene().instantiate(*level, Parent.get());
}

void LevelManager::LoadLevels() {
    if (LoadedLevels.empty()) return;
    // Stays on the first stage for the whole level, so reports sent from later stages still carry
    // the first stage's name.
    CurrentLevelObject = LoadedLevels[0];
    if (SceneObject* stage = LoadedLevels[static_cast<size_t>(CurrentLevelIndex)].get()) stage->setActive(true);
}

std::string LevelManager::getObstacleId() const {
    if (CurrentLevelObject) return CurrentLevelObject->name();
    if (levelType == LevelType::SINGLE && CurrentLevel) return CurrentLevel->name();
    return {};
}

// The arguments act as flags: a start sends attempt 1, a win sends win 1 and a loss sends loose 1,
// with the others 0.
void LevelManager::reportBattleStatus(int attempt, int win, int loose, int exits) {
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(attempt, win, loose, getObstacleId(), exits);
}

void LevelManager::StartLevel() {
    GameManager* gm = GameManager::Instance.get();
    if (gm) {
        gm->isGameStarted = true;
        if (gm->UIManager) gm->UIManager->StartGame();
        if (gm->Tutorial) gm->Tutorial->object().setActive(false);
    }
    // Later stages of the same level start with a higher count, so they are not reported as new
    // attempts.
    if (FinishedLevelCount == 0) reportBattleStatus(1, 0, 0, 0);
}

void LevelManager::LevelFinished() {
    FinishedLevelCount += 1;
    if (CoinManager::Instance) CoinManager::Instance->DisableCoins();
    // The count is raised before this test. With three stages, the first two calls hand over to
    // the next stage and the third passes the level.
    if (FinishedLevelCount == NumberOfLevels) {
        LevelPassed();
        return;
    }
    GameManager* gm = GameManager::Instance.get();
    if (gm) gm->isGameStarted = false;
    if (gm && gm->Player) {
        // Input stays off during the handover until OnNewLevelLoaded turns it on again.
        gm->Player->processInput = false;
        gm->Player->MoveToCenter();
    }
    if (EnvironmentManager::Instance) EnvironmentManager::Instance->LevelFinished();
    const auto count = static_cast<int32_t>(LoadedLevels.size());
    if (CurrentLevelIndex < count)
        if (SceneObject* s = LoadedLevels[static_cast<size_t>(CurrentLevelIndex)].get()) s->setActive(false);
    if (gm && gm->UIManager && gm->UIManager->ProgressFillBar) gm->UIManager->ProgressFillBar->ResetFillBar();
    CurrentLevelIndex += 1;
    // An empty slot is skipped here, and CurrentLevelIndex has moved on all the same.
    if (CurrentLevelIndex < count)
        if (SceneObject* s = LoadedLevels[static_cast<size_t>(CurrentLevelIndex)].get()) s->setActive(true);
    // The new stage's group has set its own total, but the cleared count still holds the last
    // stage's collections. Without this reset the two would not meet at the right moment.
    if (ObstacleManager::Instance) ObstacleManager::Instance->ObstaclesCleared = 0;
}

void LevelManager::OnLevelFinished() {
    if (EnvironmentManager::Instance) EnvironmentManager::Instance->OnLevelFinished();
    GameManager* gm = GameManager::Instance.get();
    if (gm && gm->UIManager && gm->UIManager->ProgressFillBar && gm->UIManager->ProgressFillBar->obstacleCountText)
        gm->UIManager->ProgressFillBar->obstacleCountText->setText("0");
    if (gm && gm->CameraMovement) gm->CameraMovement->MoveCamera();
}

void LevelManager::OnNewLevelLoaded() {
    if (EnvironmentManager::Instance) EnvironmentManager::Instance->OnNewLevelLoaded();
    GameManager* gm = GameManager::Instance.get();
    if (!gm) return;
    if (gm->Tutorial) {
        gm->Tutorial->MoveForward();
        gm->Tutorial->object().setActive(true);
    }
    if (gm->Player) gm->Player->processInput = true;
}

void LevelManager::LevelPassed() {
    reportBattleStatus(0, 1, 0, 0);
    GameManager* gm = GameManager::Instance.get();
    if (gm) gm->GameResult = GameManager::RESULT::WIN;
    LevelCounter = addClamped(LevelCounter, 1);
    if (levelType == LevelType::SINGLE)
        LevelIndexCounter = addClamped(LevelIndexCounter, 1);
    else if (levelType == LevelType::MULTI)
        LevelIndexCounter = addClamped(LevelIndexCounter, FinishedLevelCount);
    Preferences& prefs = engine().prefs();
    prefs.setInt(keys::kLevelIndexCounter, LevelIndexCounter);
    prefs.setInt(keys::kLevelCounter, LevelCounter);
    // A single level comes here straight from Obstacles::EndLevel, without passing through
    // LevelFinished, so its coins are switched off here.
    if (CoinManager::Instance) CoinManager::Instance->DisableCoins();
    // Comes after the counters are stored, so whatever follows the win finds the new progress in
    // the preferences.
    if (gm) gm->GameOver_Passed();
}

// A loss moves neither counter.
void LevelManager::LevelFailed() {
    reportBattleStatus(0, 0, 1, 0);
    engine().prefs().setInt(keys::kLevelCounter, LevelCounter);
}

void LevelManager::SkipLevel() {
    LevelCounter = addClamped(LevelCounter, 1);
    LevelIndexCounter = addClamped(LevelIndexCounter, 1);
    Preferences& prefs = engine().prefs();
    prefs.setInt(keys::kLevelCounter, LevelCounter);
    prefs.setInt(keys::kLevelIndexCounter, LevelCounter);
}

void LevelManager::PreviousLevel() {
    // At 0 there is no earlier level, so neither the counters nor the preferences are touched.
    if (LevelCounter <= 0) return;
    LevelCounter -= 1;
    LevelIndexCounter = addClamped(LevelIndexCounter, -1);
    Preferences& prefs = engine().prefs();
    prefs.setInt(keys::kLevelCounter, LevelCounter);
    prefs.setInt(keys::kLevelIndexCounter, LevelCounter);
}

void LevelManager::LevelLoadFromButton(const std::string& name) {
    engine().log().info("LevelManager : " + name);
    // The loop runs to the end, so the last of several equal names wins. A name that is not in the
    // list leaves LevelCounter as it was, and the scene still reloads.
    for (size_t i = 0; i < LevelsList.size(); ++i)
        if (LevelsList[i] == name) LevelCounter = static_cast<int32_t>(i);
    Preferences& prefs = engine().prefs();
    prefs.setInt(keys::kLevelIndexCounter, LevelCounter);
    prefs.setInt(keys::kLevelCounter, LevelCounter);
    // The reload builds the chosen level: the manager created with the scene reads the counters in
    // onCreate, so they must be stored before this.
    scene().requestLoad(scene().activeSceneName());
}

}  // namespace tq
