#pragma once
// A coin flight: a short-lived effect that sends up to kMaxCoins coin pictures from a start
// point to an end point on the screen, one every coingenerateTime seconds. Each coin darts to
// a random scatter point near the start, then flies to the end while turning about its
// vertical axis, and vanishes on arrival; after the last one the effect removes itself.
// Points are reference-screen pixels (services/UiPoint.h). Each flight is a fresh copy of the
// effect's template, started with Initialize; the coins are copies of the same template whose
// own CoinAnimation stays idle.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class SceneObject;

class CoinAnimation : public Component {
public:
    // Shared timing, also read by the key reward room to start its count-up on the first
    // arrival. Seconds of game time.
    static inline float afterBornMove = 0.5f;   // start point to scatter point
    static inline float moveTocounter = 1.0f;   // scatter point to end point
    static inline float coingenerateTime = 0.05f;  // between two coins
    static constexpr int kMaxCoins = 15;
    // Half the side of the scatter square, in canvas reference units.
    static constexpr float kScatterUnits = 175.0f;
    static constexpr const char* kCoinSprite = "Star-Coin";

    // Parent of the coins in the air.
    Ref<SceneObject> parentClass;
    // The canvas whose reference width scales the scatter square.
    Ref<SceneObject> canvas;
    // What each coin is a copy of (the effect's own template).
    TemplateRef coinTemplate;

    int resourceType = 0;
    int totalRemove = 0;
    int resourceAdded = 0;
    std::vector<Ref<SceneObject>> resourceSprite;
    Vec3 startPos{}, endPos{};

    void Initialize(int _type, int _total, Vec3 _startPos, Vec3 _endPos);
    void showResourcefly();
    Routine sequence(double waitTime);
    void addResource();
    void FinishFlying(SceneObject* coin);
    void CheckRemain();
    // Whether Initialize ran (a coin's own copy never is).
    bool initialized() const { return initialized_; }

    std::string_view typeName() const override { return "CoinAnimation"; }
    void fields(FieldReader& f) override;
    // The coins go with the effect: none outlives it.
    void onDestroy() override;

private:
    bool initialized_ = false;
};

}  // namespace tq
