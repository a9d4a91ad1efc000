#pragma once
// The full-screen panel house advertisements are presented on: a card promoting the game's
// own content that moves a little, a countdown after which the reward is earned, and a close
// button that ends the advertisement at any time (early, without the reward).
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ads/HouseAds.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Tween.h"

namespace tq {

class Text;
class SceneObject;

class HouseAdPanel : public Component, public AdScreen {
public:
    // The card's moving picture and its label of the countdown.
    Ref<SceneObject> cardArt;
    Ref<Text> countdownText;

    // AdScreen: shows the panel and starts the countdown. False while one is on show.
    bool present(std::shared_ptr<AdPresentation> presentation) override;
    // The close button: the advertisement ends, the panel hides.
    void CloseAd();
    bool presenting() const { return presentation_ != nullptr; }

    std::string_view typeName() const override { return "HouseAdPanel"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onDisable() override;

private:
    Routine countdown(double seconds);
    void end();
    std::shared_ptr<AdPresentation> presentation_;
    Tween artMotion_;
};

}  // namespace tq
