#pragma once
// Every key of the preference store, in one place. Flags are ints 1/0; a read without a
// named default gets 0 (0.0, "").
namespace tq::keys {

// Levels passed; the level number shown and reported is this + 1.
inline constexpr const char* kLevelCounter = "LevelCounter";
// Index in the level list of the next level's (first stage's) name.
inline constexpr const char* kLevelIndexCounter = "LevelIndexCounter";
// List number chosen on the first start: 1 or 3 = list A, 2 or 4 = list B. Presence tested.
inline constexpr const char* kLevelListNo = "levelListNo";
// Domain number: written only from outside the game (`tumble prefs set DomainId int N`).
inline constexpr const char* kDomainId = "DomainId";
inline constexpr int kDomainIdDefaultForLevels = 1;
inline constexpr int kDomainIdDefaultForReports = 0;
// The coin balance.
inline constexpr const char* kTotalCoinsCount = "TotalCoinsCount";
inline constexpr const char* kCurrentCoinsCount = "CurrentCoinsCount";
inline constexpr const char* kNumberOfSessionPlayed = "numberOfSessionPlayed";
inline constexpr const char* kFirstTimePlayedDateStr = "fristTimePlayedDateStr";
inline constexpr const char* kFirstTimePlayedDateDefault = "0";
// Keys held for the key reward room (at most 3). Presence tested.
inline constexpr const char* kPuzzleGameUnlockedKeysAmount = "puzzleGameUnlockedKeysAmount";
// House advertisements, set by players or tests (floats; `--ad-...` options win): seconds from
// a load to its answer (default 2), share of loads with no fill and of shows that fail (0).
inline constexpr const char* kAdLoadDelaySec = "adLoadDelaySec";
inline constexpr const char* kAdLoadFailRate = "adLoadFailRate";
inline constexpr const char* kAdShowFailRate = "adShowFailRate";
// Music and effect volumes, 0 to 1.
inline constexpr const char* kVolume = "volume";
inline constexpr const char* kSoundEffectVolume = "soundEffectVolume";
// The player's switches on the settings panel; both default to 1 (on). Vibration off: no
// rumble at all. Usage reports off: no report leaves the device.
inline constexpr const char* kVibrationOn = "vibrationOn";
inline constexpr const char* kUsageReportsOn = "usageReportsOn";
// Chosen item of each item-shop panel, 0 to 8.
inline constexpr const char* kCurrentI1Index = "currentI1Index";
inline constexpr const char* kCurrentI2Index = "currentI2Index";
inline constexpr const char* kSelectedBallNo = "selectedBallNo";
// Price of the next random unlock and of the next ball, shared by both shops.
inline constexpr const char* kBasePrice = "basepricekey";
// Item-shop page on show: 0 = panel 1, 1 = panel 2. Written every frame (unchanged values
// cost nothing: the store commits only real changes).
inline constexpr const char* kCurrentPanel = "currentPanelKey";
inline constexpr const char* kP1UnlockedCount = "p1unlockedcount";
inline constexpr const char* kP2UnlockedCount = "p2unlockedcount";
inline constexpr const char* kP1MaxRandomChecks = "p1maxRandomChecks";
inline constexpr const char* kP2MaxRandomChecks = "p2maxRandomChecks";
// Item k (1..9) of panel p (1..2) is ball 9 * (p - 1) + (k - 1) of the ball shop.
inline constexpr const char* kItemUnlocked[2][9] = {
    {"p1item1unlocked", "p1item2unlocked", "p1item3unlocked", "p1item4unlocked", "p1item5unlocked",
     "p1item6unlocked", "p1item7unlocked", "p1item8unlocked", "p1item9unlocked"},
    {"p2item1unlocked", "p2item2unlocked", "p2item3unlocked", "p2item4unlocked", "p2item5unlocked",
     "p2item6unlocked", "p2item7unlocked", "p2item8unlocked", "p2item9unlocked"},
};

}  // namespace tq::keys
