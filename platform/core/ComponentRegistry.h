#pragma once
// Knows every component type a file may name: how to make one and where it stands in
// the start order (lower starts first; equal orders start in scene order).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/Component.h"

namespace tq {

class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    template <typename T>
    void add(const std::string& name, int startOrder = 0) {
        entries_[name] = {[] { return std::make_unique<T>(); }, startOrder};
    }
    bool has(const std::string& name) const { return entries_.count(name) != 0; }
    // nullptr for an unknown name.
    std::unique_ptr<Component> make(const std::string& name) const {
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : it->second.factory();
    }
    int startOrder(std::string_view name) const {
        auto it = entries_.find(std::string(name));
        return it == entries_.end() ? 0 : it->second.startOrder;
    }

private:
    struct Entry {
        Factory factory;
        int startOrder = 0;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace tq
