#pragma once
// The --dump snapshot: the scene and the store as JSON.
#include <string>

namespace tq {

class Engine;

std::string dumpJson(Engine& engine);

}  // namespace tq
