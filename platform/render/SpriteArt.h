#pragma once
// The game's pictures, drawn from parameters by name: simple vector shapes (circles,
// stars, rounded boxes, faces) with gradients, outlines and soft shadows. Pure CPU code;
// the renderer turns the bitmaps into textures on first use.
//
// Names the generator knows (case matters, as in resource paths):
//   "ShopItems/ball-N" (N = 0..17)  the ball shop's balls, matching "Materials/ball-N"
//   "item-P-K", "item-P-K-chosen" (P = 1..2, K = 1..9), "item-locked"   the item shop's
//                                    icons: item K of panel P shows ball 9 (P - 1) + (K - 1)
//   "shop-cell-locked", "shop-cell-selected", "shop-cell-glow"   the ball cells' layers
//   "Star-Coin", "star-blust", "puzzle-game-slot", "loading-spinner", "loading-background",
//   "progress-fill", "progress-back", "ray", "circle", "pill", "white", "hand"
//   "button", "button-<colour>"      pressable rounded box (nine-slice)
//   "panel", "panel-<colour>"        panel background (nine-slice)
//   "banner-win", "banner-lose", "banner-<colour>"
//   "emoji-<face>" (happy, laugh, cool, love, wow, sad, cry, angry) and "emoji-N"
//   "icon-<name>" (restart, skip, next, home, settings, sound, music, vibration, shop, key,
//   lock, check, close, play, video, arrow-left, arrow-right, star, coin, hand, gift)
//   "page-dot", "page-dot-active"
// Colour words: red, orange, yellow, green, teal, blue, purple, pink, white, grey, dark,
// gold. Anything else is drawn as a fallback tile coloured by the name (known = false).
#include <cstdint>
#include <string_view>
#include <vector>

namespace tq {

struct SpriteBitmap {
    int width = 0, height = 0;
    // Straight (not premultiplied) RGBA, 8 bits a channel, rows from the top down.
    std::vector<uint8_t> rgba;
    // Nine-slice inset in pixels on every side (0: the picture stretches as a whole).
    int borderPx = 0;
    bool known = true;

    uint32_t pixel(int x, int y) const;  // 0xRRGGBBAA
};

bool isKnownSprite(std::string_view name);
// The picture for a name; an unknown name gets the fallback tile with known = false.
SpriteBitmap drawSprite(std::string_view name);

// Names this build of the generator: pictures kept from another build may differ.
std::string_view spriteArtBuild();

}  // namespace tq
