/*
 * Builds the ball cells at start-up and handles the two ways to change the player's ball: a click
 * on an owned cell and the random purchase. Ownership, selection, price and balance live in the
 * preferences; the cells mirror them, and a cell's object name carries its ball number. A purchase
 * runs from purchaseItemCallBack through the coinUpdater routine to itemPurchase, which checks
 * again, charges, stores the unlock and raises the price. Cells are marked through their index in
 * allBallItem, so loadPanel has to run before a mark can show.
 */
#include "shop/ShopPanelUpgrade.h"

#include <charconv>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/CoinManager.h"

namespace tq {

// Takes only a whole, non-negative number: from_chars skips no spaces, and text left over, an
// overflow or a minus sign gives -1. So "12" gives 12, while "12a", "-3" and an empty name give
// -1.
int32_t ballNumberOfName(const std::string& name) {
    int32_t n = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc{} || end != name.data() + name.size() || n < 0) return -1;
    return n;
}

// A basePrice filled in here is the default initializePanelInfo uses while no price is stored. The
// selected ball is no field, since it comes from the preferences.
void ShopPanelUpgrade::fields(FieldReader& f) {
    f.field("ItemPreview", ItemPreview);
    f.field("coinLabel", coinLabel);
    f.field("menuBallPrice", menuBallPrice);
    f.field("UIManager", UIManager);
    f.field("ballButton", ballButton);
    f.field("PanelHolder", PanelHolder);
    f.field("OnlyPanel", OnlyPanel);
    f.field("ScrollSnap", ScrollSnap);
    f.field("RandomButton", RandomButton);
    f.field("unlockRandom", unlockRandom);
    f.field("shuffleDragon", shuffleDragon);
    f.field("basePrice", basePrice);
}

// Returns false for an operation it does not know and ignores the float. Clicks on ball cells do
// not come this way: loadBalls attaches their handler directly.
bool ShopPanelUpgrade::callAction(std::string_view op, float) {
    if (op == "purchaseItemCallBack") purchaseItemCallBack();
    else if (op == "loadRandomRewardPanel") loadRandomRewardPanel();
    else return false;
    return true;
}

void ShopPanelUpgrade::onCreate() {
    if (!Instance) Instance = this;
}

// The balance may have changed while the shop was disabled, so the label is read afresh on each
// enable.
void ShopPanelUpgrade::onEnable() { updateCoin(); }

void ShopPanelUpgrade::onStart() { initializePanelInfo(); }

void ShopPanelUpgrade::onFrame() { CheckCurrentPanel(); }

PagedScrollView* ShopPanelUpgrade::scrollView() const {
    return ScrollSnap ? ScrollSnap->getComponent<PagedScrollView>() : nullptr;
}

void ShopPanelUpgrade::playSfx(const std::string& clip) {
    if (SoundManager* s = SoundManager::Instance.get()) s->PlaySFX(clip);
}

// The order matters: setCharacter marks the selected cell, so it must follow loadPanel, which
// creates the cells.
void ShopPanelUpgrade::initializePanelInfo() {
    Preferences& prefs = engine().prefs();
    selectedBallNo = prefs.getInt(selectedBallNoKey, 0);
    loadPanel();
    basePrice = prefs.getInt(basePriceKey, basePrice);
    // Zero means no usable price yet. The start price is written back because getPurchasePrice
    // reads the store, not this field.
    if (basePrice == 0) {
        basePrice = kStartPrice;
        prefs.setInt(basePriceKey, basePrice);
    }
    checkPurchaseButtonHighlight();
    updateCoin();
    setCharacter();
}

void ShopPanelUpgrade::loadPanel() {
    // With a template or the holder unset no cell is made; allBallItem stays empty, and cellChild
    // then returns null for every ball.
    if (!OnlyPanel || !ballButton || !PanelHolder) {
        engine().log().error("ShopPanelUpgrade " + object().path() + ": needs OnlyPanel, ballButton and PanelHolder");
        return;
    }
    for (int32_t a = 0; a < totalCellNo; ++a) {
        SceneObject* page = scene().instantiate(*OnlyPanel, PanelHolder.get());
        if (!page) continue;
        page->setActive(true);
        page->setName(std::to_string(a));
        // Must come before getPanelPosition, which works from this width.
        if (const Rect* r = page->getComponent<Rect>()) pageWidth_ = r->sizeDelta.x;
        const Vec2 p = getPanelPosition(a);
        page->setLocalPosition({p.x, p.y, 0});
        loadBalls(*page, a);
    }
    // Done once, after the loop, so that the view is set up again with the new pages in place.
    if (PagedScrollView* view = scrollView()) view->reinitialize();
}

