#pragma once
// Scene and template files (JSON): what objects a scene or template holds, their
// components and the components' fields by name. Parsing is a pure function from text to
// a description; Scene builds objects from it through the ComponentRegistry.
//
// Shape:
//   { "name": "Game", "settings": { "gravity": [0,-9.81,0] },
//     "objects": [ { "name": "Level Parent", "tag": "", "layer": 0, "active": true,
//                    "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//                    "template": "Current Levels/Level 1",          (optional: copy of a template)
//                    "components": [ { "type": "LevelManager", "LevelsListA": ["Level 1"] } ],
//                    "children": [ ... ] } ] }
// A template file has the same shape with exactly one object under "objects".
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"

namespace tq {

class FieldReader;
class Log;
class SceneObject;
class Component;

// The fields of one component as the file gives them; opaque outside SceneFile.cpp.
struct FieldData;

struct ComponentDesc {
    std::string type;
    std::string place;  // "line 12" of the component in its file
    std::shared_ptr<const FieldData> fields;
};

struct ObjectDesc {
    std::string name = "Object";
    std::string tag;
    int layer = 0;
    bool active = true;
    Vec3 position{};
    Vec3 rotationDeg{};
    Quat rotation{};  // rotationDeg as the parser turned it (identity when none is given)
    Vec3 scale{1, 1, 1};
    std::string templatePath;  // non-empty: this object is a copy of that template
    bool hasName = false, hasPosition = false, hasRotation = false, hasScale = false;
    std::string place;
    std::vector<ComponentDesc> components;
    std::vector<ObjectDesc> children;
};

struct SceneDesc {
    std::string name;
    std::string file;
    std::optional<ComponentDesc> settings;  // read like a component's fields
    std::vector<ObjectDesc> objects;
};

struct Template;
using TemplateRef = std::shared_ptr<const Template>;

struct Template {
    std::string path;  // resource path, "Current Levels/Level 1"
    std::string file;
    ObjectDesc root;
    const std::string& name() const { return root.name; }
};

// Parses a scene file. Errors name the file and the line and column of the fault.
Result<SceneDesc> parseSceneFile(std::string_view text, const std::string& file);
// Parses a template file: one root object.
Result<Template> parseTemplateFile(std::string_view text, const std::string& file, const std::string& path);

// Reads fields into a component; unknown fields and wrong kinds are logged as errors
// (file, place, field) and skipped. Links are handed to linkSink for later resolution.
struct PendingLink {
    static constexpr size_t kNoIndex = static_cast<size_t>(-1);
    std::string path;
    // Where the link is written, for a report: the file and the component's place (both
    // outlive the build that resolves the link), the field and its place in a list. A load
    // resolves links by the thousand and reports almost none, so the place is put together
    // only when asked for.
    const std::string* file = nullptr;
    const std::string* component = nullptr;
    std::string field;
    size_t index = kNoIndex;
    std::function<bool(SceneObject*)> assign;  // false: the object lacks the linked component

    // "objects[0].components[1](Holder).target[2]"
    std::string place() const;
};
class Resources;
// The first read of a description that logs nothing is kept: later reads of the same
// description (the next copies of a template) take the values from it instead of the JSON,
// with the same result, and read the JSON again where a component asks for other fields.
void readFields(const ComponentDesc& desc, const std::string& file, Component& target, Resources* resources,
                Log& log, std::vector<PendingLink>& links);
// Whether a read of desc has been kept for the reads after it.
bool fieldsKept(const ComponentDesc& desc);
// The same for a plain struct (scene settings): fn lists its fields.
void readFieldsInto(const ComponentDesc& desc, const std::string& file, const std::function<void(FieldReader&)>& fn,
                    Log& log);

}  // namespace tq
