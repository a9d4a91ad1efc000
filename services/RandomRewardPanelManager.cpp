/*
 * Runs a board of closed boxes that are opened with keys and pay coins. Enabling the room rebuilds
 * the board; a tap settles the coins and the key at once, and then a chain of key flight, burst,
 * coin flight and count-up shows the result. Keys and the coin total live in the preferences, with
 * numberOfUnlockedKeys as the room's copy of the key count. canItemOpenNow holds back further taps
 * while a key is in flight, and the tweens and objects of an opening are collected so that
 * endOpenings can cut it short when the room is disabled.
 */
#include "services/RandomRewardPanelManager.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/ui/Ui.h"
#include "platform/audio/Vibration.h"
#include "services/AdManager.h"
#include "services/CoinAnimation.h"
#include "services/UiPoint.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/CoinManager.h"

namespace tq {

namespace {

// Accepts null, so optional parts of the room can be absent without a check at each call.
void show(SceneObject* o, bool on) {
    if (o) o->setActive(on);
}

// Null in gives null out, which lets lookups be nested, as in child(child(holder, place), "key").
SceneObject* child(SceneObject* o, const char* name) { return o ? o->find(name) : nullptr; }

int32_t addSaturated(int32_t a, int32_t b) {
    // Summed in 64 bits, where two 32-bit values cannot overflow, then clamped: 2147483647 + 1
    // stays 2147483647.
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

// "7" -> 7; anything else -> -1.
int parseInt(std::string_view text) {
    int v = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "7a" stops early and gives -1, and so does an empty text. A
    // minus sign does parse, so "-5" gives -5; callers therefore test for any value below zero.
    return ec == std::errc() && end == text.data() + text.size() ? v : -1;
}

}  // namespace

void RandomRewardPanelManager::fields(FieldReader& f) {
    f.field("btnItems", btnItems);
    f.field("KeyHolder", KeyHolder);
    f.field("adWatchBtn", adWatchBtn);
    f.field("unlockDragonBtn", unlockDragonBtn);
    f.field("tapToOpen", tapToOpen);
    f.field("lblReward", lblReward);
    f.field("coinCounterText", coinCounterText);
    f.field("lblNoAd", lblNoAd);
    f.field("CoinImage", CoinImage);
    f.field("CoinFly", CoinFly);
    f.field("imgKeys", imgKeys);
    f.field("tapReward", tapReward);
    f.field("unlockRandom", unlockRandom);
    f.field("UIManager", UIManager);
    f.field("coinsIndex", coinsIndex);
    f.field("foodsIndex", foodsIndex);
    f.field("bucksIndex", bucksIndex);
    f.field("noAdNoticeSec", noAdNoticeSec);
}

bool RandomRewardPanelManager::callAction(std::string_view operation, float) {
    if (operation == "crossCallBack") crossCallBack();
    else if (operation == "watchAds") watchAds();
    else return false;
    return true;
}

void RandomRewardPanelManager::onCreate() {
    // The first room created keeps the place; a later one does not replace it.
    if (!Instance) Instance = this;
}

void RandomRewardPanelManager::onEnable() { InititalizeAgain(); }

void RandomRewardPanelManager::onDisable() { endOpenings(); }

// ---------------------------------------------------------------- the key store

int32_t RandomRewardPanelManager::getUnlockedKeysAmount(Engine& engine) {
    // A missing entry reads as 0, the same as a spent one; giveTwoKeyFree tells the two apart with
    // hasKey.
    const int32_t amount = engine.prefs().getInt(keys::kPuzzleGameUnlockedKeysAmount, 0);
    engine.log().info("amount -->" + std::to_string(amount));
    return amount;
}

void RandomRewardPanelManager::setUnlockedKeysAmount(Engine& engine, int32_t _amount) {
    engine.prefs().setInt(keys::kPuzzleGameUnlockedKeysAmount, _amount);
}

void RandomRewardPanelManager::addUnlockedKeysAmount(Engine& engine, int32_t _amount) {
    const int32_t stored = getUnlockedKeysAmount(engine);
    // The store is capped at puzzleGameUnlockedKeysAmount on every addition, so keys beyond a full
    // holder are dropped. setUnlockedKeysAmount itself applies no cap.
    setUnlockedKeysAmount(engine, std::min(addSaturated(stored, _amount), puzzleGameUnlockedKeysAmount));
}

// ---------------------------------------------------------------- the board

void RandomRewardPanelManager::InititalizeAgain() {
    // The shared source keeps a headless run repeatable for its seed.
    rnd = Random(static_cast<uint64_t>(engine().random().range(0, std::numeric_limits<int>::max())));
    for (auto& row : itemsArray) row = {0, 0, 0};
    for (auto& row : collectedItemsArray) row = {-1, -1, -1};
    // The steps below depend on their order: the free keys are stored before the count is read,
    // the old boxes are destroyed before their list is cleared, and the rewards are dealt before
    // the boxes and key controls are drawn from them.
    giveTwoKeyFree();
    removePreviousItem();
    itemBtn.clear();
    show(unlockDragonBtn.get(), false);
    int best = 0;
    // The label advertises the largest amount in the reward table, or 0 if no amount is above
    // zero.
    for (const auto& row : puzzleGameItemsArray)
        if (row[1] > best) best = row[1];
    if (lblReward) lblReward->setText(std::to_string(best));
    numberOfUnlockedKeys = getUnlockedKeysAmount(engine());
    canItemOpenNow = true;
    updateCoinCounter();
    loadAllData();
    loadAllItems();
    loadUnlockedKeys();
}

void RandomRewardPanelManager::giveTwoKeyFree() {
    // Tests for the entry, not for a zero amount: a player who has spent every key has an entry of
    // 0 and gets no further free keys.
    if (engine().prefs().hasKey(keys::kPuzzleGameUnlockedKeysAmount)) return;
    addUnlockedKeysAmount(engine(), kFreeKeys);
    numberOfUnlockedKeys = getUnlockedKeysAmount(engine());
}

void RandomRewardPanelManager::removePreviousItem() {
    for (auto& b : itemBtn)
        if (b) scene().destroy(b.get());
}

void RandomRewardPanelManager::loadAllData() {
    for (int i = 0; i < puzzleGameTotalItems; ++i) {
        // The third column of itemsArray is 0 while a reward is unpaid and 1 once paid. In
        // collectedItemsArray a row of -1 means that the box is still closed.
        itemsArray[i] = {puzzleGameItemsArray[i][0], puzzleGameItemsArray[i][1], 0};
        collectedItemsArray[i] = {-1, -1, -1};
    }
    suffleItem();
}

void RandomRewardPanelManager::suffleItem() {
    for (int i = 0; i < puzzleGameTotalItems; ++i) {
        const int a = rnd.range(0, puzzleGameTotalItems);
        const int b = rnd.range(0, puzzleGameTotalItems);
        // Only the amounts trade places; the first column stays with its row. Each pass swaps two
        // random rows, possibly the same one, so the set of amounts is unchanged and only their
        // payout order differs.
        std::swap(itemsArray[a][1], itemsArray[b][1]);
    }
}

Vec3 RandomRewardPanelManager::getItemPosition(int _index, float h) const {
    // Three columns centred on the room, filled from the top left. With h = 100, box 0 sits at
    // (-120, 115), box 4 at (0, 0) and box 5 at (120, 0). The height also sets the column spacing,
    // so this suits square boxes.
    return {(h + 20.0f) * static_cast<float>(_index % 3 - 1), (h + 15.0f) * static_cast<float>(1 - _index / 3), 0.0f};
}

void RandomRewardPanelManager::loadAllItems() {
    // Without a template the room stays open with no boxes, and the error is logged on each
    // rebuild.
    if (!btnItems) {
        engine().log().error("the reward room has no box template");
        return;
    }
    double delay = 0.0;
    for (int k = 0; k < puzzleGameTotalItems; ++k) {
        SceneObject* b = scene().instantiate(*btnItems, &object());
        if (!b) return;
        b->setActive(true);
        // The name is the box's index and is how a tap finds its box: OnClickedItemBtnClicked
        // parses it back. It must match the position in itemBtn, which box() uses.
        b->setName(std::to_string(k));
        const Rect* r = b->getComponent<Rect>();
        b->setLocalPosition(getItemPosition(k, r ? r->sizeDelta.y : 100.0f));
        itemBtn.emplace_back(b);
        if (auto* button = b->getComponent<Button>()) {
            // Each box's click hands the room that box's own button.
            Ref<Button> ref(button);
            button->addClickHandler([this, ref] { OnClickedItemBtnClicked(ref.get()); });
        }
        SceneObject* locked = child(b, "imgLocked");
        if (collectedItemsArray[k][2] == -1) {
            show(locked, true);
            show(child(b, "imgUnlocked"), false);
            show(child(b, "coinImage"), false);
            show(child(b, "lblAmount"), false);
            // The delay adds up from box to box, 0.08 s, 0.16 s, 0.24 s and so on, so the pulses
            // run across the board as a wave.
            delay += 0.08;
            startRoutine(scaleAniamtion(delay, Ref<SceneObject>(locked)));
        } else {
            show(locked, false);
            show(child(b, "imgUnlocked"), false);
            show(child(b, "coinImage"), true);
            SceneObject* amount = child(b, "lblAmount");
            show(amount, true);
            if (Text* t = amount ? amount->getComponent<Text>() : nullptr) t->setText(std::to_string(collectedItemsArray[k][1]));
        }
    }
}

Routine RandomRewardPanelManager::scaleAniamtion(double waitTime, Ref<SceneObject> imgUnlocked) {
    co_await waitSeconds(waitTime);
    // The image may have been destroyed during the wait, as when the board was rebuilt. Each pulse
    // cycle lasts 2.8 s: a 2 s rest, then 0.4 s down and 0.4 s up. Since the cycles are equally
    // long, the stagger between boxes lasts.
    if (!imgUnlocked) co_return;
    TweenManager& tw = engine().tweens();
    // Owned by the image: the pulse ends when the board is destroyed.
    tw.sequence()
        .appendInterval(2.0f)
        .append(tw.scaleTo(imgUnlocked, {0.9f, 0.9f, 1.0f}, 0.4f))
        .append(tw.scaleTo(imgUnlocked, {1.0f, 1.0f, 1.0f}, 0.4f))
        .setLoops(-1);
}

// Draws the key controls from the current state. The holder's slots follow the stored amount and
// the buttons follow numberOfUnlockedKeys, so callers bring both into step first.
void RandomRewardPanelManager::loadUnlockedKeys() {
    CheckKeyLeft();
    const bool noKeys = numberOfUnlockedKeys <= 0;
    show(adWatchBtn.get(), noKeys);
    show(tapToOpen.get(), !noKeys);
    show(KeyHolder.get(), !noKeys);
    // Comes last because a fully opened board overrides the choice made above: neither keys nor an
    // advertisement are offered, whatever the key count.
    if (isCollectCompleted()) {
        show(tapToOpen.get(), false);
        show(adWatchBtn.get(), false);
        show(unlockDragonBtn.get(), true);
        show(KeyHolder.get(), false);
        engine().log().info("unlockdargon btn is set visible");
    }
}

void RandomRewardPanelManager::CheckKeyLeft() {
    const int32_t n = getUnlockedKeysAmount(engine());
    for (int s = 1; s <= puzzleGameUnlockedKeysAmount; ++s) {
        // Slots are numbered from 1: with 2 keys, Keyplace1 and Keyplace2 show theirs and later
        // slots hide it. A slot missing from the scene is skipped.
        SceneObject* place = child(KeyHolder.get(), ("Keyplace" + std::to_string(s)).c_str());
        show(child(place, "key"), n >= s);
    }
}

int RandomRewardPanelManager::currentCollectableItemsIndex() const {
    // Rewards are paid in row order. Each opened box uses up one row, so a closed box means an
    // unpaid row is left and a tap does not reach the 0 below.
    for (int r = 0; r < puzzleGameTotalItems; ++r)
        if (itemsArray[r][2] == 0) return r;
    return 0;
}

bool RandomRewardPanelManager::isCollectCompleted() const {
    return std::all_of(itemsArray.begin(), itemsArray.end(), [](const auto& row) { return row[2] == 1; });
}

void RandomRewardPanelManager::updateCoinCounter() {
    // Shows the stored total, so it also corrects whatever the count-up has left on the label.
    if (coinCounterText) coinCounterText->setText(std::to_string(engine().prefs().getInt(keys::kTotalCoinsCount, 0)));
}

// Hiding the room disables it, and onDisable then ends any opening still under way.
void RandomRewardPanelManager::crossCallBack() { object().setActive(false); }

// ---------------------------------------------------------------- opening a box

SceneObject* RandomRewardPanelManager::box(int k) const {
    // Gives null for an index outside the board and for a box already destroyed; show and child
    // accept that.
    return k >= 0 && k < static_cast<int>(itemBtn.size()) ? itemBtn[k].get() : nullptr;
}

void RandomRewardPanelManager::playSfx(const std::string& clip) {
    if (SoundManager::Instance && !clip.empty()) SoundManager::Instance->PlaySFX(clip);
}

void RandomRewardPanelManager::OnClickedItemBtnClicked(Button* button) {
    if (!button) return;
    const int k = parseInt(button->object().name());
    if (k < 0 || k >= puzzleGameTotalItems) return;
    // An opened box, or a tap while another key is still in flight, is ignored before any sound or
    // payment.
    if (collectedItemsArray[k][2] == 1 || !canItemOpenNow) return;
    playSfx(tapReward);
    // With no keys the tap asks for an advertisement and the box stays closed; the player taps
    // again once keys are there.
    if (numberOfUnlockedKeys < 1) {
        watchAds();
        return;
    }
    // Stays false through the key's flight and the opening delay. sequence sets it back, or
    // endOpenings if the room is hidden first.
    canItemOpenNow = false;
    // The box pays the next reward of the payout order, whichever box was tapped.
    const int r = currentCollectableItemsIndex();
    // Marked as paid before the copy, so the box's own row carries the 1 that makes later taps on
    // it return early.
    itemsArray[r][2] = 1;
    collectedItemsArray[k] = itemsArray[r];
    const int amount = collectedItemsArray[k][1];
    // Final here, in the tap's frame: the rest is presentation.
    const int32_t total = addSaturated(engine().prefs().getInt(keys::kTotalCoinsCount, 0), amount);
    if (CoinManager::Instance) {
        CoinManager::Instance->SetBalance(total);
    } else {
        // With no CoinManager the room updates both counters and the store itself. The board's own
        // label is left alone on this path, because the count-up raises it later.
        if (UIManager) {
            UIManager->UpdateCoinCounter(total);
            UIManager->UpdateCoinCounterShop(total);
        }
        engine().prefs().setInt(keys::kTotalCoinsCount, total);
    }
    numberOfUnlockedKeys -= 1;
    // The lowered count must be stored before the next two calls: loadUnlockedKeys hides the spent
    // key's slot from it, and startAnimation works out that slot from it.
    setUnlockedKeysAmount(engine(), numberOfUnlockedKeys);
    loadUnlockedKeys();
    startAnimation(kOpenDelaySec, k, amount, button);
    vibrate();
}

void RandomRewardPanelManager::watchAds() {
    AdManager* ads = AdManager::Instance.get();
    // A strong reference of its own keeps the advertisement alive through the show and the handler
    // registration, whatever becomes of the manager's pointer.
    std::shared_ptr<RewardedAd> ad = ads ? ads->rewardedAd : nullptr;
    if (!ad || !ad->canShowAd()) {
        startRoutine(adNotAvailable(noAdNoticeSec));
        return;
    }
    ads->ShowRewardedAd();
    ads->RegisterReloadHandler(ad);
    // Granted at the show, not at the reward: closing early still gives them.
    addUnlockedKeysAmount(engine(), puzzleGameUnlockedKeysAmount);
    numberOfUnlockedKeys = getUnlockedKeysAmount(engine());
    // The room shows the keys it now holds as soon as the advertisement is gone.
    loadUnlockedKeys();
}

Routine RandomRewardPanelManager::adNotAvailable(double waitTime) {
    // Only the newest notice may hide the label. If a second request comes 1 s into a 2 s notice,
    // the first wakes at 2 s, sees a newer serial and leaves the label; the second hides it at 3
    // s.
    const int serial = ++noticeSerial_;
    show(lblNoAd.get(), true);
    co_await waitSeconds(waitTime);
    if (serial == noticeSerial_) show(lblNoAd.get(), false);
}

void RandomRewardPanelManager::startAnimation(double waitTime, int tag, int /*resCount*/, Button* button) {
    if (!button) return;
    // The slot the spent key sat in: held keys were lowered already.
    const int s = getUnlockedKeysAmount(engine()) + 1;
    SceneObject* key = child(child(KeyHolder.get(), ("Keyplace" + std::to_string(s)).c_str()), "key");
    // If the slot is missing the flight starts at the holder, and without a holder at the box
    // itself.
    SceneObject* from = key ? key : KeyHolder.get();
    const Vec3 p = from ? uiScreenPoint(*from) : uiScreenPoint(button->object());

    // A copy flies because the slot's own key has just been hidden by loadUnlockedKeys. As a child
    // of the room it is also unaffected when the whole holder is hidden with the last key.
    SceneObject* copy = scene().createObject("key", &object());
    auto* rect = copy->addComponent<Rect>();
    auto* img = copy->addComponent<Image>();
    if (key) {
        if (const Rect* kr = key->getComponent<Rect>()) rect->sizeDelta = kr->sizeDelta;
        if (const Image* ki = key->getComponent<Image>()) {
            img->setSprite(ki->sprite());
            img->setColor(ki->color());
        }
    } else {
        img->setSprite("icon-key");
    }
    copy->setActive(true);
    placeAtScreenPoint(*copy, p);
    openingParts_.emplace_back(copy);

    const Vec3 target = uiLocalPositionFor(*copy, uiScreenPoint(button->object()));
    Ref<SceneObject> keyRef(copy);
    Ref<Button> buttonRef(button);
    Tween flight = engine().tweens().moveLocalTo(keyRef, target, static_cast<float>(kKeyFlightSec));
    flight.linkTo(*this).onComplete([this, waitTime, tag, buttonRef, keyRef] {
        // No routine is started for a room that has been hidden or disabled by the time the key
        // lands.
        if (!isActiveAndEnabled()) return;
        startRoutine(sequence(waitTime, tag, collectedItemsArray[tag][1], buttonRef, keyRef));
    });
    openingTweens_.push_back(flight);
}

Routine RandomRewardPanelManager::sequence(double waitTime, int tag, int resCount, Ref<Button> button, Ref<SceneObject> key) {
    co_await waitSeconds(waitTime);
    if (key) scene().destroy(key.get());
    // Taps are accepted again from here, before this box shows its amount, so two openings can
    // overlap. The rest therefore works from its own tag and button, not from shared state.
    canItemOpenNow = true;
    SceneObject* b = box(tag);
    show(child(b, "imgLocked"), false);
    show(child(b, "imgUnlocked"), true);
    playSfx(unlockRandom);
    if (button) addImageExplosion(button->object());
    co_await waitSeconds(kAmountDelaySec);

    // Looked up again after the wait, as the box may have been destroyed meanwhile; null then
    // passes harmlessly through the calls below.
    b = box(tag);
    show(child(b, "coinImage"), true);
    SceneObject* amount = child(b, "lblAmount");
    show(amount, true);
    show(child(b, "imgUnlocked"), false);
    if (Text* t = amount ? amount->getComponent<Text>() : nullptr) t->setText(std::to_string(collectedItemsArray[tag][1]));
    // The button is dereferenced from here to the end with no further wait, so this one check
    // covers it all.
    if (!button) co_return;
    if (Image* img = button->object().getComponent<Image>()) img->setSprite(kOpenedSlotSprite);
    if (SceneObject* coin = child(b, "coinImage")) {
        TweenManager& tw = engine().tweens();
        Ref<SceneObject> ref(coin);
        // The coin hops up by 20 and returns to this saved place in 0.4 s.
        const Vec3 p = coin->localPosition();
        openingTweens_.push_back(tw.sequence()
                                     .append(tw.moveLocalTo(ref, p + Vec3{0, 20, 0}, 0.2f))
                                     .append(tw.moveLocalTo(ref, p, 0.2f))
                                     .setEase(Ease::Linear)
                                     .linkTo(*this));
    }
    showCoinAnimationAndUpdateCounter(resCount, *button);
}

void RandomRewardPanelManager::addImageExplosion(SceneObject& btn) {
    if (!imgKeys) return;
    SceneObject* burst = scene().instantiate(*imgKeys, &btn);
    if (!burst) return;
    burst->setLocalPosition({0, 0, 0});
    Image* img = burst->getComponent<Image>();
    if (!img) img = burst->addComponent<Image>();
    img->setSprite(kBurstSprite);
    burst->setActive(true);
    openingParts_.emplace_back(burst);
    TweenManager& tw = engine().tweens();
    Ref<SceneObject> ref(burst);
    openingTweens_.push_back(tw.sequence()
                                 .append(tw.scaleTo(ref, {3.0f, 3.0f, 1.0f}, 0.3f))
                                 .onComplete([ref] {
                                     // The burst is switched off, not destroyed: it stays in
                                     // openingParts_ for endOpenings to remove, and
                                     // openingPartsAlive leaves it out because it is inactive.
                                     if (ref) ref->setActive(false);
                                 })
                                 .linkTo(*this));
    openingTweens_.push_back(tw.sequence().append(tw.fadeTo(Ref<Image>(img), 0.7f, 0.2f)).linkTo(*this));
}

void RandomRewardPanelManager::showCoinAnimationAndUpdateCounter(int resCount, Button& button) {
    const Vec3 from = uiScreenPoint(button.object());
    if (CoinFly) {
        // The flight object is placed at the box and listed in openingParts_, so hiding the room
        // destroys it, and its onDestroy takes the coins along. Without a CoinImage the coins come
        // back to the box.
        if (SceneObject* fly = scene().instantiate(*CoinFly, &object())) {
            fly->setActive(true);
            placeAtScreenPoint(*fly, from);
            openingParts_.emplace_back(fly);
            if (auto* anim = fly->getComponent<CoinAnimation>())
                anim->Initialize(coinsIndex, resCount, from, CoinImage ? uiScreenPoint(*CoinImage) : from);
        }
    }
    // One tick for each coin in the air: an amount of 8 gives 8 ticks, and 50 gives 15.
    const int n = std::min(resCount, CoinAnimation::kMaxCoins);
    // The count-up starts as the first coin arrives and ticks at the rate coins were sent.
    openingTweens_.push_back(engine()
                                 .tweens()
                                 .sequence()
                                 .appendInterval(CoinAnimation::afterBornMove + CoinAnimation::moveTocounter)
                                 .onComplete([this, n] {
                                     if (isActiveAndEnabled()) startRoutine(coinUpdater(CoinAnimation::coingenerateTime, n));
                                 })
                                 .linkTo(*this));
    // Finished tweens and vanished parts are dropped once per opening, so the lists do not keep
    // growing while the room stays open.
    std::erase_if(openingTweens_, [](const Tween& t) { return !t.isAlive(); });
    std::erase_if(openingParts_, [](const Ref<SceneObject>& o) { return !o || o->isDestroyPending(); });
}

Routine RandomRewardPanelManager::coinUpdater(double waitTime, int res) {
    TweenManager& tw = engine().tweens();
    for (int i = 0; i < res; ++i) {
        if (coinCounterText) {
            Ref<SceneObject> counter(&coinCounterText->object());
            // One pulse lasts 0.04 s and the ticks are 0.05 s apart, so each pulse has ended
            // before the next begins.
            tw.sequence()
                .append(tw.scaleTo(counter, {1.2f, 1.2f, 1.0f}, 0.02f))
                .append(tw.scaleTo(counter, {1.0f, 1.0f, 1.0f}, 0.02f))
                .linkTo(*this);
        }
        vibrate();
        updateScoreberIncremently();
        co_await waitSeconds(waitTime);
    }
    // Ticks add 1 each and may fall short of the amount. With 120 coins and a reward of 50, the
    // label counts to 135 and then jumps to the stored 170.
    updateCoinCounter();
}

void RandomRewardPanelManager::updateScoreberIncremently() {
    if (!coinCounterText) return;
    // A label that holds no number, or a negative one, counts from 0.
    const int shown = parseInt(coinCounterText->text());
    coinCounterText->setText(std::to_string(addSaturated(shown < 0 ? 0 : shown, 1)));
}

void RandomRewardPanelManager::vibrate() {
    // Does nothing where the engine has no vibration module.
    if (Vibration* v = Vibration::of(engine())) v->vibrate(kVibrationMs);
}

size_t RandomRewardPanelManager::openingPartsAlive() const {
    size_t n = 0;
    for (const auto& o : openingParts_)
        if (o && !o->isDestroyPending() && o->activeSelf()) ++n;
    return n;
}

void RandomRewardPanelManager::endOpenings() {
    // Routines stop with the room by themselves; tweens would run on, so they go too.
    for (auto& t : openingTweens_) t.kill();
    openingTweens_.clear();
    for (auto& o : openingParts_)
        if (o) scene().destroy(o.get());
    openingParts_.clear();
    if (coinCounterText) {
        // The count-up's pulses are not in openingTweens_, so they are found through the counter.
        // The scale is reset because a pulse may have stopped halfway.
        engine().tweens().killTweensOf(coinCounterText->object());
        coinCounterText->object().setLocalScale({1, 1, 1});
    }
    show(lblNoAd.get(), false);
    // The routine that would have lifted the lock has stopped with the room, so without this a
    // reopened lock would depend on the next rebuild.
    canItemOpenNow = true;
}

}  // namespace tq
