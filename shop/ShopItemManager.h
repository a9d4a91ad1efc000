#pragma once
// The item shop: two panels of nine cosmetic items on the two pages of a paged scroll view,
// each item locked or unlocked, one chosen item per panel, and the random unlock that sells
// a random locked item of the panel on show for the shared price. All lasting state is in
// the preference store, under the keys the ball shop uses too: item k of panel p is ball
// 9 (p - 1) + (k - 1) there.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/PrefKeys.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class Button;
class UIManager;

class ShopItemManager : public Component {
public:
    static constexpr int kItemsPerPanel = 9;

    // The live item shop; the first one created wins.
    static inline Ref<ShopItemManager> instance;

    static constexpr const char* maxRandomChecksP1Key = keys::kP1MaxRandomChecks;
    static constexpr const char* maxRandomChecksP2Key = keys::kP2MaxRandomChecks;
    static constexpr const char* currentPanelKey = keys::kCurrentPanel;
    static constexpr const char* unlockCountP1Key = keys::kP1UnlockedCount;
    static constexpr const char* unlockCountP2Key = keys::kP2UnlockedCount;
    static constexpr const char* basePriceKey = keys::kBasePrice;
    // The unlocked key of item index+1 of panel 1 or 2 ("p1item1unlocked" ...).
    static const char* itemKey(int panel, int index) { return keys::kItemUnlocked[panel - 1][index]; }
    // Price rise per paid unlock, coins.
    static constexpr int32_t priceIncreaseModifier = 10;
    // Start values of the shuffle lengths.
    static constexpr int32_t kMaxRandomChecksP1Start = 16;
    static constexpr int32_t kMaxRandomChecksP2Start = 18;
    static constexpr int32_t kStartPrice = 10;
    // How long a refused press shows the "not enough" face.
    static constexpr double kNotEnoughFaceSec = 0.5;

    Ref<tq::UIManager> UIManager;
    // Frames between two clearings of the UI selection (which ends a shuffle's highlight).
    int frameInterval = 10;
    Ref<Button> randomButton;
    // Carries the paged scroll view of the two panels; set up with the shop, before the first
    // frame, so it shares the page index with the ball shop from the start.
    Ref<SceneObject> ScrollSnap;
    // The nine item buttons of each panel, in item order; named "P1B1" ... "P2B9".
    std::vector<Ref<Button>> buttonsPanel1, buttonsPanel2;
    int32_t maxRandomChecksP1 = kMaxRandomChecksP1Start;
    int32_t maxRandomChecksP2 = kMaxRandomChecksP2Start;
    // Panel on show: 0 = panel 1, 1 = panel 2.
    int32_t currentPanel = 0;
    bool randomizingInProgress = false;
    bool boughtallitemspanel1 = false, boughtallitemspanel2 = false, boughtAllItems = false;
    // Seconds between two draws of a shuffle.
    float randomDelay = 0.1f;
    // Button index of the item last drawn on each panel.
    int32_t currentP1ButtonIndex = 0, currentP2ButtonIndex = 0;
    int32_t unlockCountP1 = 0, unlockCountP2 = 0;
    // Sprite names.
    std::string locked;
    std::vector<std::string> unlockedP1, unlockedP2;
    std::vector<std::string> unlockedClickedP1, unlockedClickedP2;
    std::string enoughGemButton, notEnoughGemButton;
    // Unlocked flags, copies of the stored ones: P1B[k - 1] is item k of panel 1 (P1Bk).
    std::array<int32_t, kItemsPerPanel> P1B{}, P2B{};
    int32_t basePrice = 0;

    // The random unlock button's click handler.
    void RandomBuyButton();
    // Locks everything again but item 1 of panel 1 (a control's reset).
    void LockAllItemsButton();
    // Records the item just drawn on the panel as unlocked.
    void SetUnlocksPanel1();
    void SetUnlocksPanel2();
    void InitialButtonIconCheckP1();
    void InitialButtonIconCheckP2();
    void InitiallyFirstItemUnlocked();
    void ButtonClickIconChangeP1();
    void ButtonClickIconChangeP2();
    void loadRandomRewardPanel();

    // The unlocked flag field of item index+1 of panel 1 or 2.
    int32_t& flag(int panel, int index) { return panel == 1 ? P1B[index] : P2B[index]; }
    // A shuffle is running (the button is off until it finishes).
    bool shuffling() const { return shuffleRunning_; }

    std::string_view typeName() const override { return "ShopItemManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onStart() override;
    void onFrame() override;

private:
    // The shuffle of a paid press; charged is what the press took, refunded when nothing could
    // be drawn for the panel it started on.
    Routine RandomCheckDelayTimer(int panel, int32_t chargedCoins, int32_t priceRaise);
    // One draw on the panel on show; false when that panel has no item it may pick.
    bool RandomCheckDelay();
    Routine ResetBuyButtonDelay();
    // Unlocks the start panel's candidate; with no locked candidate the press is undone.
    void finishShuffle(int panel, int32_t chargedCoins, int32_t priceRaise);
    void buttonIconCheck(int panel);
    void buttonClickIconChange(int panel);
    void setUnlocks(int panel);
    void setButtonSprite(int panel, int index, const std::string& sprite);
    bool panelHasLockedItem(int panel);
    int32_t& maxRandomChecks(int panel) { return panel == 1 ? maxRandomChecksP1 : maxRandomChecksP2; }
    int32_t& candidate(int panel) { return panel == 1 ? currentP1ButtonIndex : currentP2ButtonIndex; }
    std::vector<Ref<Button>>& buttons(int panel) { return panel == 1 ? buttonsPanel1 : buttonsPanel2; }
    const std::vector<std::string>& unlocked(int panel) const { return panel == 1 ? unlockedP1 : unlockedP2; }
    const std::vector<std::string>& unlockedClicked(int panel) const {
        return panel == 1 ? unlockedClickedP1 : unlockedClickedP2;
    }
    void playSfx(const std::string& clip);

    bool shuffleRunning_ = false;
};

}  // namespace tq
