#pragma once
// The item shop's preview picture: shows the chosen item, or the item the random unlock has
// just drawn.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Image;

class ItemPreviewManager : public Component {
public:
    // The live preview; the first one created wins.
    static inline Ref<ItemPreviewManager> instance;

    // The item shop's unlocked icons, taken over before the first frame.
    std::vector<std::string> unlockedP1, unlockedP2;
    // The preview's own image.
    Ref<Image> spRend;

    // Shows the stored chosen item of the panel if it is unlocked.
    void ItemClickPreviewP1();
    void ItemClickPreviewP2();
    // Shows the item the random unlock drew last on the panel.
    void ItemTogglePreviewP1();
    void ItemTogglePreviewP2();

    std::string_view typeName() const override { return "ItemPreviewManager"; }
    void onCreate() override;
    void onStart() override;

private:
    void show(const std::vector<std::string>& pictures, int index);
    void itemClickPreview(int panel);
    void itemTogglePreview(int panel);
    // Start-up may not have run yet when the random unlock asks (the shop was never shown).
    void takeOver();
};

}  // namespace tq
