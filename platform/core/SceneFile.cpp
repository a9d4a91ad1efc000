/*
 * Turns the JSON text of scenes and templates into descriptions, and fills components from those
 * descriptions. Parsing checks the structure strictly and stops at the first error, but keeps each
 * component's own object unread, as a copy in FieldData. readFields then hands a JsonFieldReader
 * to the component, which asks for its fields by name; wrong values and unknown fields are logged
 * and reading goes on. The first read that logs nothing is published in the shared FieldData, and
 * later reads replay it by position, falling back to the JSON once the calls differ. Links between
 * objects are only queued as PendingLink entries.
 */
#include "platform/core/SceneFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"

namespace tq {

using nlohmann::json;

// What one clean read of a component's fields took from its description, call by call:
// each copy of the same template reads the same values, so later reads take them from here
// instead of looking every name up in the JSON and converting it again.
struct FieldTake {
    enum class Kind : uint8_t {
        Int, Float, Bool, String, Vec2, Vec3, Color, Strings, Floats, Template, Templates, Link, LinkList
    };
    std::string name;
    Kind kind = Kind::Int;
    // Points into FieldData::value. A replay that diverges needs this address to mark the field as
    // used.
    const json* source = nullptr;  // nullptr: the description leaves the field out
    int i = 0;
    bool b = false;
    // Float uses f[0], Vec2 the first two, Vec3 the first three and Color all four as r, g, b, a.
    std::array<float, 4> f{};
    std::vector<float> floats;
    // A string; or for lists, paths and links: the strings, with an empty slot for a null link.
    std::vector<std::string> strings;
    // Runs parallel to strings, and is filled for Link and LinkList only. It tells a null link
    // from a link whose path is an empty string.
    std::vector<bool> null;
};

// The takes stand in call order, and a field missing from the JSON gets one too. Replay matches by
// position, so leaving out the absent ones would shift those that follow.
struct FieldRecording {
    std::vector<FieldTake> takes;
};

// Held through a shared_ptr, so copies of a ComponentDesc share one value and one recording. It
// can't be copied itself: it owns the recording, and the takes hold addresses inside value, which
// must therefore stay unchanged once a read has begun.
struct FieldData {
    json value;  // the component's object, "type" included
    // Set once by the first read that logged nothing; read by every later one.
    mutable std::atomic<const FieldRecording*> recording{nullptr};
    FieldData() = default;
    FieldData(const FieldData&) = delete;
    FieldData& operator=(const FieldData&) = delete;
    // Frees the recording that JsonFieldReader::finish handed over; with none published this
    // deletes a null pointer, which does nothing.
    ~FieldData() { delete recording.load(); }
};

namespace {

// Carries the first error out of the recursive parseObject, which returns nothing. The file name
// is held by reference and must outlive the context.
struct ParseContext {
    const std::string& file;
    std::optional<Error> error;
    void fail(const std::string& place, const std::string& message) {
        // Later failures are dropped, so the error reported is the one that stopped the parse.
        if (!error) error = Error{file, place, message};
    }
};

// A number that fits a float; 1e308 would become infinite and poison every transform.
bool readFloat(const json& j, float& out) {
    // out is written only on success here and in readVec3, so a bad value leaves the caller's
    // default in place.
    if (!j.is_number()) return false;
    const double d = j.get<double>();
    // The range is checked before the cast, because converting a double outside the float range is
    // undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
}

bool readVec3(const json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    // Read into a local first: [1, 2, "x"] fails at the third number and must not leave out half
    // changed.
    Vec3 v;
    if (!readFloat(j[0], v.x) || !readFloat(j[1], v.y) || !readFloat(j[2], v.z)) return false;
    out = v;
    return true;
}

// Fills out from one object and, by recursion, its children. Failure shows only in ctx.error, with
// out partly filled, so a caller must test it after each call. The place grows on the way down, as
// in "objects[0].children[2].position".
void parseObject(const json& j, ObjectDesc& out, const std::string& place, ParseContext& ctx) {
    if (!j.is_object()) return ctx.fail(place, "an object must be a JSON object");
    out.place = place;
    // The library keeps object keys sorted, so with two bad keys the one reported is the first by
    // name, not the first in the text.
    for (auto& [key, v] : j.items()) {
        const std::string at = place + "." + key;
        if (key == "name") {
            if (!v.is_string()) return ctx.fail(at, "name must be a string");
            out.name = v.get<std::string>();
            out.hasName = true;
        } else if (key == "tag") {
            if (!v.is_string()) return ctx.fail(at, "tag must be a string");
            out.tag = v.get<std::string>();
        } else if (key == "layer") {
            // Compared as a double, since a huge unsigned number read as int first could wrap into
            // 0 to 31. A value written 5.0 is not an integer to the library and is refused.
            if (!v.is_number_integer() || v.get<double>() < 0 || v.get<double>() > 31)
                return ctx.fail(at, "layer must be an integer from 0 to 31");
            out.layer = v.get<int>();
        } else if (key == "active") {
            if (!v.is_boolean()) return ctx.fail(at, "active must be true or false");
            out.active = v.get<bool>();
        } else if (key == "position") {
            if (!readVec3(v, out.position))
                return ctx.fail(at, "position must be [x, y, z] of finite numbers");
            // Tells a position given as the default value apart from one not given at all;
            // hasRotation, hasScale and hasName do the same.
            out.hasPosition = true;
        } else if (key == "rotation") {
            if (!readVec3(v, out.rotationDeg)) return ctx.fail(at, "rotation must be [x, y, z] degrees");
            // Both forms are kept: the degrees as written and the quaternion made from them.
            out.rotation = Quat::fromEuler(out.rotationDeg);
            out.hasRotation = true;
        } else if (key == "scale") {
            if (!readVec3(v, out.scale)) return ctx.fail(at, "scale must be [x, y, z]");
            out.hasScale = true;
        } else if (key == "template") {
            if (!v.is_string()) return ctx.fail(at, "template must be a resource path");
            out.templatePath = v.get<std::string>();
        } else if (key == "components") {
            if (!v.is_array()) return ctx.fail(at, "components must be a list");
            for (size_t i = 0; i < v.size(); ++i) {
                const json& c = v[i];
                std::string cp = at + "[" + std::to_string(i) + "]";
                // contains must come before the lookup, because indexing a const JSON object with
                // a missing key is undefined.
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                    return ctx.fail(cp, "a component needs a \"type\" string");
                ComponentDesc cd;
                cd.type = c["type"].get<std::string>();
                // For a second component of type "Light" this gives
                // "objects[0].components[1](Light)"; field errors add "." and the field name.
                cd.place = cp + "(" + cd.type + ")";
                auto data = std::make_shared<FieldData>();
                // A copy, because the parsed document is gone once parseSceneFile returns, while
                // the fields are read later. The recorded source addresses point into this copy.
                data->value = c;
                cd.fields = std::move(data);
                out.components.push_back(std::move(cd));
            }
        } else if (key == "children") {
            if (!v.is_array()) return ctx.fail(at, "children must be a list");
            for (size_t i = 0; i < v.size(); ++i) {
                ObjectDesc child;
                std::string cp = at + "[" + std::to_string(i) + "]";
                parseObject(v[i], child, cp, ctx);
                // Tested before the child is stored, so an error deep down unwinds through each
                // parent without further parsing.
                if (ctx.error) return;
                out.children.push_back(std::move(child));
            }
        } else {
            // Unknown keys are errors, so a misspelt "postion" is reported rather than silently
            // leaving the default.
            return ctx.fail(at, "unknown object key \"" + key + "\"");
        }
        if (ctx.error) return;
    }
}

// Deeper nesting than any content needs; the object reader recurses once per level.
constexpr int kMaxJsonDepth = 128;

// This and DuplicateKey are thrown out of the parse callback to stop the parser. Neither derives
// from json::exception, so each needs its own catch.
struct TooDeep {};
struct DuplicateKey {
    std::string key;
};

// Turns what the JSON library throws for bad input into an Error; other exceptions, such as
// running out of memory, pass through.
Result<json> parseJson(std::string_view text, const std::string& file) {
    try {
        // The keys seen in each object being read, innermost last: a key given twice would
        // otherwise quietly keep its last value.
        std::vector<std::set<std::string>> keys;
        const json::parser_callback_t check = [&keys](int depth, json::parse_event_t event, json& parsed) {
            switch (event) {
                case json::parse_event_t::object_start:
                    if (depth >= kMaxJsonDepth) throw TooDeep{};
                    // Only objects get a set. Lists have no keys, and an object inside a list
                    // pushes its own, so the back of keys belongs to the object whose key comes
                    // next.
                    keys.emplace_back();
                    break;
                case json::parse_event_t::array_start:
                    if (depth >= kMaxJsonDepth) throw TooDeep{};
                    break;
                case json::parse_event_t::object_end:
                    if (!keys.empty()) keys.pop_back();
                    break;
                case json::parse_event_t::key:
                    // At a key event, parsed holds the key itself as a JSON string. The same key
                    // in two different objects is fine, as each has its own set.
                    if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                        throw DuplicateKey{parsed.get<std::string>()};
                    break;
                default:
                    break;
            }
            // Returning false would make the parser discard the element; everything is kept here.
            return true;
        };
        return json::parse(text.begin(), text.end(), check);
    } catch (const TooDeep&) {
        return Error{file, "",
                     "broken JSON: lists and objects nested deeper than " + std::to_string(kMaxJsonDepth)};
    } catch (const DuplicateKey& d) {
        return Error{file, "", "broken JSON: key \"" + d.key + "\" given twice in one object"};
    } catch (const json::parse_error& e) {
        // The message carries "line L, column C".
        std::string what = e.what();
        std::string place;
        auto at = what.find("line ");
        if (at != std::string::npos) {
            auto end = what.find(':', at);
            place = what.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        auto colon = what.rfind(": ");
        return Error{file, place, "broken JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2))};
    } catch (const json::exception& e) {
        // A number past double range ("1e400") and the like.
        std::string what = e.what();
        // Drops the library's bracketed error id from the front of the message; the 2 skips the
        // bracket and the space.
        auto bracket = what.find("] ");
        return Error{file, "",
                     "broken JSON: " + (bracket == std::string::npos ? what : what.substr(bracket + 2))};
    }
}

}  // namespace

// Structural errors end the parse and come back as the result. Component fields aren't looked at
// here, so a wrong field value shows up only when the component is read.
Result<SceneDesc> parseSceneFile(std::string_view text, const std::string& file) {
    auto parsed = parseJson(text, file);
    if (!parsed) return parsed.error();
    const json& j = parsed.value();
    if (!j.is_object()) return Error{file, "", "a scene file must hold a JSON object"};
    SceneDesc out;
    out.file = file;
    // Shared by the root objects; checking it after each parseObject call is what turns a nested
    // failure into the returned error.
    ParseContext ctx{file, {}};
    for (auto& [key, v] : j.items()) {
        if (key == "name") {
            if (!v.is_string()) return Error{file, "name", "name must be a string"};
            out.name = v.get<std::string>();
        } else if (key == "settings") {
            if (!v.is_object()) return Error{file, "settings", "settings must be an object"};
            ComponentDesc cd;
            // The settings object needs no "type" of its own; this one only serves messages such
            // as "unknown field ... of settings".
            cd.type = "settings";
            cd.place = "settings";
            auto data = std::make_shared<FieldData>();
            data->value = v;
            cd.fields = std::move(data);
            out.settings = std::move(cd);
        } else if (key == "objects") {
            if (!v.is_array()) return Error{file, "objects", "objects must be a list"};
            for (size_t i = 0; i < v.size(); ++i) {
                ObjectDesc o;
                parseObject(v[i], o, "objects[" + std::to_string(i) + "]", ctx);
                if (ctx.error) return *ctx.error;
                out.objects.push_back(std::move(o));
            }
        } else {
            return Error{file, key, "unknown scene key \"" + key + "\""};
        }
    }
    return out;
}

// A template uses the scene format, so parseSceneFile does the checking. A name or settings in the
// file must have the right JSON type but are not kept in the template.
Result<Template> parseTemplateFile(std::string_view text, const std::string& file, const std::string& path) {
    auto scene = parseSceneFile(text, file);
    if (!scene) return scene.error();
    // Guards the [0] below against an empty list, and refuses further roots instead of dropping
    // them.
    if (scene.value().objects.size() != 1)
        return Error{file, "objects", "a template holds exactly one root object"};
    Template t;
    t.path = path;
    t.file = file;
    t.root = std::move(scene.value().objects[0]);
    return t;
}

namespace {

// Field names are short: up to 16 bytes are compared as two words read from both ends,
// without a call into the library for every field of every copy.
bool sameName(const std::string& recorded, std::string_view name) {
    const size_t n = name.size();
    if (recorded.size() != n) return false;
    const char* a = recorded.data();
    const char* b = name.data();
    // The two words may overlap: for 10 bytes they cover 0 to 7 and 2 to 9, so each byte is
    // compared and none outside the name is read. memcpy is used because the addresses may be
    // unaligned.
    if (n >= 8 && n <= 16) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // The same with 4-byte words: 5 bytes are covered by 0 to 3 and 1 to 4.
    if (n >= 4 && n < 8) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

// Serves one read: construct it, let the component call field for each value, then call finish
// once. It records when no recording exists, replays when one does, and after a divergence reads
// the JSON without recording. Each field method asks replayed first, then record, then take. A
// field absent from the JSON leaves the component's value as it was.
class JsonFieldReader final : public FieldReader {
public:
    using Kind = FieldTake::Kind;

    // Keeps references to its arguments, so they must outlive the reader. The acquire load pairs
    // with the exchange in finish, so a recording made on another thread is seen complete.
    JsonFieldReader(const ComponentDesc& desc, const std::string& file, Resources* resources, Log& log,
                    std::vector<PendingLink>& links)
        : desc_(desc), file_(file), resources_(resources), log_(log), links_(links),
          replay_(desc.fields->recording.load(std::memory_order_acquire)) {
        if (!replay_) recording_ = std::make_unique<FieldRecording>();
    }

    void field(std::string_view name, int& v) override {
        if (const FieldTake* t = replayed(name, Kind::Int)) {
            // No source means the recorded read found no such field, so v keeps its default as it
            // did then.
            if (t->source) v = t->i;
            return;
        }
        // Recorded before the lookup, so that an absent field still takes its position in the
        // recording.
        FieldTake* r = record(name, Kind::Int);
        if (auto* j = take(name, r)) {
            // Compared as a double: an unsigned number past 2^63 must not wrap into range.
            if (j->is_number_integer() && j->get<double>() >= INT32_MIN && j->get<double>() <= INT32_MAX)
                v = j->get<int>();
            else
                bad(name, "a 32-bit integer");
            // After bad this stores the unchanged default, which does no harm: bad clears clean_,
            // and finish then drops the recording.
            if (r) r->i = v;
        }
    }
    void field(std::string_view name, float& v) override {
        if (const FieldTake* t = replayed(name, Kind::Float)) {
            if (t->source) v = t->f[0];
            return;
        }
        FieldTake* r = record(name, Kind::Float);
        if (auto* j = take(name, r)) {
            // readFloat leaves v alone on failure, so the component keeps its default.
            if (!readFloat(*j, v)) bad(name, "a number");
            if (r) r->f[0] = v;
        }
    }
    void field(std::string_view name, bool& v) override {
        if (const FieldTake* t = replayed(name, Kind::Bool)) {
            if (t->source) v = t->b;
            return;
        }
        FieldTake* r = record(name, Kind::Bool);
        if (auto* j = take(name, r)) {
            if (j->is_boolean())
                v = j->get<bool>();
            else
                bad(name, "true or false");
            if (r) r->b = v;
        }
    }
    void field(std::string_view name, std::string& v) override {
        if (const FieldTake* t = replayed(name, Kind::String)) {
            if (t->source) v = t->strings[0];
            return;
        }
        FieldTake* r = record(name, Kind::String);
        if (auto* j = take(name, r)) {
            if (j->is_string())
                v = j->get<std::string>();
            else
                bad(name, "a string");
            if (r) r->strings = {v};
        }
    }
    void field(std::string_view name, Vec2& v) override {
        if (const FieldTake* t = replayed(name, Kind::Vec2)) {
            if (t->source) v = {t->f[0], t->f[1]};
            return;
        }
        FieldTake* r = record(name, Kind::Vec2);
        if (auto* j = take(name, r)) {
            // Filled aside so that [1, "x"] doesn't change v.x alone.
            Vec2 read;
            if (j->is_array() && j->size() == 2 && readFloat((*j)[0], read.x) && readFloat((*j)[1], read.y))
                v = read;
            else
                bad(name, "[x, y]");
            if (r) r->f = {v.x, v.y, 0, 0};
        }
    }
    void field(std::string_view name, Vec3& v) override {
        if (const FieldTake* t = replayed(name, Kind::Vec3)) {
            if (t->source) v = {t->f[0], t->f[1], t->f[2]};
            return;
        }
        FieldTake* r = record(name, Kind::Vec3);
        if (auto* j = take(name, r)) {
            if (!readVec3(*j, v)) bad(name, "[x, y, z]");
            if (r) r->f = {v.x, v.y, v.z, 0};
        }
    }
    void field(std::string_view name, Color& v) override {
        if (const FieldTake* t = replayed(name, Kind::Color)) {
            if (t->source) v = {t->f[0], t->f[1], t->f[2], t->f[3]};
            return;
        }
        FieldTake* r = record(name, Kind::Color);
        if (auto* j = take(name, r)) {
            // Alpha starts at 1, so [1, 0, 0] becomes opaque red.
            Color read{0, 0, 0, 1};
            // The size test comes first and guards the indexing; the fourth element is read only
            // when there is one.
            bool ok = j->is_array() && (j->size() == 3 || j->size() == 4) && readFloat((*j)[0], read.r) &&
                      readFloat((*j)[1], read.g) && readFloat((*j)[2], read.b) &&
                      (j->size() == 3 || readFloat((*j)[3], read.a));
            // Leaves the take without its values, which is fine only because bad keeps this
            // recording from being published. The list readers rely on the same.
            if (!ok) return bad(name, "[r, g, b] or [r, g, b, a]");
            v = read;
            if (r) r->f = {v.r, v.g, v.b, v.a};
        }
    }
    void field(std::string_view name, std::vector<std::string>& v) override {
        if (const FieldTake* t = replayed(name, Kind::Strings)) {
            if (t->source) v = t->strings;
            return;
        }
        FieldTake* r = record(name, Kind::Strings);
        if (auto* j = take(name, r)) {
            // Built aside, so one bad element leaves the component's whole list as it was.
            std::vector<std::string> out;
            if (j->is_array())
                for (auto& e : *j) {
                    if (!e.is_string()) return bad(name, "a list of strings");
                    out.push_back(e.get<std::string>());
                }
            else
                return bad(name, "a list of strings");
            v = std::move(out);
            if (r) r->strings = v;
        }
    }
    void field(std::string_view name, std::vector<float>& v) override {
        if (const FieldTake* t = replayed(name, Kind::Floats)) {
            if (t->source) v = t->floats;
            return;
        }
        FieldTake* r = record(name, Kind::Floats);
        if (auto* j = take(name, r)) {
            std::vector<float> out;
            if (j->is_array())
                for (auto& e : *j) {
                    float f = 0;
                    if (!readFloat(e, f)) return bad(name, "a list of numbers");
                    out.push_back(f);
                }
            else
                return bad(name, "a list of numbers");
            v = std::move(out);
            if (r) r->floats = v;
        }
    }
    void field(std::string_view name, TemplateRef& v) override {
        // Templates are asked of the resources again: they keep each one they have read.
        if (const FieldTake* t = replayed(name, Kind::Template)) {
            // Only the path is replayed. Should the load fail this time, loadTemplate logs it
            // again for this copy.
            if (t->source) v = loadTemplate(name, t->strings[0]);
            return;
        }
        FieldTake* r = record(name, Kind::Template);
        if (auto* j = take(name, r)) {
            if (!j->is_string()) return bad(name, "a template path");
            if (r) r->strings = {j->get<std::string>()};
            v = loadTemplate(name, j->get<std::string>());
        }
    }
    void field(std::string_view name, std::vector<TemplateRef>& v) override {
        if (const FieldTake* t = replayed(name, Kind::Templates)) {
            if (!t->source) return;
            // Replaces the list as a whole, with one slot per path, including those that fail to
            // load.
            std::vector<TemplateRef> out;
            for (const std::string& path : t->strings) out.push_back(loadTemplate(name, path));
            v = std::move(out);
            return;
        }
        FieldTake* r = record(name, Kind::Templates);
        if (auto* j = take(name, r)) {
            if (!j->is_array()) return bad(name, "a list of template paths");
            std::vector<TemplateRef> out;
            for (auto& e : *j) {
                if (!e.is_string()) return bad(name, "a list of template paths");
                if (r) r->strings.push_back(e.get<std::string>());
                // A missing template keeps its slot empty, as a broken link would.
                out.push_back(loadTemplate(name, e.get<std::string>()));
            }
            v = std::move(out);
        }
    }

    // Reports the fields the component did not ask for, and keeps the read for the next
    // copies when it logged nothing.
    void finish() {
        if (replay_) {
            // The same calls as the recorded read: nothing to report, as then.
            if (!diverged_ && cursor_ == replay_->takes.size()) return;
            diverge();
            reportUnused();
            return;
        }
        // Must run before clean_ is tested, since an unknown field clears it. A read with errors
        // is thus never kept, and each later copy reports them again.
        reportUnused();
        if (clean_ && recording_) {
            const FieldRecording* expected = nullptr;
            // Two readers may finish a first read of the same description together. Only the first
            // exchange succeeds and passes ownership to FieldData; the other recording stays with
            // its unique_ptr and is freed.
            if (desc_.fields->recording.compare_exchange_strong(expected, recording_.get(),
                                                                std::memory_order_acq_rel))
                recording_.release();
        }
    }

protected:
    void outOfRange(std::string_view name, float min, float max) override {
        // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
        std::ostringstream range;
        range << "a number from " << min << " to " << max;
        // Going through bad also keeps the read from being recorded, so the next copy is checked
        // and reported too.
        bad(name, range.str().c_str());
    }
    void linkField(std::string_view name, std::function<bool(SceneObject*)> assign) override {
        if (const FieldTake* t = replayed(name, Kind::Link)) {
            // A null link queues nothing and doesn't call assign, so the target stays as the
            // component set it.
            if (t->source && !t->null[0]) pushLink(name, PendingLink::kNoIndex, t->strings[0], std::move(assign));
            return;
        }
        FieldTake* r = record(name, Kind::Link);
        if (auto* j = take(name, r)) {
            if (r) {
                // Filled before the type checks because a null link is a clean read and must be
                // replayed as null.
                r->strings = {j->is_string() ? j->get<std::string>() : std::string()};
                r->null = {j->is_null()};
            }
            if (j->is_null()) return;
            if (!j->is_string()) return bad(name, "an object path");
            pushLink(name, PendingLink::kNoIndex, j->get<std::string>(), std::move(assign));
        }
    }
    // List positions are kept: for ["a", null, "b"] links are queued for 0 and 2, and slot 1 is
    // assigned nullptr at once. The size argument isn't used.
    void linkListField(std::string_view name, size_t,
                       std::function<bool(size_t, SceneObject*)> assign) override {
        if (const FieldTake* t = replayed(name, Kind::LinkList)) {
            if (!t->source) return;
            for (size_t i = 0; i < t->strings.size(); ++i) {
                if (t->null[i]) {
                    // Must be repeated on each replay, as assign acts on this copy of the
                    // component.
                    assign(i, nullptr);
                    continue;
                }
                pushListLink(name, i, t->strings[i], assign);
            }
            return;
        }
        FieldTake* r = record(name, Kind::LinkList);
        if (auto* j = take(name, r)) {
            if (!j->is_array()) return bad(name, "a list of object paths");
            for (size_t i = 0; i < j->size(); ++i) {
                const json& e = (*j)[i];
                if (e.is_null()) {
                    if (r) {
                        r->strings.emplace_back();
                        r->null.push_back(true);
                    }
                    assign(i, nullptr);
                    continue;
                }
                if (!e.is_string()) return bad(name, "a list of object paths");
                if (r) {
                    r->strings.push_back(e.get<std::string>());
                    r->null.push_back(false);
                }
                pushListLink(name, i, e.get<std::string>(), assign);
            }
        }
    }

private:
    // The recorded take for this call when the replay still follows the recorded calls.
    const FieldTake* replayed(std::string_view name, Kind kind) {
        // After a divergence the cursor no longer matches the calls, so the replay isn't taken up
        // again.
        if (!replay_ || diverged_) return nullptr;
        if (cursor_ < replay_->takes.size()) {
            const FieldTake& t = replay_->takes[cursor_];
            // The kind must match too: the same name asked for as another type would read members
            // of the take that were never filled.
            if (t.kind == kind && sameName(t.name, name)) {
                ++cursor_;
                return &t;
            }
        }
        // Another call than last time (fields that depend on the component's state): the
        // rest is read from the description as usual.
        diverge();
        return nullptr;
    }
    // From here on the description is read directly; what the replay took counts as taken.
    void diverge() {
        if (diverged_) return;
        diverged_ = true;
        // Say the recording holds a, b, c and the calls are a, d. The cursor stands at 1, so a is
        // marked used here and d comes from the JSON. Without this, reportUnused would call a
        // unknown.
        for (size_t i = 0; i < cursor_; ++i)
            if (const json* source = replay_->takes[i].source) markUsed(source);
    }
    // The take of this call in the recording being made, if one is.
    FieldTake* record(std::string_view name, Kind kind) {
        // Null while replaying, even after a divergence, so a published recording is not altered
        // or replaced.
        if (!recording_) return nullptr;
        // The returned pointer holds only until the next take is added, as the vector may then
        // move; use it within the one field call.
        FieldTake& t = recording_->takes.emplace_back();
        t.name = std::string(name);
        t.kind = kind;
        return &t;
    }
    void pushLink(std::string_view name, size_t index, const std::string& path,
                  std::function<bool(SceneObject*)> assign) {
        PendingLink& l = links_.emplace_back();
        l.path = path;
        // File and component are addresses, not copies, so the file string and the description
        // must live until the link has been used.
        l.file = &file_;
        l.component = &desc_.place;
        l.field = std::string(name);
        l.index = index;
        l.assign = std::move(assign);
    }
    void pushListLink(std::string_view name, size_t i, const std::string& path,
                      const std::function<bool(size_t, SceneObject*)>& assign) {
        // Each link gets its own copy of assign with its index bound, because the link outlives
        // this call.
        pushLink(name, i, path, [assign, i](SceneObject* o) { return assign(i, o); });
    }

    void reportUnused() {
        const json& obj = desc_.fields->value;
        // Every field taken (each at most once) and "type": nothing to report.
        if (usedCount_ + overflow_.size() + obj.count("type") == obj.size()) return;
        for (auto& [key, value] : obj.items()) {
            if (key == "type" || wasUsed(&value)) continue;
            clean_ = false;
            log_.error(Error{file_, desc_.place + "." + key, "unknown field \"" + key + "\" of " + desc_.type}
                           .describe());
        }
    }

    const json* take(std::string_view name, FieldTake* r = nullptr) {
        const json& obj = desc_.fields->value;
        auto it = obj.find(name);
        if (it == obj.end()) return nullptr;
        const json* value = &*it;
        // Marked even if the value proves to have the wrong type, so it is reported once as bad
        // and not again as unknown.
        markUsed(value);
        if (r) r->source = value;
        return value;
    }
    void markUsed(const json* value) {
        // Keeps each address once; a field asked for twice would otherwise upset the count in
        // reportUnused.
        if (wasUsed(value)) return;
        // The first 32 fields need no allocation; the 33rd goes to overflow_.
        if (usedCount_ < used_.size())
            used_[usedCount_++] = value;
        else
            overflow_.push_back(value);
    }
    bool wasUsed(const json* value) const {
        for (size_t i = 0; i < usedCount_; ++i)
            if (used_[i] == value) return true;
        return std::find(overflow_.begin(), overflow_.end(), value) != overflow_.end();
    }
    void bad(std::string_view name, const char* expected) {
        clean_ = false;
        log_.error(Error{file_, desc_.place + "." + std::string(name),
                         "field \"" + std::string(name) + "\" must be " + expected}
                       .describe());
    }
    TemplateRef loadTemplate(std::string_view name, const std::string& path) {
        // Without resources, as when settings are read, each path counts as missing.
        TemplateRef t = resources_ ? resources_->loadTemplate(path) : nullptr;
        if (!t) {
            // A failed load isn't kept, so the next copy tries the path again.
            clean_ = false;
            log_.error(Error{file_, desc_.place + "." + std::string(name), "no template \"" + path + "\""}
                           .describe());
        }
        return t;
    }

    const ComponentDesc& desc_;
    const std::string& file_;
    Resources* resources_;
    Log& log_;
    std::vector<PendingLink>& links_;
    // The fields taken, by address in the description; the rare long list goes on in overflow_.
    std::array<const json*, 32> used_;  // the first usedCount_ are set
    size_t usedCount_ = 0;
    std::vector<const json*> overflow_;
    // Replaying an earlier clean read, or recording this one.
    const FieldRecording* replay_;
    // Index of the take expected next, and so also the number already replayed.
    size_t cursor_ = 0;
    bool diverged_ = false;
    // Set only when no recording existed at construction; owned here until finish publishes it.
    std::unique_ptr<FieldRecording> recording_;
    bool clean_ = true;
};

}  // namespace

std::string PendingLink::place() const {
    // Gives for instance "objects[0].components[1](Light).targets[2]"; a single link has kNoIndex
    // and no bracket.
    std::string out = (component ? *component : std::string()) + "." + field;
    if (index != kNoIndex) out += "[" + std::to_string(index) + "]";
    return out;
}

// Appends links to the caller's list, so one list can collect them from many components.
// desc.fields must be set, because the reader's constructor reads through it.
void readFields(const ComponentDesc& desc, const std::string& file, Component& target, Resources* resources,
                Log& log, std::vector<PendingLink>& links) {
    JsonFieldReader reader(desc, file, resources, log, links);
    target.fields(reader);
    // Only after the component has made its calls is it known which fields went unused and whether
    // the read was clean.
    reader.finish();
}

bool fieldsKept(const ComponentDesc& desc) {
    // Once true it stays true, as a published recording is not taken back. Unlike readFields, this
    // accepts a description without fields.
    return desc.fields && desc.fields->recording.load(std::memory_order_acquire) != nullptr;
}

// Scene settings read through the same reader.
void readFieldsInto(const ComponentDesc& desc, const std::string& file, const std::function<void(FieldReader&)>& fn,
                    Log& log) {
    // The reader needs somewhere to queue links; this list ends with the call, so links in
    // settings are not resolved.
    std::vector<PendingLink> links;
    JsonFieldReader reader(desc, file, nullptr, log, links);
    fn(reader);
    reader.finish();
}

}  // namespace tq
