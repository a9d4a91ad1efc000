// Template copies after the first take their components' fields from the first read of the
// same description: over every shipped template and the game scene, a component read that
// way holds the same values and gives the same links as one read from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Registry.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneFile.h"

namespace tq {
namespace {

// Writes every field a component lists, with its value, as text.
class FieldDump final : public FieldReader {
public:
    std::ostringstream out;

    // The overloads take references because the same interface also fills fields. Here they only
    // read, so dumping leaves the values as they were. Entries follow the order in which the
    // component lists its fields.
    void field(std::string_view name, int& v) override { out << name << "=" << v << ";"; }
    void field(std::string_view name, float& v) override { out << name << "=" << v << ";"; }
    void field(std::string_view name, bool& v) override { out << name << "=" << v << ";"; }
    void field(std::string_view name, std::string& v) override { out << name << "=\"" << v << "\";"; }
    void field(std::string_view name, Vec2& v) override { out << name << "=" << v.x << "," << v.y << ";"; }
    void field(std::string_view name, Vec3& v) override {
        out << name << "=" << v.x << "," << v.y << "," << v.z << ";";
    }
    void field(std::string_view name, Color& v) override {
        out << name << "=" << v.r << "," << v.g << "," << v.b << "," << v.a << ";";
    }
    void field(std::string_view name, std::vector<std::string>& v) override {
        out << name << "=[";
        // The quotes keep element borders visible: one string "a,b" and the two strings "a" and
        // "b" give different text.
        for (auto& s : v) out << "\"" << s << "\",";
        out << "];";
    }
    void field(std::string_view name, std::vector<float>& v) override {
        out << name << "=[";
        for (float f : v) out << f << ",";
        out << "];";
    }
    void field(std::string_view name, TemplateRef& v) override {
        // A template is compared by its path, not by its pointer, and an unset one gets a text of
        // its own.
        out << name << "=" << (v ? v->path : "(none)") << ";";
    }
    void field(std::string_view name, std::vector<TemplateRef>& v) override {
        out << name << "=[";
        for (auto& t : v) out << (t ? t->path : "(none)") << ",";
        out << "];";
    }

protected:
    // The mark goes into the same text, so a value reported out of range on one component but not
    // on the other makes the dumps differ.
    void outOfRange(std::string_view name, float, float) override { out << name << " out of range;"; }
    // Links are compared as the reads hand them on (PendingLink), not here.
    void linkField(std::string_view name, std::function<bool(SceneObject*)>) override { out << name << "=link;"; }
    // Only the length of the list is recorded, and the setter is never called.
    void linkListField(std::string_view name, size_t n, std::function<bool(size_t, SceneObject*)>) override {
        out << name << "=links " << n << ";";
    }
};

std::string dumpFields(Component& c) {
    FieldDump d;
    c.fields(d);
    return d.out.str();
}

// One line per link, in the order the reads queued them, so a swapped order counts as a difference
// too. A link without a file name shows "?".
std::string describeLinks(const std::vector<PendingLink>& links) {
    std::string out;
    for (const PendingLink& l : links) out += l.path + " @ " + (l.file ? *l.file : "?") + ":" + l.place() + "\n";
    return out;
}

// Goes depth first, an object's own components before those of its children. The pointers lead
// into the description, which has to outlive the list.
void collect(const ObjectDesc& o, std::vector<const ComponentDesc*>& out) {
    for (const ComponentDesc& c : o.components) out.push_back(&c);
    for (const ObjectDesc& ch : o.children) collect(ch, out);
}

struct Source {
    std::string name, file;
    std::vector<const ComponentDesc*> components;
};

class ShippedTemplates : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so log must stay above resources,
    // which takes it. The registry has to be filled before the test makes components by type name.
    ShippedTemplates() : log(false), resources(TQ_SHIPPED_ASSETS, log) { registerGameComponents(registry); }

    // Every template of the shipped folders, and the game scene.
    std::vector<Source> sources() {
        std::vector<Source> out;
        for (const char* folder : {"Prefabs", "Obstacles", "Environments", "Current Levels"}) {
            const std::vector<TemplateRef> all = resources.loadAllTemplates(folder);
            // An empty folder must fail, or the test would pass without comparing anything from
            // it. EXPECT is used since ASSERT returns no value and cannot stand in a function that
            // returns one.
            EXPECT_FALSE(all.empty()) << folder;
            for (const TemplateRef& t : all) {
                Source s{t->path, t->file, {}};
                collect(t->root, s.components);
                out.push_back(std::move(s));
            }
        }
        // Held in the fixture, not in a local, because the component pointers collected from it
        // are used after this function has returned.
        scene = resources.loadScene("Game");
        EXPECT_TRUE(scene);
        if (scene) {
            Source s{"Scenes/Game", scene->file, {}};
            // A scene has a list of top-level objects where a template has a single root, so each
            // is collected in turn into one Source.
            for (const ObjectDesc& o : scene->objects) collect(o, s.components);
            out.push_back(std::move(s));
        }
        return out;
    }

    Log log;
    Resources resources;
    ComponentRegistry registry;
    std::shared_ptr<const SceneDesc> scene;
};

// Reads each component description twice into two fresh objects of its type, then compares fields
// and links as text. The order matters: the first read is what leaves the kept fields that the
// second one takes.
TEST_F(ShippedTemplates, ALaterCopyReadsTheSameFieldsAndLinksAsTheFirst) {
    std::vector<std::string> types;
    for (const Source& s : sources()) {
        for (const ComponentDesc* cd : s.components) {
            SCOPED_TRACE(s.name + " " + cd->place);
            std::unique_ptr<Component> first = registry.make(cd->type);
            std::unique_ptr<Component> later = registry.make(cd->type);
            // A type missing from the registry stops the test here, before the null pointer would
            // be dereferenced by the reads.
            ASSERT_TRUE(first && later) << cd->type;
            // Each read gets its own log and link list, so the links can be compared side by side
            // and neither read adds to the other's.
            Log firstLog(false), laterLog(false);
            std::vector<PendingLink> firstLinks, laterLinks;
            readFields(*cd, s.file, *first, &resources, firstLog, firstLinks);
            // Shipped content is clean, so its first read is kept for the copies after it.
            ASSERT_TRUE(fieldsKept(*cd));
            // The check above guarantees that kept fields exist at this point. Without it both
            // reads could come from the file, and equal results would say nothing about later
            // copies.
            readFields(*cd, s.file, *later, &resources, laterLog, laterLinks);
            EXPECT_EQ(dumpFields(*later), dumpFields(*first));
            // The links are still pending here: they are compared as path, file and place, with no
            // scene object looked up.
            EXPECT_EQ(describeLinks(laterLinks), describeLinks(firstLinks));
            for (const Log* l : {&firstLog, &laterLog})
                for (auto& line : l->lines()) EXPECT_FALSE(line.isError) << line.text;
            // Notes each type name once, however many components share it, for the check after the
            // loops that the listed kinds were really met.
            if (std::find(types.begin(), types.end(), cd->type) == types.end()) types.push_back(cd->type);
        }
    }
    // Among them every kind an obstacle piece is made of.
    for (const char* kind : {"MeshRenderer", "RigidBody", "BoxCollider", "SphereCollider", "Obstacles"})
        EXPECT_NE(std::find(types.begin(), types.end(), kind), types.end()) << kind;
}

}  // namespace
}  // namespace tq
