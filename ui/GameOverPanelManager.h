#pragma once
// The result panel: slides into place when shown, then shows a win or a loss banner with an
// emoji, bobs the emoji and spins a ray picture behind it.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Image;
class Text;
class SceneObject;

class GameOverPanelManager : public Component {
public:
    static constexpr float kSlideSec = 0.25f;
    static constexpr float kEmojiBobSec = 0.5f;
    // One full turn of the rays: 90 degrees per second, clockwise.
    static constexpr float kRayTurnSec = 4.0f;

    // Result banner.
    Ref<Image> gameResultImage;
    // The words on the banner, saying what happened.
    Ref<Text> gameResultText;
    // Holder of the emoji (with a Rect); bobs up and down.
    Ref<SceneObject> gameOverEmoji;
    Ref<Image> gameOverEmojiIcon;
    // Ray picture behind the emoji; spins.
    Ref<Image> ray;
    // Picture names.
    std::string levelEndedImage;
    std::string levelFailedImage;
    // Banner words for a passed and a lost level.
    std::string levelEndedText;
    std::string levelFailedText;
    // One is drawn at random for each win.
    std::vector<std::string> levelEndedEmoji;
    std::string levelFailedEmoji;
    // The continue button; shown by both result operations.
    Ref<SceneObject> NextButton;

    // Starts the endless emoji bob and ray spin.
    void AnimateEmoji();
    // Win content.
    void ShowNextLevelUI();
    // Loss content.
    void ShowRestartLevelUI();

    std::string_view typeName() const override { return "GameOverPanelManager"; }
    void fields(FieldReader& f) override;
    // Each time the panel is shown: the slide to (0, 0), then the emoji animation.
    void onEnable() override;
};

}  // namespace tq
