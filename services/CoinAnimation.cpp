/*
 * Initialize stores the flight's end points and count, then a routine sends the coins one by one,
 * each moved by its own tweens. resourceSprite lists the coins in the air: addResource adds to it,
 * FinishFlying removes from it, and CheckRemain destroys the effect's object once it is empty. The
 * tweens are linked to the component.
 */
#include "services/CoinAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "services/UiPoint.h"

namespace tq {

void CoinAnimation::fields(FieldReader& f) {
    f.field("parentClass", parentClass);
    f.field("canvas", canvas);
    f.field("coinTemplate", coinTemplate);
}

void CoinAnimation::Initialize(int _type, int _total, Vec3 _startPos, Vec3 _endPos) {
    initialized_ = true;
    resourceType = _type;
    startPos = _startPos;
    endPos = _endPos;
    // A larger total still sends 15 coins; the number is a picture of the reward, not its amount.
    totalRemove = std::min(_total, kMaxCoins);
    showResourcefly();
}

void CoinAnimation::showResourcefly() {
    resourceSprite.clear();
    startRoutine(sequence(coingenerateTime));
}

Routine CoinAnimation::sequence(double waitTime) {
    resourceAdded = 0;
    while (resourceAdded < totalRemove) {
        addResource();
        // The count rises after the wait, so addResource sees the coin's index from 0. With 15
        // coins the last leaves at 0.7 s and the first lands at 1.5 s; CheckRemain relies on this,
        // since a list emptied earlier would end the effect with coins unsent.
        co_await waitSeconds(waitTime);
        resourceAdded += 1;
    }
}

void CoinAnimation::addResource() {
    // The shared source keeps a headless run repeatable for its seed.
    Random& rnd = engine().random();
    const UiInput* events = UiInput::of(engine());
    const float screenWidth = events ? events->screenSize().x : kReferenceScreenWidthPx;
    const Canvas* c = canvas ? canvas->getComponent<Canvas>() : nullptr;
    const float referenceWidth = c && c->referenceWidth > 0 ? c->referenceWidth : kReferenceScreenWidthPx;
    // With a screen 540 wide and a reference of 1080, a is 87.5; a start x of 200 then scatters
    // from 112 up to 287 after truncation. With neither input nor canvas the ratio is 1.
    const float a = screenWidth / referenceWidth * kScatterUnits;
    const int sx = rnd.range(static_cast<int>(std::trunc(startPos.x - a)), static_cast<int>(std::trunc(startPos.x + a)));
    const int sy = rnd.range(static_cast<int>(std::trunc(startPos.y - a)), static_cast<int>(std::trunc(startPos.y + a)));
    const Vec3 scatter{static_cast<float>(sx), static_cast<float>(sy), 100.0f};

    SceneObject* parent = parentClass ? parentClass.get() : object().parent();
    SceneObject* coin = coinTemplate ? scene().instantiate(*coinTemplate, parent) : scene().createObject("coin", parent);
    if (!coin) return;
    coin->setActive(true);
    coin->setName(std::to_string(resourceAdded));
    // A template's own Rect keeps its size; only a coin without one becomes 72 by 72.
    if (!coin->getComponent<Rect>()) {
        auto* r = coin->addComponent<Rect>();
        r->sizeDelta = {72, 72};
    }
    Image* img = coin->getComponent<Image>();
    if (!img) img = coin->addComponent<Image>();
    img->setSprite(kCoinSprite);
    placeAtScreenPoint(*coin, startPos);
    resourceSprite.emplace_back(coin);

    TweenManager& tw = engine().tweens();
    const Vec3 scatterLocal = uiLocalPositionFor(*coin, scatter);
    // The end is measured from the coin's start place: the layout adds local moves 1:1.
    const Vec3 endLocal = uiLocalPositionFor(*coin, endPos);
    Ref<SceneObject> ref(coin);
    tw.sequence()
        .append(tw.moveLocalTo(ref, {scatterLocal.x, scatterLocal.y, coin->localPosition().z}, afterBornMove))
        .append(tw.moveLocalTo(ref, {endLocal.x, endLocal.y, coin->localPosition().z}, moveTocounter))
        .setEase(Ease::Linear)
        .linkTo(*this)
        .onComplete([this, ref] { FinishFlying(ref.get()); });
    // The full turn takes 1.0 s, so it ends before the 1.5 s flight does.
    tw.sequence()
        .append(tw.rotateLocalTo(ref, {0, 180, 0}, 0.5f))
        .append(tw.rotateLocalTo(ref, {0, 360, 0}, 0.5f))
        .linkTo(*this);
}

void CoinAnimation::FinishFlying(SceneObject* coin) {
    if (coin) scene().destroy(coin);
    // Matching the pointer as well as empty references drops this coin whether or not destroy has
    // already cleared its Ref.
    std::erase_if(resourceSprite, [coin](const Ref<SceneObject>& r) { return !r || r.get() == coin; });
    CheckRemain();
}

void CoinAnimation::CheckRemain() {
    if (resourceSprite.empty()) scene().destroy(&object());
}

void CoinAnimation::onDestroy() {
    // Coins may hang under parentClass, outside this object, so they are destroyed by hand. After
    // a normal finish the list is already empty.
    for (auto& coin : resourceSprite)
        if (coin) scene().destroy(coin.get());
    resourceSprite.clear();
}

}  // namespace tq