// Puts the two pages half a width either side of zero: with a width of 600, page 0 is at x = -300
// and page 1 at x = 300.
Vec2 ShopPanelUpgrade::getPanelPosition(int32_t index) const {
    return {pageWidth_ * static_cast<float>(index) - 0.5f * pageWidth_, 0.0f};
}

Vec2 ShopPanelUpgrade::getItemPosition(int32_t index) const {
    // The cell's height serves both axes.
    const float h = cellHeight_;
    // Column and row run from -1 to 1 around the page's centre, with gaps of 20 across and 15
    // down. For a height of 100, index 0 lands at (-120, 115), index 4 at (0, 0) and index 5 at
    // (120, 0).
    return {(h + 20.0f) * static_cast<float>(index % 3 - 1), (h + 15.0f) * static_cast<float>(1 - index / 3)};
}

void ShopPanelUpgrade::loadBalls(SceneObject& page, int32_t pageNo) {
    Ref<ShopPanelUpgrade> self(this);
    for (int32_t j = 0; j < perCellBallNo; ++j) {
        const int32_t n = j + pageNo * perCellBallNo;
        SceneObject* cell = scene().instantiate(*ballButton, &page);
        if (!cell) continue;
        cell->setActive(true);
        cell->setName(std::to_string(n));
        // Must come before the setChildActive calls below, which find the cell through this list.
        allBallItem.push_back(cell);
        if (const Rect* r = cell->getComponent<Rect>()) cellHeight_ = r->sizeDelta.y;
        const Vec2 p = getItemPosition(j);
        cell->setLocalPosition({p.x, p.y, 0});
        if (SceneObject* img = cell->find("ballImage"))
            if (Image* im = img->getComponent<Image>()) im->setSprite(std::string("ShopItems/") + shopItemName + std::to_string(n));
        // An owned ball shows its picture, a locked one its cover; despite its name, "imgUnlocked"
        // is the child shown while the ball is locked.
        if (owned(n)) setChildActive(n, "ballImage", true);
        else setChildActive(n, "imgUnlocked", true);
        if (Button* b = cell->getComponent<Button>()) {
            Ref<Button> button(b);
            // The handler keeps Refs and tests both before use, so it does nothing once either is
            // empty.
            b->addClickHandler([self, button] {
                if (self && button) self->ButtonBallCallBack(*button);
            });
        }
    }
}

// Ball 10 gives 10 / 9 + 1 = 2 and 10 % 9 + 1 = 2, so "p2item2unlocked". These are stored keys: a
// change to the format or to perCellBallNo would detach players' saved unlocks.
std::string ShopPanelUpgrade::getKeyName(int32_t no) const {
    return "p" + std::to_string(no / perCellBallNo + 1) + "item" + std::to_string(no % perCellBallNo + 1) + "unlocked";
}

bool ShopPanelUpgrade::owned(int32_t ballNo) { return engine().prefs().getInt(getKeyName(ballNo)) == 1; }

// Gives null for a number out of range, an empty entry or an absent child, so setChildActive can
// be called with any ball number.
SceneObject* ShopPanelUpgrade::cellChild(int32_t ballNo, const char* child) const {
    if (ballNo < 0 || ballNo >= static_cast<int32_t>(allBallItem.size()) || !allBallItem[ballNo]) return nullptr;
    return allBallItem[ballNo]->find(child);
}

void ShopPanelUpgrade::setChildActive(int32_t ballNo, const char* child, bool on) const {
    if (SceneObject* o = cellChild(ballNo, child)) o->setActive(on);
}

// Reads the store each time, as the price is shared, and refreshes the basePrice member on the
// way.
int32_t ShopPanelUpgrade::getPurchasePrice() {
    basePrice = engine().prefs().getInt(basePriceKey);
    return basePrice;
}

void ShopPanelUpgrade::setPurchasePrice() {
    Preferences& prefs = engine().prefs();
    // The sum is made in 64 bits and then capped, so a price near INT32_MAX stops there instead of
    // overflowing.
    const int64_t raised = int64_t{prefs.getInt(basePriceKey)} + priceIncreaseModifier;
    basePrice = static_cast<int32_t>(std::min<int64_t>(raised, INT32_MAX));
    prefs.setInt(basePriceKey, basePrice);
    if (menuBallPrice) menuBallPrice->setText(std::to_string(basePrice));
    // The item shop shows the same price.
    if (UIManager) UIManager->UpdateItemPriceCounter(basePrice);
}

