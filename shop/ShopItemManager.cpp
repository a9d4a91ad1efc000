/*
 * Runs the item shop: restores its state from the preferences, keeps the button icons in step with
 * it and sells random unlocks. A press on the buy button takes the coins, raises the price and
 * starts a shuffle routine, whose timed draws move a candidate index about the panel. When the
 * draws end, finishShuffle either unlocks the candidate and makes it the chosen item, or gives
 * back the coins and the price rise. Unlocked flags and counts live both in fields and in the
 * preferences, so every change has to write both. The preview, the material selector and the coin
 * manager are reached through their live instances and skipped when absent.
 */
#include "shop/ShopItemManager.h"

#include <algorithm>
#include <limits>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/SceneObject.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "shop/ItemPreviewManager.h"
#include "shop/MaterialSelector.h"
#include "shop/ShopPanelUpgrade.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/CoinManager.h"

namespace tq {

namespace {

const char* unlockCountKey(int panel) {
    return panel == 1 ? ShopItemManager::unlockCountP1Key : ShopItemManager::unlockCountP2Key;
}
const char* maxRandomChecksKey(int panel) {
    return panel == 1 ? ShopItemManager::maxRandomChecksP1Key : ShopItemManager::maxRandomChecksP2Key;
}
// The chosen-item key of a panel, as the material selector holds it.
std::string chosenIndexKey(int panel) {
    if (MaterialSelector* m = MaterialSelector::instance.get()) return panel == 1 ? m->p1IndexKey : m->p2IndexKey;
    return panel == 1 ? keys::kCurrentI1Index : keys::kCurrentI2Index;
}
// currentPanel 0 or 1 as panel 1 or 2; 0 for anything else.
int panelOf(int32_t currentPanel) { return currentPanel == 0 ? 1 : currentPanel == 1 ? 2 : 0; }

// Adds in 64 bits and clamps, since signed 32-bit overflow is undefined: 2147483640 + 10 gives
// 2147483647.
int32_t addSaturated(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

void ShopItemManager::fields(FieldReader& f) {
    f.field("UIManager", UIManager);
    f.field("frameInterval", frameInterval);
    f.field("randomButton", randomButton);
    f.field("ScrollSnap", ScrollSnap);
    f.field("buttonsPanel1", buttonsPanel1);
    f.field("buttonsPanel2", buttonsPanel2);
    f.field("maxRandomChecksP1", maxRandomChecksP1);
    f.field("maxRandomChecksP2", maxRandomChecksP2);
    f.field("boughtallitemspanel1", boughtallitemspanel1);
    f.field("boughtallitemspanel2", boughtallitemspanel2);
    f.field("randomDelay", randomDelay);
    f.field("currentP1ButtonIndex", currentP1ButtonIndex);
    f.field("currentP2ButtonIndex", currentP2ButtonIndex);
    f.field("locked", locked);
    f.field("unlockedP1", unlockedP1);
    f.field("unlockedP2", unlockedP2);
    f.field("unlockedClickedP1", unlockedClickedP1);
    f.field("unlockedClickedP2", unlockedClickedP2);
    f.field("enoughGemButton", enoughGemButton);
    f.field("notEnoughGemButton", notEnoughGemButton);
    f.field("basePrice", basePrice);
}

bool ShopItemManager::callAction(std::string_view op, float) {
    if (op == "RandomBuyButton") RandomBuyButton();
    else if (op == "LockAllItemsButton") LockAllItemsButton();
    else if (op == "loadRandomRewardPanel") loadRandomRewardPanel();
    else return false;
    return true;
}

void ShopItemManager::onCreate() {
    if (!instance) instance = this;
    Preferences& prefs = engine().prefs();
    // A stored 0 counts as not set yet and gets the start length, unless the panel is already
    // marked as bought out.
    if (prefs.getInt(maxRandomChecksP1Key) == 0 && !boughtallitemspanel1) {
        maxRandomChecksP1 = kMaxRandomChecksP1Start;
        prefs.setInt(maxRandomChecksP1Key, maxRandomChecksP1);
    }
    if (prefs.getInt(maxRandomChecksP2Key) == 0 && !boughtallitemspanel2) {
        maxRandomChecksP2 = kMaxRandomChecksP2Start;
        prefs.setInt(maxRandomChecksP2Key, maxRandomChecksP2);
    }
    // The configured price serves as the fallback when none is stored; a result of 0 is replaced
    // by the start price.
    basePrice = prefs.getInt(basePriceKey, basePrice);
    if (basePrice == 0) {
        basePrice = kStartPrice;
        prefs.setInt(basePriceKey, basePrice);
    }
    if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);
}

void ShopItemManager::onStart() {
    InitialButtonIconCheckP1();
    InitialButtonIconCheckP2();
    // Must come after the icon checks, which may have given item 1 the locked icon, and before the
    // flags are loaded below, so that P1B[0] reads back as 1.
    InitiallyFirstItemUnlocked();
    Preferences& prefs = engine().prefs();
    currentPanel = prefs.getInt(currentPanelKey);
    unlockCountP1 = prefs.getInt(unlockCountP1Key);
    unlockCountP2 = prefs.getInt(unlockCountP2Key);
    maxRandomChecksP1 = prefs.getInt(maxRandomChecksP1Key);
    maxRandomChecksP2 = prefs.getInt(maxRandomChecksP2Key);
    for (int i = 0; i < kItemsPerPanel; ++i) {
        P1B[i] = prefs.getInt(itemKey(1, i));
        P2B[i] = prefs.getInt(itemKey(2, i));
    }
    if (CoinManager::Instance) CoinManager::Instance->CurrentCoinsCount = prefs.getInt(keys::kCurrentCoinsCount);
    randomizingInProgress = false;
    basePrice = prefs.getInt(basePriceKey);
    if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);

