/*
 * Picks a random entry of a colour list on the space key or the ChangeColor action, logs it and
 * puts it on the object's mesh renderer. The renderer is looked up in onStart; without one a pick
 * is still stored and logged.
 */
#include "shop/ColorSelector.h"

#include <cstdio>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/SceneObject.h"
#include "platform/render/Graphics.h"

namespace tq {

void ColorSelector::fields(FieldReader& f) {
    std::vector<float> flat;
    for (const Color& c : colors) flat.insert(flat.end(), {c.r, c.g, c.b, c.a});
    f.field("colors", flat);
    // Ten numbers leave 10 % 4 = 2 over: the flag goes up, two colours are built and the last two
    // numbers are dropped.
    partialColor_ = flat.size() % 4 != 0;
    colors.clear();
    for (size_t i = 0; i + 3 < flat.size(); i += 4) colors.push_back({flat[i], flat[i + 1], flat[i + 2], flat[i + 3]});
}

bool ColorSelector::callAction(std::string_view op, float) {
    if (op != "ChangeColor") return false;
    ChangeColor();
    return true;
}

void ColorSelector::onStart() {
    maxColor = static_cast<int>(colors.size());
    // Only reports: whole colours that were read stay usable.
    if (partialColor_ || colors.empty())
        engine().log().error("ColorSelector " + object().path() + ": \"colors\" needs four numbers (r, g, b, a) a colour");
    meshRenderer = object().getComponent<MeshRenderer>();
}

void ColorSelector::onFrame() {
    if (engine().input().keyDown("space")) ChangeColor();
}

void ColorSelector::ChangeColor() {
    // An empty list has nothing to give; the material stays as it is.
    if (colors.empty()) return;
    // The upper end is exclusive: three colours give 0, 1 or 2, so the index stays in the list.
    const int i = engine().random().range(0, static_cast<int>(colors.size()));
    selectedColor = colors[static_cast<size_t>(i)];
    char line[96];
    std::snprintf(line, sizeof line, "RGBA(%.3f, %.3f, %.3f, %.3f)", selectedColor.r, selectedColor.g, selectedColor.b,
                  selectedColor.a);
    engine().log().info(line);
    if (meshRenderer) meshRenderer->setColor(selectedColor);
}

}  // namespace tq
