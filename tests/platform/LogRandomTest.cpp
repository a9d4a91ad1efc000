/*
 * Writes to one log from four threads at once to show that no line is lost, checks the error mark
 * and time stamp of a logged line, and compares two random generators with the same seed value by
 * value.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace tq {

TEST(Log, KeepsLinesFromManyThreads) {
    Log log(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) log.info("x");
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.count("x"), 2000u);
}

TEST(Log, MarksErrorsAndStampsGameTime) {
    Log log(false);
    log.setGameTime(2.5);
    log.error("broken");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].isError);
    EXPECT_DOUBLE_EQ(lines[0].gameTimeSec, 2.5);
}

TEST(Random, SameSeedSameSequenceAndRangeBounds) {
    Random a(7), b(7);
    for (int i = 0; i < 1000; ++i) {
        int x = a.range(0, 6);
        EXPECT_EQ(x, b.range(0, 6));
        EXPECT_GE(x, 0);
        // The upper bound is exclusive: range(0, 6) gives 0 to 5.
        EXPECT_LT(x, 6);
    }
    EXPECT_EQ(a.range(0, 0), 0);  // empty range gives low
}

}  // namespace tq
