/*
 * Turns "Object:Component.Operation" texts from scene data into bindings and calls the operations
 * they name. parseActionList logs and drops faulty texts, so invokeAction gets bindings with three
 * non-empty parts. Targets are looked up again at each call, so a missing object or component
 * shows up as a logged error then, not at parse time.
 */
#include "platform/ui/Actions.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace tq {

// Splits at the last ':' and then at the first '.' after it, so an object path may itself hold
// colons or dots: "A:B:C.Go" gives "A:B", "C" and "Go".
Result<ActionBinding> parseActionBinding(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return Error{"", "", "\"" + std::string(text) + "\" is not Object:Component.Operation"};
    std::string_view rest = text.substr(colon + 1);
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= rest.size())
        return Error{"", "", "\"" + std::string(text) + "\" is not Object:Component.Operation"};
    return ActionBinding{std::string(text.substr(0, colon)), std::string(rest.substr(0, dot)),
                         std::string(rest.substr(dot + 1))};
}

bool invokeAction(Scene& scene, const ActionBinding& b, float value) {
    Log& log = scene.engine().log();
    SceneObject* target = scene.findByPath(b.objectPath);
    // Only a text without '/' falls back to a search by plain name.
    if (!target && b.objectPath.find('/') == std::string::npos) target = scene.find(b.objectPath);
    if (!target) {
        log.error("action " + b.component + "." + b.method + ": no object \"" + b.objectPath + "\"");
        return false;
    }
    // The first component of the named type decides; a second one of that type is not tried.
    for (auto& c : target->components()) {
        if (c->typeName() != b.component) continue;
        if (c->callAction(b.method, value)) return true;
        log.error("action: " + b.component + " has no operation \"" + b.method + "\"");
        return false;
    }
    log.error("action: no " + b.component + " on \"" + b.objectPath + "\"");
    return false;
}

std::vector<ActionBinding> parseActionList(const std::vector<std::string>& texts, Scene& scene,
                                           std::string_view control) {
    std::vector<ActionBinding> out;
    for (const std::string& t : texts) {
        auto b = parseActionBinding(t);
        if (b)
            out.push_back(std::move(b).value());
        else
            scene.engine().log().error(std::string(control) + ": " + b.error().message);
    }
    return out;
}

}  // namespace tq
