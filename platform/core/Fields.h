#pragma once
// Reading a component's fields from a scene or template file, by name.
//
// Each component type lists its fields in one function:
//   void fields(FieldReader& f) override { f.field("offsetZ", offsetZ); f.field("parent", parent); }
// Links (Ref<T>) are given as object paths and resolved once the whole file is built:
// first inside the same file ("Canvas/GamePanel"), then by name anywhere in the scene.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class SceneObject;
struct Template;
using TemplateRef = std::shared_ptr<const Template>;

class FieldReader {
public:
    virtual ~FieldReader() = default;

    // Each reads the named field if the file gives it; a field the file leaves out keeps
    // the value set in the component's constructor. A value of the wrong kind is an error
    // that names the file and place, and leaves the field as it was.
    virtual void field(std::string_view name, int& v) = 0;
    virtual void field(std::string_view name, float& v) = 0;
    virtual void field(std::string_view name, bool& v) = 0;
    virtual void field(std::string_view name, std::string& v) = 0;
    virtual void field(std::string_view name, Vec2& v) = 0;
    virtual void field(std::string_view name, Vec3& v) = 0;
    virtual void field(std::string_view name, Color& v) = 0;
    virtual void field(std::string_view name, std::vector<std::string>& v) = 0;
    virtual void field(std::string_view name, std::vector<float>& v) = 0;
    // A number that only makes sense from min to max (a mass, a radius): outside it is an
    // error like a value of the wrong kind, and the field keeps its value.
    void field(std::string_view name, float& v, float min, float max) {
        float read = v;
        field(name, read);
        if (read >= min && read <= max)
            v = read;
        else
            outOfRange(name, min, max);
    }
    // A template by resource path ("Environments/Forest").
    virtual void field(std::string_view name, TemplateRef& v) = 0;
    virtual void field(std::string_view name, std::vector<TemplateRef>& v) = 0;

    // Enumerations stored as their integer value.
    template <typename E>
        requires std::is_enum_v<E>
    void field(std::string_view name, E& e) {
        int v = static_cast<int>(e);
        field(name, v);
        e = static_cast<E>(v);
    }

    void field(std::string_view name, Ref<SceneObject>& ref) {
        linkField(name, [&ref](SceneObject* o) {
            ref = o;
            return true;
        });
    }
    template <typename T>
    void field(std::string_view name, Ref<T>& ref) {
        linkField(name, [&ref](SceneObject* o) {
            ref = o ? findOn<T>(o) : nullptr;
            return !o || ref;
        });
    }
    void field(std::string_view name, std::vector<Ref<SceneObject>>& refs) {
        linkListField(name, refs.size(), [&refs](size_t i, SceneObject* o) {
            if (refs.size() <= i) refs.resize(i + 1);
            refs[i] = o;
            return true;
        });
    }
    template <typename T>
    void field(std::string_view name, std::vector<Ref<T>>& refs) {
        linkListField(name, refs.size(), [&refs](size_t i, SceneObject* o) {
            if (refs.size() <= i) refs.resize(i + 1);
            refs[i] = o ? findOn<T>(o) : nullptr;
            return !o || refs[i];
        });
    }

protected:
    virtual void outOfRange(std::string_view name, float min, float max) = 0;
    // assign is called later, once the file's objects all exist (nullptr when not found); it
    // returns false when the object found lacks the component the link needs.
    virtual void linkField(std::string_view name, std::function<bool(SceneObject*)> assign) = 0;
    virtual void linkListField(std::string_view name, size_t,
                               std::function<bool(size_t, SceneObject*)> assign) = 0;

private:
    template <typename T>
    static T* findOn(SceneObject* o);
};

}  // namespace tq

#include "platform/core/SceneObject.h"

template <typename T>
T* tq::FieldReader::findOn(SceneObject* o) {
    return o->getComponent<T>();
}
