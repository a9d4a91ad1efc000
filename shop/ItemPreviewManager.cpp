/*
 * Puts one item picture at a time on the object's own image, taking picture names copied from the
 * item shop. Start-up and item clicks look up the chosen index in the preferences, while the
 * random unlock's toggle uses the index last drawn. Each entry point fetches the image and lists
 * again if the image is still missing, and an index out of range leaves the picture as it was.
 */
#include "shop/ItemPreviewManager.h"

#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "shop/MaterialSelector.h"
#include "shop/ShopItemManager.h"

namespace tq {

namespace {
constexpr int kItems = ShopItemManager::kItemsPerPanel;

std::string chosenKey(int panel) {
    if (MaterialSelector* m = MaterialSelector::instance.get()) return panel == 1 ? m->p1IndexKey : m->p2IndexKey;
    return panel == 1 ? keys::kCurrentI1Index : keys::kCurrentI2Index;
}
}  // namespace

void ItemPreviewManager::onCreate() {
    if (!instance) instance = this;
}

void ItemPreviewManager::takeOver() {
    if (ShopItemManager* shop = ShopItemManager::instance.get()) {
        unlockedP1 = shop->unlockedP1;
        unlockedP2 = shop->unlockedP2;
    }
    spRend = object().getComponent<Image>();
}

void ItemPreviewManager::onStart() {
    takeOver();
    ShopItemManager* shop = ShopItemManager::instance.get();
    if (!shop) return;
    // The chosen item's picture, whether it is unlocked or not.
    if (shop->currentPanel == 0) show(unlockedP1, engine().prefs().getInt(chosenKey(1)));
    else if (shop->currentPanel == 1) show(unlockedP2, engine().prefs().getInt(chosenKey(2)));
}

void ItemPreviewManager::show(const std::vector<std::string>& pictures, int index) {
    // The argument refers to one of this object's own lists, so the refill here happens in place
    // and the size check below sees the new contents.
    if (!spRend) takeOver();
    if (!spRend || index < 0 || index >= static_cast<int>(pictures.size())) return;
    spRend->setSprite(pictures[static_cast<size_t>(index)]);
}

void ItemPreviewManager::itemClickPreview(int panel) {
    if (!spRend) takeOver();
    const int32_t c = engine().prefs().getInt(chosenKey(panel));
    if (c < 0 || c >= kItems) return;
    // A chosen item that is still locked changes nothing; the previous picture stays.
    if (engine().prefs().getInt(ShopItemManager::itemKey(panel, c)) != 1) return;
    show(panel == 1 ? unlockedP1 : unlockedP2, c);
}

// Has no unlocked check on purpose of order: the shuffle's end calls this before it sets the
// item's unlocked flag.
void ItemPreviewManager::itemTogglePreview(int panel) {
    if (!spRend) takeOver();
    ShopItemManager* shop = ShopItemManager::instance.get();
    if (!shop) return;
    const int32_t k = panel == 1 ? shop->currentP1ButtonIndex : shop->currentP2ButtonIndex;
    if (k < 0 || k >= kItems) return;
    show(panel == 1 ? unlockedP1 : unlockedP2, k);
}

void ItemPreviewManager::ItemClickPreviewP1() { itemClickPreview(1); }
void ItemPreviewManager::ItemClickPreviewP2() { itemClickPreview(2); }
void ItemPreviewManager::ItemTogglePreviewP1() { itemTogglePreview(1); }
void ItemPreviewManager::ItemTogglePreviewP2() { itemTogglePreview(2); }

}  // namespace tq