    if (PagedScrollView* view = ScrollSnap ? ScrollSnap->getComponent<PagedScrollView>() : nullptr)
        if (!view->initialized()) view->reinitialize();

    // Every item button tells the material selector which item it is.
    for (int panel = 1; panel <= 2; ++panel)
        for (const Ref<Button>& b : buttons(panel)) {
            if (!b) continue;
            // The handler keeps its own Ref to the button and tests it, and looks the selector up
            // at click time, so neither has to exist when the handler is added or called.
            Ref<Button> button = b;
            b->addClickHandler([button] {
                if (MaterialSelector* m = MaterialSelector::instance.get(); m && button) m->OnClicked(*button);
            });
        }
}

void ShopItemManager::onFrame() {
    Preferences& prefs = engine().prefs();
    UiInput* ui = UiInput::of(engine());
    // The shuffle highlights by selecting; this ends a highlight within frameInterval frames.
    const uint64_t interval = static_cast<uint64_t>(std::max(1, frameInterval));
    if (ui && engine().clock().frameCount % interval == 0 && ui->hasSelection()) ui->clearSelection();

    const int page = ui ? ui->sharedPageIndex() : 0;
    // Any other page index leaves the current panel as it was. Without a UiInput the page counts
    // as 0, which is panel 1.
    if (page == 0 || page == 1) {
        currentPanel = page;
        prefs.setInt(currentPanelKey, currentPanel);
    }

    // These flags are only ever raised here; lowering them is left to LockAllItemsButton.
    if (prefs.getInt(unlockCountP1Key) == kItemsPerPanel) boughtallitemspanel1 = true;
    if (prefs.getInt(unlockCountP2Key) == kItemsPerPanel) boughtallitemspanel2 = true;
    if (boughtallitemspanel1 && boughtallitemspanel2) boughtAllItems = true;

    if (currentPanel == 0) ButtonClickIconChangeP1();
    else if (currentPanel == 1) ButtonClickIconChangeP2();

    if (randomButton && prefs.getInt(keys::kTotalCoinsCount) >= prefs.getInt(basePriceKey))
        if (Image* im = randomButton->object().getComponent<Image>()) im->setSprite(enoughGemButton);
}

// An index without a button, an empty Ref or a button without an image is passed over, so callers
// may loop over all nine items without checking the list.
void ShopItemManager::setButtonSprite(int panel, int index, const std::string& sprite) {
    auto& list = buttons(panel);
    if (index < 0 || index >= static_cast<int>(list.size()) || !list[index]) return;
    if (Image* im = list[index]->object().getComponent<Image>()) im->setSprite(sprite);
}

void ShopItemManager::buttonIconCheck(int panel) {
    const auto& pictures = unlocked(panel);
    for (int i = 0; i < kItemsPerPanel; ++i) {
        const bool isUnlocked = engine().prefs().getInt(itemKey(panel, i)) == 1;
        // An unlocked item with no picture in the list keeps the sprite it has, rather than
        // falling through to the locked one.
        if (isUnlocked && i < static_cast<int>(pictures.size())) setButtonSprite(panel, i, pictures[i]);
        else if (!isUnlocked) setButtonSprite(panel, i, locked);
    }
}

void ShopItemManager::InitialButtonIconCheckP1() { buttonIconCheck(1); }
void ShopItemManager::InitialButtonIconCheckP2() { buttonIconCheck(2); }

void ShopItemManager::InitiallyFirstItemUnlocked() {
    if (!unlockedP1.empty()) setButtonSprite(1, 0, unlockedP1[0]);
    P1B[0] = 1;
    engine().prefs().setInt(itemKey(1, 0), 1);
}

// Runs every frame for the panel on show. The chosen item gets its clicked picture at once, while
// the other unlocked items go back to their plain picture only when no shuffle is in progress.
void ShopItemManager::buttonClickIconChange(int panel) {
    const std::string key = chosenIndexKey(panel);
    const auto& plain = unlocked(panel);
    const auto& chosen = unlockedClicked(panel);
    for (int i = 0; i < kItemsPerPanel; ++i) {
        if (flag(panel, i) != 1) continue;  // locked icons come only from start-up and the reset
        const int32_t c = engine().prefs().getInt(key);
        if (c == i) {
            if (i < static_cast<int>(chosen.size())) setButtonSprite(panel, i, chosen[i]);
        } else if (!randomizingInProgress) {
            if (i < static_cast<int>(plain.size())) setButtonSprite(panel, i, plain[i]);
        }
    }
}

void ShopItemManager::ButtonClickIconChangeP1() { buttonClickIconChange(1); }
void ShopItemManager::ButtonClickIconChangeP2() { buttonClickIconChange(2); }

// Raises the count without looking whether the item was unlocked before, so the caller has to make
// sure it was locked, as finishShuffle does. A second call for the same item would count it twice.
void ShopItemManager::setUnlocks(int panel) {
    const int32_t i = candidate(panel);
    if (i < 0 || i >= kItemsPerPanel) return;
    flag(panel, i) = 1;
    engine().prefs().setInt(itemKey(panel, i), 1);
    int32_t& count = panel == 1 ? unlockCountP1 : unlockCountP2;
    ++count;
    engine().prefs().setInt(unlockCountKey(panel), count);
}

void ShopItemManager::SetUnlocksPanel1() { setUnlocks(1); }
void ShopItemManager::SetUnlocksPanel2() { setUnlocks(2); }

void ShopItemManager::LockAllItemsButton() {
    Preferences& prefs = engine().prefs();
    for (int panel = 1; panel <= 2; ++panel)
        for (int i = panel == 1 ? 1 : 0; i < kItemsPerPanel; ++i) {
            setButtonSprite(panel, i, locked);
            flag(panel, i) = 0;
            prefs.setInt(itemKey(panel, i), 0);
        }
    if (MaterialSelector* m = MaterialSelector::instance.get()) {
        m->p1Index = 0;
        prefs.setInt(m->p1IndexKey, 0);
        m->p2Index = 0;
        prefs.setInt(m->p2IndexKey, 0);
    }
    // The counts match the loop above: one item left on panel 1, none on panel 2. A panel is
    // complete when its count reaches 9.
    unlockCountP1 = 1;
    prefs.setInt(unlockCountP1Key, unlockCountP1);
    unlockCountP2 = 0;
    prefs.setInt(unlockCountP2Key, unlockCountP2);
    maxRandomChecksP1 = kMaxRandomChecksP1Start;
    maxRandomChecksP2 = kMaxRandomChecksP2Start;
    prefs.setInt(maxRandomChecksP1Key, maxRandomChecksP1);
    prefs.setInt(maxRandomChecksP2Key, maxRandomChecksP2);
    basePrice = kStartPrice;
    if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);
    prefs.setInt(basePriceKey, basePrice);
    // Has to be cleared here, since onFrame does not do it and RandomBuyButton refuses presses
    // while both panels are marked as bought out.
    boughtallitemspanel1 = boughtallitemspanel2 = boughtAllItems = false;
}

