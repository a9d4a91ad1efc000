// Scene and template files: parsing, reading every component's fields through the game's
// own component types, the scene settings, and building the objects (templates of the
// shipped assets included) in an engine whose registry knows no types, so no game hook runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Registry.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/Component.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneFile.h"
#include "platform/storage/Preferences.h"

namespace {

using namespace tq;

struct World {
    Random random{1};
    std::unique_ptr<Preferences> prefs = Preferences::inMemory(fuzz::quietLog());
    // Reads fields into real game components.
    Engine game{Engine::Services{fuzz::quietLog(), random, *prefs}, TQ_SHIPPED_ASSETS, {}};
    // Builds objects only.
    Engine bare{Engine::Services{fuzz::quietLog(), random, *prefs}, TQ_SHIPPED_ASSETS, {}};
    World() {
        registerGameComponents(game.registry());
        game.setDeterministicLoads(true);
        bare.setDeterministicLoads(true);
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

void readComponents(const ObjectDesc& o, const std::string& file, World& w) {
    for (const ComponentDesc& cd : o.components) {
        std::unique_ptr<Component> c = w.game.registry().make(cd.type);
        if (!c) continue;
        std::vector<PendingLink> links;
        readFields(cd, file, *c, &w.game.resources(), fuzz::quietLog(), links);
    }
    for (const ObjectDesc& child : o.children) readComponents(child, file, w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    World& w = world();
    (void)parseTemplateFile(text, "fuzz.json", "Fuzz/Input");
    auto scene = parseSceneFile(text, "fuzz.json");
    if (!scene) {
        fuzz::check(!scene.error().describe().empty(), "an error without a message");
        return 0;
    }
    SceneDesc& desc = scene.value();
    for (const ObjectDesc& o : desc.objects) readComponents(o, desc.file, w);
    // Components the bare engine does not know are logged and skipped: only objects,
    // templates, links and settings remain.
    w.bare.scene().loadNow(desc);
    w.bare.frame(1.0 / 60.0);
    fuzz::check(w.bare.clock().fixedDeltaTimeSec >= Engine::kMinFixedStepSec &&
                    w.bare.clock().fixedDeltaTimeSec <= Engine::kMaxFixedStepSec,
                "a physics step outside its range");
    return 0;
}