// Page 0 gives [0, 9) and page 1 gives [9, 18); the last page ends at totalBallNo rather than at a
// full page.
void ShopPanelUpgrade::pageRange(int32_t& first, int32_t& last) const {
    const int32_t s = selectedIndex;
    first = s * perCellBallNo;
    last = s == totalCellNo - 1 ? totalBallNo : first + perCellBallNo;
}

void ShopPanelUpgrade::checkPurchaseButtonHighlight() {
    const int32_t price = getPurchasePrice();
    if (menuBallPrice) menuBallPrice->setText(std::to_string(price));
    const int32_t balance = engine().prefs().getInt(keys::kTotalCoinsCount, 0);
    bool canBuy = false;
    // Green needs both an affordable price and a locked ball on this page. With 30 coins and a
    // price of 40 the search is skipped and red shows.
    if (balance >= price) {
        int32_t first = 0, last = 0;
        pageRange(first, last);
        for (const Ref<SceneObject>& cell : allBallItem) {
            const int32_t n = cell ? ballNumberOfName(cell->name()) : -1;
            if (n >= first && n < last && !owned(n)) canBuy = true;
        }
    }
    if (!RandomButton) return;
    if (SceneObject* green = RandomButton->find("ImageGreen")) green->setActive(canBuy);
    if (SceneObject* red = RandomButton->find("ImageRed")) red->setActive(!canBuy);
}

// Polled every frame, so the search over the cells and the preference reads behind it run only
// when the page has changed.
void ShopPanelUpgrade::CheckCurrentPanel() {
    PagedScrollView* view = scrollView();
    if (!view) return;
    const int page = view->currentPage();
    if (page == selectedIndex) return;
    selectedIndex = page;
    checkPurchaseButtonHighlight();
}

void ShopPanelUpgrade::purchaseItemCallBack() {
    // A press during a shuffle is dropped, so two shuffles cannot run towards two purchases.
    if (isRandomLocked) return;
    if (SoundManager* s = SoundManager::Instance.get()) playSfx(s->tapReward);
    const int32_t balance = engine().prefs().getInt(keys::kTotalCoinsCount, 0);
    int32_t first = 0, last = 0;
    pageRange(first, last);
    tempAllBallItem.clear();
    for (int32_t n = first; n < last && n < static_cast<int32_t>(allBallItem.size()); ++n)
        if (allBallItem[n] && !owned(ballNumberOfName(allBallItem[n]->name()))) tempAllBallItem.push_back(allBallItem[n]);
    if (tempAllBallItem.empty() || balance < getPurchasePrice()) return;
    // Two steps for each locked ball: 4 locked balls make 8 steps, about 1.2 s at 0.15 s each.
    randomCountUnlocktoOpen = 2 * static_cast<int32_t>(tempAllBallItem.size());
    startRoutine(coinUpdater());
}

// Picks a random candidate at each step and remembers its number; nothing is paid until the last
// step is over. It works on its own copy of the candidates, so the list in the member may change
// during the waits.
Routine ShopPanelUpgrade::coinUpdater() {
    isRandomLocked = true;
    int32_t i = 0;
    lastGlowedBall_ = -1;
    const std::vector<Ref<SceneObject>> candidates = tempAllBallItem;
    while (i < randomCountUnlocktoOpen) {
        playSfx(shuffleDragon);
        co_await waitSeconds(kShuffleStepSec);
        const int r = engine().random().range(0, static_cast<int>(candidates.size()));
        if (SceneObject* cell = candidates[static_cast<size_t>(r)].get()) {
            lastGlowedBall_ = ballNumberOfName(cell->name());
            if (SceneObject* glow = cell->find("imgGlow")) {
                glow->setActive(true);
                Ref<SceneObject> g(glow);
                // The glow lasts 0.1 s and a step 0.15 s, so it is off before the next pick and
                // the same ball drawn twice flashes twice.
                engine().tweens().sequence().appendInterval(kGlowSec).onComplete([g] {
                    if (g) g->setActive(false);
                }).linkTo(*this);
            }
        }
        ++i;
    }
    isRandomLocked = false;
    // The ball that glowed last is the one bought: the player saw it.
    if (lastGlowedBall_ < 0) co_return;
    engine().log().info("purchase Item is -> " + std::to_string(lastGlowedBall_));
    itemPurchase(lastGlowedBall_);
}

