#pragma once
// The key reward room: a panel in which the player spends keys (at most three) to open nine
// reward boxes on a 3 x 3 board, each paying coins into the balance. Every time the panel
// becomes active it builds a fresh board (boxes closed, rewards shuffled again); only the held
// keys and the coin balance outlive a visit. The first visit ever gives two keys; with no key
// in hand a tap shows a rewarded advertisement, which refills the keys to three.
//
// A tap pays at once: the balance and the key count are stored in the tap's frame, and
// everything after it (key flight, burst, amount, coin flight, count-up) is presentation.
// Timeline of one opening from the tap at 0 s: the key copy lands at 0.5 s; the box opens and
// taps are taken again at 0.7 s; the amount shows and the coins leave at 1.0 s; the first coin
// arrives and the count-up starts at 2.5 s, one coin each CoinAnimation::coingenerateTime.
// Openings may overlap. Hiding the room ends every opening under way with it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Random.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Tween.h"

namespace tq {

class Button;
class Engine;
class SceneObject;
class Text;
class UIManager;

class RandomRewardPanelManager : public Component {
public:
    static inline Ref<RandomRewardPanelManager> Instance;

    // Most keys a player holds (the stored key of the same letters is a separate string).
    static constexpr int puzzleGameUnlockedKeysAmount = 3;
    static constexpr int puzzleGameTotalItems = 9;
    // Keys of the very first visit.
    static constexpr int kFreeKeys = 2;
    static constexpr int kVibrationMs = 200;
    static constexpr double kKeyFlightSec = 0.5;
    static constexpr double kOpenDelaySec = 0.2;
    static constexpr double kAmountDelaySec = 0.3;
    static constexpr const char* kOpenedSlotSprite = "puzzle-game-slot";
    static constexpr const char* kBurstSprite = "star-blust";

    int coinsIndex = 1;
    int foodsIndex = 2;
    int bucksIndex = 3;

    // Kind and amount of each reward; a full board pays 50 coins.
    std::array<std::array<int, 2>, 9> puzzleGameItemsArray{{
        {3, 1}, {3, 2}, {3, 4}, {3, 5}, {3, 18}, {3, 5}, {3, 6}, {3, 2}, {3, 7},
    }};
    // Payout order: row r is the r-th reward paid (kind, amount, paid flag).
    std::array<std::array<int, 3>, 9> itemsArray{};
    // Box table by box number (kind, amount, state): -1 everywhere while closed, a copy of the
    // payout row with state 1 once opened.
    std::array<std::array<int, 3>, 9> collectedItemsArray{};

    Random rnd;
    // The boxes of the current board; index = box number = the box object's name.
    std::vector<Ref<SceneObject>> itemBtn;
    bool canItemOpenNow = true;
    int32_t numberOfUnlockedKeys = 0;

    // ---- scene links and tunables
    TemplateRef btnItems;
    Ref<SceneObject> KeyHolder;
    Ref<SceneObject> adWatchBtn;
    Ref<SceneObject> unlockDragonBtn;
    Ref<SceneObject> tapToOpen;
    Ref<Text> lblReward;
    Ref<Text> coinCounterText;
    Ref<SceneObject> lblNoAd;
    Ref<SceneObject> CoinImage;
    TemplateRef CoinFly;
    TemplateRef imgKeys;
    std::string tapReward;
    std::string unlockRandom;
    Ref<tq::UIManager> UIManager;
    // How long the "no video" notice stays, seconds.
    float noAdNoticeSec = 2.0f;

    // ---- the key store (static: the keys belong to the player, not to a room)
    static int32_t getUnlockedKeysAmount(Engine& engine);
    static void setUnlockedKeysAmount(Engine& engine, int32_t _amount);
    static void addUnlockedKeysAmount(Engine& engine, int32_t _amount);

    // ---- the board
    void InititalizeAgain();
    void giveTwoKeyFree();
    void loadUnlockedKeys();
    void CheckKeyLeft();
    int currentCollectableItemsIndex() const;
    bool isCollectCompleted() const;
    void updateCoinCounter();
    Vec3 getItemPosition(int _index, float boxHeight) const;
    void removePreviousItem();
    void loadAllData();
    void suffleItem();
    void loadAllItems();
    Routine scaleAniamtion(double waitTime, Ref<SceneObject> imgUnlocked);
    // The close control: the room hides itself.
    void crossCallBack();

    // ---- opening a box
    void OnClickedItemBtnClicked(Button* button);
    void watchAds();
    void startAnimation(double waitTime, int tag, int resCount, Button* button);
    Routine sequence(double waitTime, int tag, int resCount, Ref<Button> button, Ref<SceneObject> key);
    void addImageExplosion(SceneObject& btn);
    void showCoinAnimationAndUpdateCounter(int resCount, Button& button);
    Routine coinUpdater(double waitTime, int res);
    void updateScoreberIncremently();
    void vibrate();
    // Shows lblNoAd for waitTime seconds (a newer notice takes over the hiding).
    Routine adNotAvailable(double waitTime);

    // Parts of openings still on screen (key copies, bursts, coin flights), for tests.
    size_t openingPartsAlive() const;

    std::string_view typeName() const override { return "RandomRewardPanelManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    SceneObject* box(int k) const;
    void playSfx(const std::string& clip);
    // Everything an opening made that is not the board itself, ended with the room.
    void endOpenings();
    std::vector<Ref<SceneObject>> openingParts_;
    std::vector<Tween> openingTweens_;
    int noticeSerial_ = 0;
};

}  // namespace tq
