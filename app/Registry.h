#pragma once
namespace tq {
class ComponentRegistry;
// Every component type a scene or template file may name, with the start order table.
void registerGameComponents(ComponentRegistry& registry);
}  // namespace tq
