#pragma once
// Gives its object's material a random colour from a list whenever the space bar goes down.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class MeshRenderer;

class ColorSelector : public Component {
public:
    // The colours to choose from; at least one.
    std::vector<Color> colors;
    Color selectedColor{1, 1, 1, 1};
    Ref<MeshRenderer> meshRenderer;
    int maxColor = 0;

    // Draws a colour from the list and puts it on the material.
    void ChangeColor();

    std::string_view typeName() const override { return "ColorSelector"; }
    // File field "colors": a flat list of numbers, four (r, g, b, a) per colour.
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onStart() override;
    void onFrame() override;

private:
    bool partialColor_ = false;  // the file's list did not split into whole colours
};

}  // namespace tq
