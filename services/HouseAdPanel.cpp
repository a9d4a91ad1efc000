/*
 * Holds one presentation at a time: present stores it and starts the countdown, and end hands it
 * back through closed(). A set presentation_ marks the panel as busy.
 */
#include "services/HouseAdPanel.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"

namespace tq {

void HouseAdPanel::fields(FieldReader& f) {
    f.field("cardArt", cardArt);
    f.field("countdownText", countdownText);
}

bool HouseAdPanel::callAction(std::string_view operation, float) {
    if (operation != "CloseAd") return false;
    CloseAd();
    return true;
}

bool HouseAdPanel::present(std::shared_ptr<AdPresentation> presentation) {
    if (presentation_ || !presentation) return false;
    presentation_ = std::move(presentation);
    object().setActive(true);
    if (cardArt) {
        TweenManager& tw = engine().tweens();
        // An earlier pulse may have been killed halfway, so the picture starts again from full
        // size.
        cardArt->setLocalScale({1, 1, 1});
        artMotion_ = tw.sequence()
                         .append(tw.scaleTo(cardArt, {1.12f, 1.12f, 1}, 0.45f))
                         .append(tw.scaleTo(cardArt, {1, 1, 1}, 0.45f))
                         .setLoops(-1)
                         .linkTo(*this);
    }
    startRoutine(countdown(presentation_->countdownSec()));
    return true;
}

Routine HouseAdPanel::countdown(double seconds) {
    for (int left = static_cast<int>(std::ceil(seconds - 1e-9)); left > 0; --left) {
        if (countdownText) countdownText->setText("Reward in " + std::to_string(left));
        // The first step takes the fraction: 2.5 s shows 3 for 0.5 s, then 2 and 1 for 1 s each.
        // The 1e-9 keeps a rounding error from adding a step.
        co_await waitSeconds(std::min(1.0, seconds - (left - 1)));
    }
    if (countdownText) countdownText->setText("Reward earned!");
    if (presentation_) presentation_->rewardEarned();
}

void HouseAdPanel::CloseAd() {
    end();
    object().setActive(false);
}

void HouseAdPanel::end() {
    // The member is emptied before closed() runs, so the second end() from onDisable after CloseAd
    // reports nothing.
    auto p = std::move(presentation_);
    presentation_.reset();
    artMotion_.kill();
    if (p) p->closed();
}

void HouseAdPanel::onDisable() {
    // Hidden by anything else: the advertisement is over all the same.
    end();
}

}  // namespace tq