void ShopItemManager::loadRandomRewardPanel() {
    // The tq:: is needed because inside this class the plain name UIManager means the member
    // field, not the type.
    if (tq::UIManager* ui = tq::UIManager::Instance.get()) ui->loadRewardPanel();
}

void ShopItemManager::playSfx(const std::string& clip) {
    if (SoundManager* s = SoundManager::Instance.get()) s->PlaySFX(clip);
}

// Goes by the flags in memory, not by the stored unlock count.
bool ShopItemManager::panelHasLockedItem(int panel) {
    for (int i = 0; i < kItemsPerPanel; ++i)
        if (flag(panel, i) != 1) return true;
    return false;
}

void ShopItemManager::RandomBuyButton() {
    if (SoundManager* s = SoundManager::Instance.get()) playSfx(s->tapReward);
    Preferences& prefs = engine().prefs();
    const int32_t balance = prefs.getInt(keys::kTotalCoinsCount);
    const int32_t price = prefs.getInt(basePriceKey);
    const int panel = panelOf(currentPanel);
    // A panel with nothing left to draw would never end its shuffle: such a press is refused.
    const bool accepted = !boughtAllItems && !(boughtallitemspanel1 && boughtallitemspanel2) &&
                          !randomizingInProgress && !shuffleRunning_ && balance >= price && panel != 0 &&
                          panelHasLockedItem(panel);
    if (!accepted) {
        // Only a lack of coins shows the other face; a press refused for another reason ends here
        // with no change but the tap sound.
        if (balance < price) {
            if (randomButton)
                if (Image* im = randomButton->object().getComponent<Image>()) im->setSprite(notEnoughGemButton);
            startRoutine(ResetBuyButtonDelay());
        }
        return;
    }

    if (randomButton) randomButton->setInteractable(false);
    int32_t newBalance = balance;
    // What this press really took and added; both travel with the shuffle so that finishShuffle
    // can undo exactly that.
    int32_t charged = 0, raise = 0;
    const bool panelComplete = panel == 1 ? boughtallitemspanel1 : boughtallitemspanel2;
    // With the panel's bought-out flag set, an accepted press is free: the balance is written back
    // unchanged and charged stays 0, which also switches off the refund.
    if (!panelComplete) {
        newBalance = balance - price;
        charged = price;
        // From the stored price, so a rise made by the ball shop in this run is kept.
        basePrice = addSaturated(price, priceIncreaseModifier);
        // Taken as a difference, not as the fixed modifier, because the addition may have been
        // clamped. From 10 the price goes to 20 and the rise is 10; near the top of the range it
        // is smaller.
        raise = basePrice - price;
    }
    // Without a coin manager this method has to update both coin counters and store the balance
    // itself.
    if (CoinManager* coins = CoinManager::Instance.get()) {
        coins->SetBalance(newBalance);
    } else {
        if (UIManager) {
            UIManager->UpdateCoinCounter(newBalance);
            UIManager->UpdateCoinCounterShop(newBalance);
        }
        prefs.setInt(keys::kTotalCoinsCount, newBalance);
    }
    if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);
    prefs.setInt(basePriceKey, basePrice);
    if (ShopPanelUpgrade* balls = ShopPanelUpgrade::Instance.get()) balls->checkPurchaseButtonHighlight();

    // Set before the routine starts, because the routine runs up to its first wait inside
    // startRoutine. If no draw succeeds, finishShuffle has already cleared the flag by the time
    // that call returns; setting it afterwards would block every later press.
    shuffleRunning_ = true;
    startRoutine(RandomCheckDelayTimer(panel, charged, raise));
    // After the shuffle's first draw, which has already run.
    maxRandomChecks(panel) -= 2;
    // Each press shortens the shuffle by two. From 16 the first draw sees 16 and later ones 14, so
    // 14 draws are made. At 2 the first draw still passes and the next check meets 0, leaving one
    // draw; lowering the value before the start would leave none. Eight presses bring panel 1 from
    // 16 to 0, and nine bring panel 2 from 18 to 0.
    prefs.setInt(maxRandomChecksKey(panel), maxRandomChecks(panel));
}

