#pragma once
// Checked references: a Ref to a scene object or component reads as empty once its
// target is destroyed, so a stale link is detected rather than followed.
#include <cstddef>
#include <memory>

#include "platform/core/BlockCache.h"

namespace tq {

// Base of everything a Ref can point at. The token dies with the object.
// Objects, components and tokens come from kept blocks: a scene load makes and frees
// thousands of each.
class Lifetime {
public:
    Lifetime() : token_(newToken()) {}
    Lifetime(const Lifetime&) : token_(newToken()) {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    virtual ~Lifetime() = default;

    static void* operator new(std::size_t size) { return blocks::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { blocks::release(p, size); }

    std::weak_ptr<char> lifeToken() const { return token_; }
    bool isAlive() const { return token_ != nullptr; }

    // Engine only: the object is really destroyed; every Ref to it reads as empty from then on.
    void endLife() { token_.reset(); }

private:
    static std::shared_ptr<char> newToken() { return std::allocate_shared<char>(blocks::Allocator<char>{}, 0); }
    std::shared_ptr<char> token_;
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p) {
        if (p) token_ = p->lifeToken();
    }
    template <typename U>
    Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}

    // The target, or nullptr if it was never set or has been destroyed.
    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    void reset() {
        ptr_ = nullptr;
        token_.reset();
    }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<char> token_;
};

}  // namespace tq
