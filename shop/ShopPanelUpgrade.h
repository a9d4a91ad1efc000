#pragma once
// The ball shop: eighteen balls on two pages of a 3 x 3 grid in a paged scroll view, built at
// start-up from a page and a cell template. An owned ball can be chosen as the player's
// ball; the random purchase button shuffles a glow over the locked balls of the page on show
// and buys the one that glowed last for the price the item shop uses too.
#include <cstdint>
#include <string>
#include <vector>

#include "game/PrefKeys.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class Button;
class PagedScrollView;
class Text;
class UIManager;

class ShopPanelUpgrade : public Component {
public:
    // The live ball shop; the first one created wins.
    static inline Ref<ShopPanelUpgrade> Instance;

    static constexpr const char* basePriceKey = keys::kBasePrice;
    static constexpr int32_t priceIncreaseModifier = 10;
    static constexpr const char* selectedBallNoKey = keys::kSelectedBallNo;
    // Name stem of the ball pictures ("ShopItems/ball-N") and materials ("Materials/ball-N").
    static constexpr const char* shopItemName = "ball-";
    static constexpr int32_t kStartPrice = 10;
    // One shuffle step, and how long its glow stays.
    static constexpr double kShuffleStepSec = 0.15;
    static constexpr float kGlowSec = 0.1f;

    // Fixed counts: pages, balls, balls a page.
    const int32_t totalCellNo = 2;
    const int32_t totalBallNo = 18;
    const int32_t perCellBallNo = 9;
    // Page index last seen on the paged scroll view.
    int32_t selectedIndex = 0;
    // Its image shows the selected ball.
    Ref<SceneObject> ItemPreview;
    Ref<Text> coinLabel;
    Ref<Text> menuBallPrice;
    Ref<tq::UIManager> UIManager;
    // One ball cell: a button with the children "ballImage", "imgUnlocked" (the locked cover),
    // "imgSelected" (the selection mark) and "imgGlow" (the shuffle glow).
    TemplateRef ballButton;
    // Content of the paged scroll view: the pages go here.
    Ref<SceneObject> PanelHolder;
    // One page.
    TemplateRef OnlyPanel;
    // Carries the paged scroll view.
    Ref<SceneObject> ScrollSnap;
    // The random purchase button, with the children "ImageGreen" and "ImageRed".
    Ref<SceneObject> RandomButton;
    int32_t randomCountUnlocktoOpen = 0;
    // Clip names.
    std::string unlockRandom;
    std::string shuffleDragon;
    // Entry n is the cell of ball n.
    std::vector<Ref<SceneObject>> allBallItem;
    // The locked balls of the page on show when the purchase was pressed.
    std::vector<Ref<SceneObject>> tempAllBallItem;
    bool isRandomLocked = false;
    int32_t basePrice = 0;
    int32_t selectedBallNo = 0;

    void initializePanelInfo();
    void loadPanel();
    void loadBalls(SceneObject& page, int32_t pageNo);
    Vec2 getPanelPosition(int32_t index) const;
    Vec2 getItemPosition(int32_t index) const;
    // "p" + page + "item" + cell + "unlocked", both counted from 1.
    std::string getKeyName(int32_t no) const;
    int32_t getPurchasePrice();
    void setPurchasePrice();
    void checkPurchaseButtonHighlight();
    void CheckCurrentPanel();
    void itemPurchase(int32_t tag);
    void unlockAniamtion(int32_t tag);
    void setCharacter();
    void giveFreeFirstBall();
    void highLightSelectedButton();
    void unhighLightSelectedButton();
    void updateCoin();

    // Click handler of every ball cell.
    void ButtonBallCallBack(Button& button);
    // The random purchase button's click handler.
    void purchaseItemCallBack();
    void loadRandomRewardPanel();

    // The ball that glowed last in the running or last shuffle (-1: none yet).
    int32_t lastGlowedBall() const { return lastGlowedBall_; }

    std::string_view typeName() const override { return "ShopPanelUpgrade"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onFrame() override;

private:
    Routine coinUpdater();
    PagedScrollView* scrollView() const;
    // Ball numbers [first, last) of the page on show.
    void pageRange(int32_t& first, int32_t& last) const;
    bool owned(int32_t ballNo);
    SceneObject* cellChild(int32_t ballNo, const char* child) const;
    void setChildActive(int32_t ballNo, const char* child, bool on) const;
    void playSfx(const std::string& clip);

    int32_t lastGlowedBall_ = -1;
    // Sizes of the templates' rectangles, read from their first copies.
    float pageWidth_ = 0.0f;
    float cellHeight_ = 0.0f;
};

// The ball number a cell's name gives; -1 when the name is not a number.
int32_t ballNumberOfName(const std::string& name);

}  // namespace tq
