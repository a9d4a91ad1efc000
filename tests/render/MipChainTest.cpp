// The texture levels made on the CPU: what each level samples, and that they match what the
// GL driver makes for the same picture (desktop GL, where its levels can be read back).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "platform/core/Log.h"
#include "platform/render/MipChain.h"
#include "platform/render/SpriteArt.h"
#include "platform/render/Window.h"

namespace tq {
namespace {

std::vector<uint8_t> grey(const std::vector<int>& values) {
    std::vector<uint8_t> px;
    for (int v : values)
        for (int c = 0; c < 4; ++c) px.push_back(static_cast<uint8_t>(v));
    return px;
}

std::vector<int> firstChannel(const MipLevel& m) {
    std::vector<int> out;
    for (size_t i = 0; i < m.rgba.size(); i += 4) out.push_back(m.rgba[i]);
    return out;
}

TEST(MipChain, EachLevelSamplesThePixelCentresOfTheOneBefore) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<int> in;
        int outW, outH;
        std::vector<int> out;
    };
    const Case cases[] = {
        // Rows first (128 and 11), then the column, each blend rounded.
        {"2x2 in two rounded blends", 2, 2, {0, 255, 10, 11}, 1, 1, {70}},
        {"even row: pairs", 4, 1, {0, 100, 200, 250}, 2, 1, {50, 225}},
        {"odd row of 3: the middle pixel", 3, 1, {0, 90, 255}, 1, 1, {90}},
        // Centres at 0.75 and 3.25 source pixels.
        {"odd row of 5: between neighbours", 5, 1, {0, 100, 200, 40, 80}, 2, 1, {75, 50}},
        {"one column halves down only", 1, 4, {8, 16, 32, 64}, 1, 2, {12, 48}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> px = grey(c.in);
        const MipLevel m = halveLevel(c.w, c.h, px.data());
        EXPECT_EQ(m.width, c.outW) << c.what;
        EXPECT_EQ(m.height, c.outH) << c.what;
        EXPECT_EQ(firstChannel(m), c.out) << c.what;
    }
}

TEST(MipChain, GoesDownToOnePixelWithEveryChannelKept) {
    std::vector<uint8_t> px(6 * 3 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = 10;
        px[i + 1] = 20;
        px[i + 2] = 30;
        px[i + 3] = 40;
    }
    const std::vector<MipLevel> levels = mipChain(6, 3, px.data());
    ASSERT_EQ(levels.size(), 2u);  // 3x1, 1x1
    EXPECT_EQ(levels[0].width, 3);
    EXPECT_EQ(levels[0].height, 1);
    EXPECT_EQ(levels[1].width, 1);
    EXPECT_EQ(levels[1].height, 1);
    EXPECT_EQ(levels[1].rgba, (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_TRUE(mipChain(1, 1, px.data()).empty());
}

// The driver's own levels of a picture, read back.
std::vector<MipLevel> driverChain(int w, int h, const uint8_t* rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glGenerateMipmap(GL_TEXTURE_2D);
    std::vector<MipLevel> levels;
    for (GLint level = 1; w > 1 || h > 1; ++level) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        MipLevel m{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 4)};
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, m.rgba.data());
        levels.push_back(std::move(m));
    }
    glDeleteTextures(1, &t);
    return levels;
}

TEST(MipChain, MatchesTheDriversLevels) {
    Log log(false);
    WindowOptions o;
    o.widthPx = 64;
    o.heightPx = 64;
    o.visible = false;
    auto window = Window::open(o, log);
    if (!window) GTEST_SKIP() << "no offscreen GL surface here: " << window.error().describe();
    if (window.value()->isGles()) GTEST_SKIP() << "GL ES cannot read texture levels back";

    // A sprite of the game (square, a power of two) and an odd-sized picture like a text
    // label's, with sharp edges in every channel.
    const SpriteBitmap icon = drawSprite("icon-settings");
    std::vector<uint8_t> label(37 * 13 * 4);
    for (size_t i = 0; i < label.size(); ++i) label[i] = static_cast<uint8_t>((i * 97 + (i / 148) * 31) % 256);
    struct Picture {
        const char* what;
        int w, h;
        const uint8_t* rgba;
    };
    for (const Picture& p : {Picture{"icon", icon.width, icon.height, icon.rgba.data()},
                             Picture{"37x13 label", 37, 13, label.data()}}) {
        const std::vector<MipLevel> ours = mipChain(p.w, p.h, p.rgba), theirs = driverChain(p.w, p.h, p.rgba);
        ASSERT_EQ(ours.size(), theirs.size()) << p.what;
        for (size_t l = 0; l < ours.size(); ++l) {
            ASSERT_EQ(ours[l].rgba.size(), theirs[l].rgba.size()) << p.what << " level " << l + 1;
            int worst = 0;
            for (size_t i = 0; i < ours[l].rgba.size(); ++i)
                worst = std::max(worst, std::abs(ours[l].rgba[i] - theirs[l].rgba[i]));
            // The software driver gives the same bytes; others may round a step apart.
            EXPECT_LE(worst, 1) << p.what << " level " << l + 1 << " (" << ours[l].width << "x" << ours[l].height << ")";
        }
    }
}

}  // namespace
}  // namespace tq
