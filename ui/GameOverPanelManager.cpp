/*
 * Slides the result panel into place and fills it with win or loss content. Enabling the panel
 * starts the slide, and the slide's completion starts the endless emoji and ray motion. The two
 * content methods only set pictures, words and the button, so they do not depend on how far the
 * slide has come.
 */
#include "ui/GameOverPanelManager.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Random.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"

namespace tq {

void GameOverPanelManager::fields(FieldReader& f) {
    f.field("gameResultImage", gameResultImage);
    f.field("gameResultText", gameResultText);
    f.field("gameOverEmoji", gameOverEmoji);
    f.field("gameOverEmojiIcon", gameOverEmojiIcon);
    f.field("ray", ray);
    f.field("levelEndedImage", levelEndedImage);
    f.field("levelFailedImage", levelFailedImage);
    f.field("levelEndedText", levelEndedText);
    f.field("levelFailedText", levelFailedText);
    f.field("levelEndedEmoji", levelEndedEmoji);
    f.field("levelFailedEmoji", levelFailedEmoji);
    f.field("NextButton", NextButton);
}

void GameOverPanelManager::onEnable() {
    auto* rect = object().getComponent<Rect>();
    // Without a Rect the emoji and ray stay still too, since only the end of the slide starts them
    // here.
    if (!rect) return;
    engine().tweens().anchorTo(rect, {0.0f, 0.0f}, kSlideSec).linkTo(*this).onComplete([this] { AnimateEmoji(); });
}

void GameOverPanelManager::AnimateEmoji() {
    TweenManager& tweens = engine().tweens();
    if (gameOverEmoji) {
        if (auto* holder = gameOverEmoji->getComponent<Rect>())
            tweens.anchorAxisTo(holder, Axis::Y, 0.0f, kEmojiBobSec).setLoops(-1, LoopType::Yoyo).linkTo(*this);
    }
    // Linear easing keeps the speed even across the seam between turns. FullTurn matters because
    // -360 degrees is the same orientation as 0, so a shortest-way turn would not move.
    if (ray)
        tweens.rotateLocalTo(&ray->object(), {0.0f, 0.0f, -360.0f}, kRayTurnSec, RotateMode::FullTurn)
            .setEase(Ease::Linear)
            .setLoops(-1, LoopType::Incremental)
            .linkTo(*this);
}

void GameOverPanelManager::ShowNextLevelUI() {
    if (gameResultImage) gameResultImage->setSprite(levelEndedImage);
    if (gameResultText) gameResultText->setText(levelEndedText);
    // An empty list leaves the icon's picture as it was. With three names the index must be 0, 1
    // or 2.
    if (gameOverEmojiIcon && !levelEndedEmoji.empty()) {
        const int i = engine().random().range(0, static_cast<int>(levelEndedEmoji.size()));
        gameOverEmojiIcon->setSprite(levelEndedEmoji[static_cast<size_t>(i)]);
    }
    if (NextButton) NextButton->setActive(true);
}

void GameOverPanelManager::ShowRestartLevelUI() {
    if (gameResultImage) gameResultImage->setSprite(levelFailedImage);
    if (gameResultText) gameResultText->setText(levelFailedText);
    if (gameOverEmojiIcon) gameOverEmojiIcon->setSprite(levelFailedEmoji);
    if (NextButton) NextButton->setActive(true);
}

}  // namespace tq
