/*
 * Keeps the coin balance in two parts, the amount loaded or last set and the pickups since then,
 * and passes their sum to the counters and the preferences. Pickups go through UpdateCoinCount and
 * outright changes through SetBalance. Separately it tracks which group of coins is in play, so
 * that the group can be hidden as a whole.
 */
#include "world/CoinManager.h"

#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/storage/Preferences.h"
#include "ui/UIManager.h"

namespace tq {

namespace {
constexpr int32_t kGiftBalance = 500;
}

void CoinManager::fields(FieldReader& f) {
    f.field("UIManager", UIManager);
    f.field("CoinsHolder", CoinsHolder);
}

bool CoinManager::callAction(std::string_view operation, float) {
    if (operation == "ResetCoin") ResetCoin();
    else if (operation == "GiveCoin") GiveCoin();
    else if (operation == "DisableCoins") DisableCoins();
    else return false;
    return true;
}

void CoinManager::onCreate() {
    if (!Instance) Instance = this;
    TotalCoinsCount = engine().prefs().getInt(keys::kTotalCoinsCount, 0);
    showBalance(TotalCoinsCount, TotalCoinsCount);
}

void CoinManager::onDestroy() {
    // A second manager that never became Instance must not clear the link to the first.
    if (Instance == this) Instance.reset();
}

void CoinManager::showBalance(int32_t gameCounter, int32_t shopCounter) {
    // Showing and storing are separate steps, so a scene without a panel manager still saves its
    // coins.
    if (!UIManager) return;
    UIManager->UpdateCoinCounter(gameCounter);
    UIManager->UpdateCoinCounterShop(shopCounter);
}

void CoinManager::storeBalance(int32_t balance) { engine().prefs().setInt(keys::kTotalCoinsCount, balance); }

void CoinManager::UpdateCoinCount(int32_t coinCount) {
    CurrentCoinsCount = addClamped(CurrentCoinsCount, coinCount);
    // TotalCoinsCount stays unchanged here: from 40, the third coin stores 43 as 3 + 40. Adding
    // pickups to it as well would count them twice.
    const int32_t balance = addClamped(CurrentCoinsCount, TotalCoinsCount);
    showBalance(balance, balance);
    // At every pickup, not at the end of the level: a lost level keeps its coins.
    storeBalance(balance);
}

void CoinManager::SetBalance(int32_t balance) {
    // Say 40 + 3 coins were held and 30 are spent: balance is 13 and the next pickup gives 14.
    // Keeping the old 3 would give 17.
    CurrentCoinsCount = 0;
    TotalCoinsCount = balance;
    showBalance(balance, balance);
    storeBalance(balance);
}

void CoinManager::DisableCoins() {
    if (CoinsHolder) CoinsHolder->setActive(false);
}

void CoinManager::ResetCoin() {
    TotalCoinsCount = 0;
    showBalance(CurrentCoinsCount, addClamped(CurrentCoinsCount, TotalCoinsCount));
    storeBalance(TotalCoinsCount);
}

void CoinManager::GiveCoin() {
    TotalCoinsCount = kGiftBalance;
    showBalance(addClamped(CurrentCoinsCount, TotalCoinsCount),
                addClamped(CurrentCoinsCount, TotalCoinsCount));
    storeBalance(TotalCoinsCount);
}

void CoinManager::coinGroupEnabled(SceneObject* holder) {
    // Null keeps the previous group.
    if (holder) CoinsHolder = holder;
}

}  // namespace tq