// The panel is fixed at the press, but each draw works on the panel on show. If the page is turned
// during the shuffle, draws move the other panel's candidate, and the end still uses the last
// candidate of the starting panel.
Routine ShopItemManager::RandomCheckDelayTimer(int panel, int32_t chargedCoins, int32_t priceRaise) {
    int32_t i = 0;
    bool drew = false;
    if (i < maxRandomChecks(panel)) {
        drew = RandomCheckDelay();
        if (drew) co_await waitSeconds(randomDelay);
    }
    while (drew) {
        randomizingInProgress = true;
        ++i;
        // The limit is read again on each pass, so the cut made by RandomBuyButton after the first
        // draw already applies to this shuffle.
        if (i >= maxRandomChecks(panel)) break;
        if (!RandomCheckDelay()) break;
        co_await waitSeconds(randomDelay);
    }
    // Reached from every way out, including a first draw that failed, since this call is what
    // turns the button back on.
    finishShuffle(panel, chargedCoins, priceRaise);
}

// Picks a new candidate, highlights its button and plays the shuffle sound. Nothing is unlocked
// here, so the same item may come up several times in one shuffle.
bool ShopItemManager::RandomCheckDelay() {
    const int panel = panelOf(currentPanel);
    if (panel == 0) return false;
    randomizingInProgress = true;
    const int32_t count = engine().prefs().getInt(unlockCountKey(panel));
    if (count == kItemsPerPanel) {
        (panel == 1 ? boughtallitemspanel1 : boughtallitemspanel2) = true;
        return false;
    }
    if (!panelHasLockedItem(panel)) return false;
    bool lockedAbove0 = false;
    for (int k = 1; k < kItemsPerPanel; ++k) lockedAbove0 = lockedAbove0 || flag(panel, k) != 1;
    // A reference to the panel's stored candidate: each assignment below, even a rejected redraw,
    // writes the field that finishShuffle reads.
    int32_t& k = candidate(panel);
    if (count == kItemsPerPanel - 1 || !lockedAbove0) {
        // One item left (or only item 1, which the random draw never gives): take the highest locked.
        for (int j = kItemsPerPanel - 1; j >= 0; --j)
            if (flag(panel, j) != 1) {
                k = j;
                break;
            }
    } else {
        // The upper end of the range is exclusive, so nine buttons give indexes 1 to 8. The
        // minimum of 2 keeps the range from being empty when the list is short.
        const int n = std::max(2, static_cast<int>(buttons(panel).size()));
        // Redraw until a locked one comes up; there is one among 1..8, so this ends.
        do k = engine().random().range(1, std::min(n, kItemsPerPanel)); while (flag(panel, k) == 1);
    }
    auto& list = buttons(panel);
    if (k < static_cast<int>(list.size()) && list[k])
        if (UiInput* ui = UiInput::of(engine())) ui->setSelected(&list[k]->object());
    if (SoundManager* s = SoundManager::Instance.get()) playSfx(s->shuffleSound);
    return true;
}

