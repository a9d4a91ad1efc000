#pragma once
// What the 3D view is made of: the camera's lens, the meshes drawn for objects, their
// materials. These hold state only; the Renderer reads
// them each frame, and headless runs keep (and dump) the same state without drawing.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace tq {

class ComponentRegistry;

// The lens of the view. The renderer uses the first active Camera; with none it looks
// through the object named "Main Camera" with these defaults. The camera looks along its
// object's +z, with +y up.
class Camera final : public Component {
public:
    float fovDeg = 60.0f;  // vertical field of view
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    Color background{0.56f, 0.80f, 0.96f, 1.0f};  // sky above the horizon

    std::string_view typeName() const override { return "Camera"; }
    void fields(FieldReader& f) override;
};

// A sun: a directional light shining along its object's +z. The renderer lights the world
// with the first active, enabled Light of the scene; with Lights in the scene but none on,
// only the ambient and the fill light remain; with no Light at all it keeps a default key
// along the object named "Directional Light". Colours are linear 0..1 per channel.
class Light final : public Component {
public:
    Color color{0.78f, 0.70f, 0.58f, 1.0f};  // the key light
    float intensity = 1.0f;                   // times color
    Color fillColor{0.22f, 0.28f, 0.42f, 1.0f};     // a cool light from the opposite side
    Color skyAmbient{0.36f, 0.40f, 0.50f, 1.0f};    // light from above
    Color groundAmbient{0.26f, 0.22f, 0.21f, 1.0f}; // light from below
    // Multiplies the camera's background, so an evening or a night sky follows its sun.
    Color skyTint{1.0f, 1.0f, 1.0f, 1.0f};

    std::string_view typeName() const override { return "Light"; }
    // File fields of the same names.
    void fields(FieldReader& f) override;
};

enum class MeshShape { Box = 0, Sphere = 1, Cylinder = 2, Plane = 3, Capsule = 4 };

// "box", "sphere", "cylinder", "plane", "capsule" (nothing for another word).
std::optional<MeshShape> meshShapeFromName(std::string_view name);
std::string_view meshShapeName(MeshShape shape);

// The look of a surface: a base colour, a second colour for the pattern, a gloss.
enum class SurfacePattern { Plain = 0, Stripes = 1, Dots = 2, Checks = 3, Swirl = 4 };
struct Material {
    Color color{1, 1, 1, 1};
    Color secondColor{1, 1, 1, 1};
    SurfacePattern pattern = SurfacePattern::Plain;
    float gloss = 0.3f;  // 0 matte .. 1 shiny
    bool known = true;   // false: the name was not one we know (a fallback look)
};

// Materials by resource name. "Materials/ball-N" (N = 0..17) are the ball shop's balls;
// "Materials/<colour word>" (red, orange, yellow, green, teal, blue, purple, pink, white,
// sand, wood, dark, gold) are plain candy colours. Another name gets a look made from the
// name's hash and known = false. Pure: the same name always gives the same material.
Material materialByName(std::string_view name);
constexpr int kBallMaterialCount = 18;

// Draws a mesh at its object's transform. The shapes fill the unit cube centred on the
// object (box 1x1x1, sphere and cylinder 1 across; the cylinder 1 tall), a capsule is 1
// across and 2 tall, a plane is 1x1 in x and z facing +y; the object's scale sizes them.
class MeshRenderer final : public Component {
public:
    MeshShape shape = MeshShape::Box;
    // Shadows: a soft round shadow on the receivers below (ball, loose obstacles).
    bool castShadow = true;
    // A box that receives shadows on its top face (the table).
    bool receiveShadow = false;

    // The material by resource name ("Materials/ball-3"); sets the colour to the
    // material's colour. An empty name keeps the current look.
    const std::string& materialName() const { return materialName_; }
    void setMaterial(std::string name);
    const Material& material() const { return material_; }
    // The material colour (overrides the material's base colour until the next setMaterial).
    Color color() const { return material_.color; }
    void setColor(Color c) { material_.color = c; }

    std::string_view typeName() const override { return "MeshRenderer"; }
    // File fields: "shape" (word), "material", "color", "secondColor", "pattern" (int),
    // "gloss", "castShadow", "receiveShadow", "enabled".
    void fields(FieldReader& f) override;

private:
    std::string materialName_;
    Material material_;
};

// Registers Camera, Light and MeshRenderer under their type names (Animator.h has the animator).
void registerGraphicsComponents(ComponentRegistry& registry);

}  // namespace tq
