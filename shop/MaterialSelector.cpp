/*
 * Decides which material the ball wears from two sources: the ball number stored by the ball shop
 * and the item chosen on an item shop panel. The ball material is applied at start and again while
 * the shop is open whenever the stored number differs from the last one recorded. Item clicks only
 * store the choice and refresh the preview; wearing the item is a separate action that needs it
 * unlocked.
 */
#include "shop/MaterialSelector.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/render/Graphics.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "shop/ItemPreviewManager.h"
#include "shop/ShopItemManager.h"
#include "shop/ShopPanelUpgrade.h"
#include "ui/UIManager.h"
#include "world/PlayerController.h"

namespace tq {

std::string MaterialSelector::ballMaterialPath(int32_t ballNo) {
    return std::string("Materials/") + ShopPanelUpgrade::shopItemName + std::to_string(ballNo);
}

void MaterialSelector::fields(FieldReader& f) {
    f.field("itemsMatP1", itemsMatP1);
    f.field("itemsMatP2", itemsMatP2);
    f.field("p1Index", p1Index);
    f.field("p2Index", p2Index);
    f.field("p1IndexKey", p1IndexKey);
    f.field("p2IndexKey", p2IndexKey);
    f.field("uiManager", uiManager);
}

bool MaterialSelector::callAction(std::string_view op, float) {
    if (op == "itemMaterialChangeP1") itemMaterialChangeP1();
    else if (op == "itemMaterialChangeP2") itemMaterialChangeP2();
    else return false;
    return true;
}

void MaterialSelector::onCreate() {
    if (!instance) instance = this;
}

void MaterialSelector::onStart() {
    rend = object().getComponent<MeshRenderer>();
    applyBallMaterial();
}

void MaterialSelector::applyBallMaterial() {
    const int32_t ballNo = engine().prefs().getInt(ShopPanelUpgrade::selectedBallNoKey, 0);
    // Leaves before the number is recorded, so appliedBallNo_ goes on naming only a ball whose
    // material was really set.
    if (!rend) return;
    rend->setMaterial(ballMaterialPath(ballNo));
    appliedBallNo_ = ballNo;
}

void MaterialSelector::onFrame() {
    if (!uiManager || !uiManager->shopPanel || !uiManager->shopPanel->activeInHierarchy()) return;
    if (!PlayerController::instance || !PlayerController::instance->isShopOpen) return;
    // Every selection or purchase shows on the ball within a frame; the material is set only
    // when the stored selection differs from the one on the ball.
    if (engine().prefs().getInt(ShopPanelUpgrade::selectedBallNoKey, 0) != appliedBallNo_) applyBallMaterial();
}

void MaterialSelector::OnClicked(Button& button) {
    const std::string& name = button.object().name();
    engine().log().info(name);
    // Accepts exactly four characters such as "P2B9", which gives panel 2 and index '9' - '1' = 8.
    // A name like "P3B1" passes here but matches neither panel below.
    if (name.size() != 4 || name[0] != 'P' || name[2] != 'B' || name[3] < '1' || name[3] > '9') return;
    const int32_t k = name[3] - '1';
    if (name[1] == '1') {
        p1Index = k;
        // Stored before the preview is called, because the preview reads the chosen index back
        // from the preferences.
        engine().prefs().setInt(p1IndexKey, p1Index);
        if (ItemPreviewManager* p = ItemPreviewManager::instance.get()) p->ItemClickPreviewP1();
    } else if (name[1] == '2') {
        p2Index = k;
        engine().prefs().setInt(p2IndexKey, p2Index);
        if (ItemPreviewManager* p = ItemPreviewManager::instance.get()) p->ItemClickPreviewP2();
    }
}

void MaterialSelector::itemMaterialChange(int panel) {
    const int32_t k = panel == 1 ? p1Index : p2Index;
    const auto& materials = panel == 1 ? itemsMatP1 : itemsMatP2;
    ShopItemManager* shop = ShopItemManager::instance.get();
    // The shop's flag array is indexed by k, so the range test has to stand before the flag test.
    if (!shop || !rend || k < 0 || k >= kItemsPerPanel || shop->flag(panel, k) != 1) return;
    if (k >= static_cast<int32_t>(materials.size())) return;
    rend->setMaterial(materials[k]);
    // The item stays on until the ball shop's selection changes (the wear button sits in the
    // open shop, where a reload every frame would take it off again at once).
    appliedBallNo_ = engine().prefs().getInt(ShopPanelUpgrade::selectedBallNoKey, 0);
}

void MaterialSelector::itemMaterialChangeP1() { itemMaterialChange(1); }
void MaterialSelector::itemMaterialChangeP2() { itemMaterialChange(2); }

}  // namespace tq
