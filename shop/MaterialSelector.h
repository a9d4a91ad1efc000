#pragma once
// Sits on the player's ball: gives it the material of the ball chosen in the ball shop (and
// keeps it up to date while the shop is open), takes the clicks on the item shop's item
// buttons and stores the chosen item of each panel, and can put a chosen item's material on
// the ball.
#include <cstdint>
#include <string>
#include <vector>

#include "game/PrefKeys.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Button;
class MeshRenderer;
class UIManager;

class MaterialSelector : public Component {
public:
    static constexpr int kItemsPerPanel = 9;

    // The live selector; the first one created wins.
    static inline Ref<MaterialSelector> instance;

    // Material resource names of the item shop's items, per panel, in item order.
    std::vector<std::string> itemsMatP1, itemsMatP2;
    // The ball's renderer, taken before the first frame.
    Ref<MeshRenderer> rend;
    // Button index (0..8) of the chosen item of each panel.
    int32_t p1Index = 0, p2Index = 0;
    // Keys of the chosen indexes; the item shop and the random unlock use these strings.
    std::string p1IndexKey = keys::kCurrentI1Index;
    std::string p2IndexKey = keys::kCurrentI2Index;
    // Its shopPanel tells whether the shop screen is shown.
    Ref<tq::UIManager> uiManager;

    // "Materials/ball-N" for ball n.
    static std::string ballMaterialPath(int32_t ballNo);

    // Click handler of every item button of the item shop.
    void OnClicked(Button& button);
    // Puts the chosen item's material on the ball when that item is unlocked.
    void itemMaterialChangeP1();
    void itemMaterialChangeP2();

    std::string_view typeName() const override { return "MaterialSelector"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onStart() override;
    void onFrame() override;

private:
    void applyBallMaterial();
    void itemMaterialChange(int panel);

    // The ball number whose material is on the ball now (-1: none yet), so the shop's frames
    // set the material only when the selection changed.
    int32_t appliedBallNo_ = -1;
};

}  // namespace tq
