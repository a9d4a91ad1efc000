/*
 * Builds an engine with deterministic loads on test assets, with its settings kept in memory, and
 * lets a test run it frame by frame at a sixtieth of a second.
 */
#pragma once
// A real engine on fixture assets, with a log that keeps lines for the test to read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/storage/Preferences.h"

namespace tq::test {

inline std::string fixturePath(const std::string& relative) { return std::string(TQ_TEST_FIXTURES) + "/" + relative; }

class EngineFixture : public ::testing::Test {
protected:
    explicit EngineFixture(std::string assets = fixturePath("engine"),
                           std::vector<std::string> scenes = {"Two", "Two"})
        : log(false), prefs(Preferences::inMemory(log)),
          engine(std::make_unique<Engine>(Engine::Services{log, random, *prefs}, std::move(assets), std::move(scenes))) {
        engine->setDeterministicLoads(true);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame(1.0 / 60.0);
    }
    Scene& scene() { return engine->scene(); }

    // The order matters: prefs is made with log, and engine with all three. Members are built from
    // top to bottom and destroyed in reverse, so the engine goes first.
    Log log;
    Random random{7};
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<Engine> engine;
};

}  // namespace tq::test
