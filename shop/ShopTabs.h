#pragma once
// The shop screen's two tabs: the ball shop and the item shop share the screen, one at a
// time, and the tab of the one on show is lit.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Image;
class SceneObject;

class ShopTabs : public Component {
public:
    Ref<SceneObject> ballShop;
    Ref<SceneObject> itemShop;
    Ref<Image> ballTab;
    Ref<Image> itemTab;
    // Sprites of the lit and the unlit tab.
    std::string activeTabSprite = "button-orange";
    std::string idleTabSprite = "button-grey";

    void ShowBallShop() { show(true); }
    void ShowItemShop() { show(false); }
    bool ballShopShown() const;

    std::string_view typeName() const override { return "ShopTabs"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;

private:
    void show(bool balls);
};

}  // namespace tq
