#pragma once
// The smaller copies of a picture that a texture is sampled from when it is drawn below its
// size, made on the CPU. Asking the GL driver for them (glGenerateMipmap) makes a software
// driver compile a shader first, which costs a cold start more than the rest of its first
// frame. Each level halves the one before it (rounded down, at least one pixel), sampled
// bilinearly at its pixel centres with the edges clamped, in 8-bit fixed point with each of
// the two blends rounded: the same bytes as the software driver's own blit.
#include <cstdint>
#include <vector>

namespace tq {

struct MipLevel {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 8 bits a channel, rows in the order of the source
};

// The level after one of w x h pixels (RGBA, 4 bytes a pixel).
MipLevel halveLevel(int w, int h, const uint8_t* rgba);

// Levels 1 up to 1 x 1 of a w x h picture (level 0 is the picture itself).
std::vector<MipLevel> mipChain(int w, int h, const uint8_t* rgba);

}  // namespace tq