// Ownership, price and balance are read again here because coins may have been spent since the
// button was pressed. If a check fails, nothing is changed.
void ShopPanelUpgrade::itemPurchase(int32_t tag) {
    Preferences& prefs = engine().prefs();
    if (prefs.getInt(getKeyName(tag)) != 0) return;
    const int32_t price = getPurchasePrice();
    const int32_t balance = prefs.getInt(keys::kTotalCoinsCount, 0);
    if (balance < price) return;
    // Must run before selectedBallNo changes, since it clears the mark of the ball that number
    // names.
    unhighLightSelectedButton();
    selectedBallNo = tag;
    const int32_t newBalance = balance - price;
    // With a CoinManager the new balance goes through it; otherwise the counters and the stored
    // balance are updated here.
    if (CoinManager* coins = CoinManager::Instance.get()) {
        coins->SetBalance(newBalance);
    } else {
        if (UIManager) {
            UIManager->UpdateCoinCounter(newBalance);
            UIManager->UpdateCoinCounterShop(newBalance);
        }
        prefs.setInt(keys::kTotalCoinsCount, newBalance);
    }
    unlockAniamtion(tag);
    prefs.setInt(getKeyName(tag), 1);
    setCharacter();
    setPurchasePrice();
    updateCoin();
}

void ShopPanelUpgrade::unlockAniamtion(int32_t tag) {
    playSfx(unlockRandom);
    setChildActive(tag, "imgUnlocked", false);
    SceneObject* img = cellChild(tag, "ballImage");
    if (!img) return;
    img->setActive(true);
    img->setLocalScale({0.5f, 0.5f, 0.5f});
    // The picture grows from half size in 0.4 s while it hops up 20 and back to p in two moves of
    // 0.2 s, so both end together.
    const Vec3 p = img->position();
    TweenManager& tweens = engine().tweens();
    tweens.scaleTo(img, 1.0f, 0.4f).linkTo(*this);
    tweens.sequence()
        .append(tweens.moveTo(img, p + Vec3{0, 20, 0}, 0.2f))
        .append(tweens.moveTo(img, p, 0.2f))
        .setEase(Ease::Linear)
        .linkTo(*this);
}

// Shared by start-up, purchase and click: previews, marks and stores whatever selectedBallNo
// holds. Ball 0, the default selection, is unlocked here for free.
void ShopPanelUpgrade::setCharacter() {
    if (selectedBallNo == 0) giveFreeFirstBall();
    if (ItemPreview)
        if (Image* im = ItemPreview->getComponent<Image>())
            im->setSprite(std::string("ShopItems/") + shopItemName + std::to_string(selectedBallNo));
    highLightSelectedButton();
    engine().prefs().setInt(selectedBallNoKey, selectedBallNo);
}

void ShopPanelUpgrade::giveFreeFirstBall() {
    if (engine().prefs().getInt(getKeyName(0)) == 0) engine().prefs().setInt(getKeyName(0), 1);
}

void ShopPanelUpgrade::highLightSelectedButton() {
    setChildActive(selectedBallNo, "imgUnlocked", false);
    setChildActive(selectedBallNo, "imgSelected", true);
    setChildActive(selectedBallNo, "ballImage", true);
}

// Leaves the picture on and the cover off, because the ball losing its mark is still owned.
void ShopPanelUpgrade::unhighLightSelectedButton() {
    setChildActive(selectedBallNo, "imgUnlocked", false);
    setChildActive(selectedBallNo, "imgSelected", false);
    setChildActive(selectedBallNo, "ballImage", true);
}

void ShopPanelUpgrade::updateCoin() {
    if (coinLabel) coinLabel->setText(std::to_string(engine().prefs().getInt(keys::kTotalCoinsCount, 0)));
}

void ShopPanelUpgrade::ButtonBallCallBack(Button& button) {
    const int32_t n = ballNumberOfName(button.object().name());
    // A locked ball or a cell without a valid number leaves the selection as it was.
    if (n < 0 || n >= totalBallNo || engine().prefs().getInt(getKeyName(n)) == 0) return;
    unhighLightSelectedButton();
    selectedBallNo = n;
    setCharacter();
}

void ShopPanelUpgrade::loadRandomRewardPanel() {
    if (SoundManager* s = SoundManager::Instance.get()) playSfx(s->tapReward);
    // The tq:: is needed: inside this class plain UIManager names the member, not the type.
    if (tq::UIManager* ui = tq::UIManager::Instance.get()) ui->loadRewardPanel();
}

}  // namespace tq