void ShopItemManager::finishShuffle(int panel, int32_t chargedCoins, int32_t priceRaise) {
    // State and button are restored before the outcome is known, so the early return below leaves
    // the shop ready for another press.
    randomizingInProgress = false;
    shuffleRunning_ = false;
    if (randomButton) randomButton->setInteractable(true);
    const int32_t k = candidate(panel);
    if (k < 0 || k >= kItemsPerPanel || flag(panel, k) == 1) {
        // Nothing to hand over: the press is undone rather than paid for nothing.
        Preferences& prefs = engine().prefs();
        if (chargedCoins > 0) {
            // Adds to the balance as it is now, not to the one before the press, so coins gained
            // or spent during the shuffle still count.
            const int32_t refunded = addSaturated(prefs.getInt(keys::kTotalCoinsCount), chargedCoins);
            if (CoinManager* coins = CoinManager::Instance.get()) coins->SetBalance(refunded);
            else prefs.setInt(keys::kTotalCoinsCount, refunded);
            // Takes off only this press's rise. If the price went from 10 to 20 and another
            // purchase made it 30 meanwhile, undoing gives 20.
            basePrice = prefs.getInt(basePriceKey) - priceRaise;
            prefs.setInt(basePriceKey, basePrice);
            if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);
        }
        engine().log().info("random unlock: nothing left to draw on panel " + std::to_string(panel));
        return;
    }
    const auto& chosen = unlockedClicked(panel);
    if (k < static_cast<int>(chosen.size())) setButtonSprite(panel, k, chosen[k]);
    // Field and preference are set together: the selector wears items by its field, while the
    // icons and the preview read the stored index.
    if (MaterialSelector* m = MaterialSelector::instance.get()) {
        (panel == 1 ? m->p1Index : m->p2Index) = k;
        engine().prefs().setInt(panel == 1 ? m->p1IndexKey : m->p2IndexKey, k);
    } else {
        engine().prefs().setInt(chosenIndexKey(panel), k);
    }
    if (ItemPreviewManager* p = ItemPreviewManager::instance.get())
        panel == 1 ? p->ItemTogglePreviewP1() : p->ItemTogglePreviewP2();
    if (SoundManager* s = SoundManager::Instance.get()) playSfx(s->RandomUnlock);
    // Comes last because the check above needs the flag still at 0; from here on the item counts
    // as unlocked, in memory and in the preferences.
    setUnlocks(panel);
}

// Puts the normal face back after the delay whatever the balance is, so the refusal shows only
// briefly.
Routine ShopItemManager::ResetBuyButtonDelay() {
    co_await waitSeconds(kNotEnoughFaceSec);
    if (randomButton)
        if (Image* im = randomButton->object().getComponent<Image>()) im->setSprite(enoughGemButton);
}

}  // namespace tq
