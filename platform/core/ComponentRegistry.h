#pragma once
// Knows every component type a file may name: how to make one and where it stands in
// the start order (lower starts first; equal orders start in scene order).
#include <cstdint>
#include <cstring>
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
    // Looked up once for every component a file names: by hash, without a string copy. The
    // hash reads the length and at most the first and last eight bytes, which tell the few
    // dozen type names apart well enough; the general string hash cost more than the rest of
    // the lookup.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const {
            const size_t n = s.size();
            uint64_t head = 0, tail = 0;
            if (n >= 8) {
                std::memcpy(&head, s.data(), 8);
                std::memcpy(&tail, s.data() + n - 8, 8);
            } else {
                for (size_t i = 0; i < n; ++i) head = head << 8 | static_cast<unsigned char>(s[i]);
            }
            uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
            return static_cast<size_t>(h ^ (h >> 32));
        }
    };
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
};

}  // namespace tq
