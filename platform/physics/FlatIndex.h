#pragma once
// A small hash table for the physics world's per-step lookups.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq::physics_detail {

// A hash table in one array (open addressing, linear probing) for the lookups every step
// makes: each touching pair's slot, each moved object's entry. A map of separate nodes
// costs a cache miss or two per lookup, and evicts Bullet's own data between steps.
// Key{} marks an empty bucket and is never stored; Hash gives a well mixed 64-bit value.
template <typename Key, typename Value, typename Hash>
class FlatIndex {
public:
    // The value of k, nullptr when k is not in the table.
    const Value* find(const Key& k) const {
        if (count_ == 0) return nullptr;
        const size_t mask = buckets_.size() - 1;
        for (size_t i = home(k);; i = (i + 1) & mask) {
            const Bucket& b = buckets_[i];
            if (b.key == Key{}) return nullptr;
            if (b.key == k) return &b.value;
        }
    }
    // k must not be in the table.
    void insert(const Key& k, Value v) {
        if ((count_ + 1) * 2 > buckets_.size()) grow();
        const size_t mask = buckets_.size() - 1;
        size_t i = home(k);
        while (!(buckets_[i].key == Key{})) i = (i + 1) & mask;
        buckets_[i] = {k, v};
        ++count_;
    }
    // Does nothing when k is not in the table.
    void erase(const Key& k) {
        if (count_ == 0) return;
        const size_t mask = buckets_.size() - 1;
        size_t i = home(k);
        for (;; i = (i + 1) & mask) {
            if (buckets_[i].key == Key{}) return;
            if (buckets_[i].key == k) break;
        }
        // Later keys of the same run move back into the hole unless their home lies after
        // it, so that a lookup never meets an empty bucket before its key.
        for (size_t j = (i + 1) & mask; !(buckets_[j].key == Key{}); j = (j + 1) & mask) {
            const size_t h = home(buckets_[j].key);
            const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays) continue;
            buckets_[i] = buckets_[j];
            i = j;
        }
        buckets_[i] = Bucket{};
        --count_;
    }
    size_t size() const { return count_; }

private:
    struct Bucket {
        Key key{};
        Value value{};
    };
    size_t home(const Key& k) const { return static_cast<size_t>(Hash{}(k)) & (buckets_.size() - 1); }
    void grow() {
        std::vector<Bucket> old = std::move(buckets_);
        buckets_.assign(std::max<size_t>(64, old.size() * 2), Bucket{});
        count_ = 0;
        for (const Bucket& b : old)
            if (!(b.key == Key{})) insert(b.key, b.value);
    }

    std::vector<Bucket> buckets_;  // a power of two long, at most half full
    size_t count_ = 0;
};

// Spreads a multiplied pointer's bits over the whole word (pointers are aligned: their
// low bits say nothing).
inline uint64_t mixBits(uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

}  // namespace tq::physics_detail
