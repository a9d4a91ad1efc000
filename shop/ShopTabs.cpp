/*
 * Switches the shop screen between its two panels: both actions end in show, which sets panels and
 * tab sprites from one flag.
 */
#include "shop/ShopTabs.h"

#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"

namespace tq {

void ShopTabs::fields(FieldReader& f) {
    f.field("ballShop", ballShop);
    f.field("itemShop", itemShop);
    f.field("ballTab", ballTab);
    f.field("itemTab", itemTab);
    f.field("activeTabSprite", activeTabSprite);
    f.field("idleTabSprite", idleTabSprite);
}

bool ShopTabs::callAction(std::string_view op, float) {
    if (op == "ShowBallShop") ShowBallShop();
    else if (op == "ShowItemShop") ShowItemShop();
    else return false;
    return true;
}

// Reads the panel's own active flag, so no separate state can drift from it; an unset panel counts
// as not shown.
bool ShopTabs::ballShopShown() const { return ballShop && ballShop->activeSelf(); }

void ShopTabs::show(bool balls) {
    if (itemShop) itemShop->setActive(!balls);
    if (ballShop) ballShop->setActive(balls);
    if (ballTab) ballTab->setSprite(balls ? activeTabSprite : idleTabSprite);
    if (itemTab) itemTab->setSprite(balls ? idleTabSprite : activeTabSprite);
}

}  // namespace tq
