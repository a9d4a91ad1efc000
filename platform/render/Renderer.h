#pragma once
// Draws a frame of the scene into the current GL framebuffer (a Window's): the sky, the
// 3D world from the camera, soft round shadows, particles, then every canvas's UI on top.
//
// World: MeshRenderer components of objects active in the hierarchy, grouped by shape and
// drawn instanced (a thousand obstacles cost one draw call per shape), lit by a warm key
// light (along the forward axis of the object named "Directional Light" when there is
// one), a cool fill and a soft sky/ground ambient, with haze into the sky far away.
// UI: Image and Text components on objects active in the hierarchy, in hierarchy order,
// placed by UiLayout. Sprites come from "<assets>/<name>.png" when that file exists, else
// from the picture generator (SpriteArt.h; its pictures kept between runs by SpriteCache.h);
// an unknown name is logged once and drawn as a plain tile. Text is drawn with the bundled
// bold font.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/render/Window.h"

namespace tq {

class Log;
class Resources;
class Scene;

struct RenderStats {
    int drawCalls = 0;      // GL draw calls of the last frame
    int meshInstances = 0;  // meshes drawn
    int shadowBlobs = 0;
    int particles = 0;
    int uiQuads = 0;  // UI rectangles (a nine-slice picture counts nine)
    int textLabels = 0;
};

// A picture read back from the framebuffer: RGBA, rows from the top down.
struct FrameImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Where the bold font is: "<assets>/Fonts/DejaVuSans-Bold.ttf", else the copy made at
// build time, else the system's. "" when none of them exists.
std::string findFontFile(const std::string& assetsRoot);

// Writes a PNG file.
Status writePng(const std::string& path, const FrameImage& image);

class Renderer {
public:
    // Needs the GL context of a window to be current. The font is optional (no text is
    // drawn without one, and that is logged). Generated pictures are kept in spriteFolder
    // between runs ("" draws them on every run).
    static Result<std::unique_ptr<Renderer>> create(Resources& resources, Log& log, bool gles,
                                                    std::string fontFile, std::string spriteFolder = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;

    // Draws one frame of the scene into a drawable of that size; the reference screen goes
    // into its letterbox viewport.
    void render(Scene& scene, int drawableWidthPx, int drawableHeightPx);
    const RenderStats& stats() const { return stats_; }
    // Reads the drawn frame back (call before the window swaps).
    FrameImage readPixels(int widthPx, int heightPx) const;

private:
    struct Impl;
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
};

}  // namespace tq
