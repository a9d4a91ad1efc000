#pragma once
// Knows every component type a file may name: how to make one and where it stands in
// the start order (lower starts first; equal orders start in scene order).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/Component.h"

namespace tq {

class ComponentRegistry {
public:
    using Factory = std::unique_ptr<Component> (*)();

    template <typename T>
    void add(const std::string& name, int startOrder = 0) {
        entries_[name] = {[]() -> std::unique_ptr<Component> { return std::make_unique<T>(); }, startOrder};
    }
    bool has(std::string_view name) const { return entries_.find(name) != entries_.end(); }
    // nullptr for an unknown name.
    std::unique_ptr<Component> make(std::string_view name) const {
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : it->second.factory();
    }
    int startOrder(std::string_view name) const {
        auto it = entries_.find(name);
        return it == entries_.end() ? 0 : it->second.startOrder;
    }

private:
    struct Entry {
        Factory factory = nullptr;
        int startOrder = 0;
    };
    // Looked up once for every component a file names: by hash, without a string copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
};

}  // namespace tq
