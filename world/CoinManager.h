#pragma once
// The scene's keeper of the coin balance shown and of the level's coin holder. The stored
// "TotalCoinsCount" is the balance; every pickup shows and stores
// CurrentCoinsCount + TotalCoinsCount.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

class UIManager;

class CoinManager : public Component {
public:
    static inline Ref<CoinManager> Instance;

    // The panel manager, for the game and shop counters.
    Ref<tq::UIManager> UIManager;
    // Coins picked up in this scene.
    int32_t CurrentCoinsCount = 0;
    // The stored balance as read on creation; the shops and the reward room overwrite it.
    int32_t TotalCoinsCount = 0;
    // Parent of the level's coins. The coins come with the level's stage copies, built after
    // the scene's links are resolved, so it follows the coin group of the active stage: each
    // coin puts its parent here when it is enabled (a scene value is only the starting point).
    Ref<SceneObject> CoinsHolder;

    void UpdateCoinCount(int32_t coinCount);
    // The one way the shops and the reward room change the balance: stores balance at once,
    // shows it on both counters and makes it the scene's mirror. Earlier pickups of this
    // scene are inside balance already, so the pickup count starts again from 0 and the next
    // pickup adds exactly one coin.
    void SetBalance(int32_t balance);
    // Hides the holder, so every coin still under it vanishes.
    void DisableCoins();
    // Developer controls.
    void ResetCoin();
    void GiveCoin();

    // A coin under holder was enabled: that group is the one in play now.
    void coinGroupEnabled(SceneObject* holder);

    std::string_view typeName() const override { return "CoinManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onDestroy() override;

private:
    void showBalance(int32_t gameCounter, int32_t shopCounter);
    void storeBalance(int32_t balance);
};

}  // namespace tq
