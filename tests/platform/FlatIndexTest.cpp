// The physics world's lookup table against std::map, with hashes that crowd keys into a few
// buckets so that runs wrap round the end of the array and erasing has to close gaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "platform/physics/FlatIndex.h"

namespace tq::physics_detail {
namespace {

// Homes in the last few buckets: every run reaches the end of the array and wraps.
struct CrowdedHash {
    uint64_t operator()(uint64_t k) const { return ~uint64_t{0} - (k % 5); }
};
struct MixedHash {
    uint64_t operator()(uint64_t k) const { return mixBits(k * 0x9E3779B97F4A7C15ull); }
};

template <typename Hash>
void matchesAMapThroughRandomEdits(unsigned seed) {
    FlatIndex<uint64_t, uint32_t, Hash> index;
    std::map<uint64_t, uint32_t> model;
    std::mt19937 rng(seed);
    for (int i = 0; i < 4000; ++i) {
        const uint64_t key = 1 + rng() % 300;  // 0 is the empty key
        if (rng() % 3 == 0) {
            index.erase(key);
            model.erase(key);
        } else if (!model.count(key)) {
            index.insert(key, static_cast<uint32_t>(i));
            model[key] = static_cast<uint32_t>(i);
        }
        ASSERT_EQ(index.size(), model.size());
        if (i % 50 == 0)
            for (uint64_t k = 1; k <= 300; ++k) {
                const uint32_t* found = index.find(k);
                auto it = model.find(k);
                ASSERT_EQ(found != nullptr, it != model.end()) << "key " << k << " after edit " << i;
                if (found) {
                    EXPECT_EQ(*found, it->second) << "key " << k;
                }
            }
    }
}

TEST(FlatIndex, FindsWhatWasInsertedAndNotWhatWasErased) {
    matchesAMapThroughRandomEdits<CrowdedHash>(1);
    matchesAMapThroughRandomEdits<CrowdedHash>(2);
    matchesAMapThroughRandomEdits<MixedHash>(3);
}

TEST(FlatIndex, EraseOfAMissingKeyAndAnEmptyTableChangeNothing) {
    FlatIndex<uint64_t, uint32_t, CrowdedHash> index;
    EXPECT_EQ(index.find(7), nullptr);
    index.erase(7);
    EXPECT_EQ(index.size(), 0u);
    index.insert(7, 70);
    index.insert(12, 120);  // same home as 7
    index.erase(2);         // same home again, not stored
    ASSERT_NE(index.find(12), nullptr);
    EXPECT_EQ(*index.find(12), 120u);
    index.erase(7);  // 12 moves back into 7's bucket
    EXPECT_EQ(index.find(7), nullptr);
    ASSERT_NE(index.find(12), nullptr);
    EXPECT_EQ(*index.find(12), 120u);
    EXPECT_EQ(index.size(), 1u);
}

}  // namespace
}  // namespace tq::physics_detail
