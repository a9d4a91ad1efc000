/*
 * Writes a snapshot of the running game as one JSON text: clock and scene, then the objects, the
 * stored preferences, the sounds played and the vibrations. dumpJson builds the text front to back
 * in a single string and calls dumpObject for each object the scene visits, which in turn asks
 * screenRect for the place on screen. The commas are set by hand: each list has its own flag that
 * is true until its first item is written. Names and other free text go through jsonQuote so that
 * they cannot break the syntax.
 */
#include "app/Dump.h"

#include <optional>
#include <utility>
#include <variant>

#include "platform/audio/Audio.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/render/CameraView.h"
#include "platform/render/Effects.h"
#include "platform/render/Graphics.h"
#include "platform/storage/JsonWrite.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace tq {

namespace {

std::string vec(std::initializer_list<float> v) {
    std::string s = "[";
    bool first = true;
    for (float f : v) {
        s += (first ? "" : ", ") + jsonFloat(f);
        first = false;
    }
    return s + "]";
}

// Where the object shows on the reference screen, [x, y, w, h] from the bottom left: a UI
// object's laid-out rectangle, a drawn mesh's projected bounds. Nothing for the rest.
std::string screenRect(const SceneObject& o, const CameraView& view) {
    std::optional<std::pair<Vec2, Vec2>> box;
    // The canvas decides first: a UI object that cannot be placed gets no rectangle, even if it
    // also carries a mesh.
    if (canvasOf(o)) {
        if (auto placed = placeObject(o)) box = {placed->boundsMin, placed->boundsMax};
    } else if (auto* mesh = o.getComponent<MeshRenderer>(); mesh && mesh->isActiveAndEnabled()) {
        if (auto b = screenBounds(view, *mesh)) box = {b->min, b->max};
    }
    // An empty text lets the caller append the result without a test; otherwise the field brings
    // its own leading comma.
    if (!box) return "";
    // Turns two corners into a corner and a size: (100, 200) and (300, 260) become [100, 200, 200,
    // 60].
    const Vec2 size = box->second - box->first;
    return ", \"screenRect\": " + vec({box->first.x, box->first.y, size.x, size.y});
}

// first belongs to the caller and is passed by reference, so it carries over from one object to
// the next and only the first goes without a comma.
void dumpObject(const SceneObject& o, const CameraView& view, std::string& out, bool& first) {
    out += first ? "\n" : ",\n";
    first = false;
    Vec3 p = o.position();
    Vec3 s = o.lossyScale();
    Vec3 e = o.eulerAngles();
    // The parent is given by its path, or as a bare null for an object that has none.
    out += "  {\"path\": " + jsonQuote(o.path()) + ", \"name\": " + jsonQuote(o.name()) +
           ", \"parent\": " + (o.parent() ? jsonQuote(o.parent()->path()) : std::string("null")) +
           ", \"tag\": " + jsonQuote(o.tag()) + ", \"layer\": " + std::to_string(o.layer()) +
           ", \"activeSelf\": " + (o.activeSelf() ? "true" : "false") +
           ", \"activeInHierarchy\": " + (o.activeInHierarchy() ? "true" : "false") +
           ", \"position\": " + vec({p.x, p.y, p.z}) + ", \"rotation\": " + vec({e.x, e.y, e.z}) +
           ", \"scale\": " + vec({s.x, s.y, s.z}) + ", \"components\": [";
    bool firstC = true;
    for (auto& c : o.components()) {
        out += (firstC ? "" : ", ") + jsonQuote(c->typeName());
        firstC = false;
    }
    out += "]";
    // From here on the fields are optional. Each starts with its own comma, which is valid because
    // the component list always comes before them.
    out += screenRect(o, view);
    if (auto* t = o.getComponent<Text>()) {
        out += ", \"text\": " + jsonQuote(t->text());
        out += ", \"color\": " + vec({t->color().r, t->color().g, t->color().b, t->color().a});
    }
    if (auto* i = o.getComponent<Image>()) {
        out += ", \"sprite\": " + jsonQuote(i->sprite()) + ", \"fill\": " + jsonFloat(i->fillAmount());
        // An object with both a Text and an Image would otherwise get the key "color" twice; the
        // text's colour is the one kept.
        if (!o.getComponent<Text>()) out += ", \"color\": " + vec({i->color().r, i->color().g, i->color().b, i->color().a});
    }
    if (auto* b = o.getComponent<Button>()) out += std::string(", \"interactable\": ") + (b->interactable() ? "true" : "false");
    if (auto* fx = o.getComponent<ParticleEffect>())
        out += std::string(", \"playing\": ") + (fx->isPlaying() ? "true" : "false") +
               ", \"plays\": " + std::to_string(fx->playCount());
    out += "}";
}

}  // namespace

std::string dumpJson(Engine& engine) {
    // The time is narrowed to a float and loses fine digits in a long run, while the frame number
    // next to it stays exact.
    std::string out = "{\"time\": " + jsonFloat(static_cast<float>(engine.clock().timeSec)) +
                      ", \"frame\": " + std::to_string(engine.clock().frameCount) +
                      ", \"scene\": " + jsonQuote(engine.scene().activeSceneName()) + ", \"objects\": [";
    bool first = true;
    // Taken once before the walk, so the mesh rectangles of one dump share the same view.
    const CameraView view = CameraView::of(engine.scene());
    engine.scene().forEachObject([&](SceneObject& o) { dumpObject(o, view, out, first); });
    out += "\n], \"prefs\": {";
    bool firstP = true;
    for (const auto& e : engine.prefs().entries()) {
        out += (firstP ? "\n" : ",\n");
        firstP = false;
        // The type is written beside the value because a JSON number alone does not tell a stored
        // int from a stored float.
        out += "  " + jsonQuote(e.key) + ": ";
        if (auto* i = std::get_if<int32_t>(&e.value))
            out += "{\"type\": \"int\", \"value\": " + std::to_string(*i) + "}";
        else if (auto* f = std::get_if<float>(&e.value))
            out += "{\"type\": \"float\", \"value\": " + jsonFloat(*f) + "}";
        else
            out += "{\"type\": \"string\", \"value\": " + jsonQuote(std::get<std::string>(e.value)) + "}";
    }
    out += "\n}";
    // What the game played and how it vibrated so far, in order.
    out += ", \"sounds\": [";
    // With no audio system the key is still written, with an empty list, so a reader can count on
    // finding it. The vibrations below work the same way.
    if (AudioSystem* audio = AudioSystem::of(engine)) {
        bool firstS = true;
        for (const PlayedSound& p : audio->played()) {
            out += (firstS ? "\n" : ",\n");
            firstS = false;
            out += "  {\"time\": " + jsonFloat(static_cast<float>(p.timeSec)) + ", \"clip\": " + jsonQuote(p.clip) +
                   ", \"source\": " + jsonQuote(p.source) + ", \"volume\": " + jsonFloat(p.volume) + "}";
        }
    }
    out += "], \"vibrations\": [";
    if (Vibration* vib = Vibration::of(engine)) {
        bool firstV = true;
        for (const VibrationRecord& v : vib->vibrations()) {
            out += (firstV ? "" : ", ");
            firstV = false;
            out += "{\"time\": " + jsonFloat(static_cast<float>(v.timeSec)) +
                   ", \"milliseconds\": " + std::to_string(v.milliseconds) + "}";
        }
    }
    // Closes the vibration list and the outer object; the line end makes the dump a complete text
    // file.
    out += "]}\n";
    return out;
}

}  // namespace tq
