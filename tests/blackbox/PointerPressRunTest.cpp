// Presses on the world from outside the binary: the dump says where a drawn object shows
// on the screen, and a finger's down and up there reaches the object through a ray from
// the camera, after the UI has had its say.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/DumpReading.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

using nlohmann::json;

using Rect = ScreenRect;

Rect rectOf(const json& o) { return screenRectOf(o); }

class PointerPress : public ::testing::Test {
protected:
    // A single-stage level of list A, so the hand stays where it starts.
    void SetUp() override {
        auto r = tumble({"prefs", "--data-dir", dir.path(), "set", "DomainId", "int", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    // Runs to 2 s with the script; the dump at `at`.
    json run(const std::string& script, double at) {
        const std::string file = dir.file("script-" + std::to_string(++runs) + ".txt");
        std::ofstream(file) << script;
        const std::string dump = dir.file("dump-" + std::to_string(runs) + ".json");
        auto r = tumble({"--headless", "--seconds", "2", "--data-dir", dir.path(), "--device-id", "0", "--input", file,
                         "--dump", std::to_string(at) + ":" + dump});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return readJson(dump);
    }
    TempDir dir;
    int runs = 0;
};

TEST_F(PointerPress, DrawnObjectsAndUiCarryTheirScreenRectangles) {
    const json d = run("", 1.0);
    for (const char* path : {"Tutorial Hand/Hand", "Player", "Canvas/Start Panel/Settings Button"}) {
        SCOPED_TRACE(path);
        const json* o = objectAt(d, path);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->contains("screenRect"));
        const Rect r = rectOf(*o);
        EXPECT_GT(r.w, 5);
        EXPECT_GT(r.h, 5);
        EXPECT_GE(r.x, -r.w);
        EXPECT_LE(r.x + r.w, 1080 + r.w);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.y + r.h, 1920);
    }
    // The settings button sits in the top part of the portrait screen, the table's objects
    // lower down; an object that draws nothing has no rectangle.
    EXPECT_GT(rectOf(*objectAt(d, "Canvas/Start Panel/Settings Button")).y, 1200);
    EXPECT_LT(rectOf(*objectAt(d, "Player")).cy(), 1200);
    EXPECT_FALSE(objectAt(d, "Managers")->contains("screenRect"));
}

TEST_F(PointerPress, AFingersPressOnTheTutorialHandHidesItWithoutStartingPlay) {
    // Where the hand shows at the moment of the press, from a first run of the same game.
    const json before = run("", 1.0);
    const json* hand = objectAt(before, "Tutorial Hand/Hand");
    ASSERT_NE(hand, nullptr);
    ASSERT_TRUE((*hand)["activeInHierarchy"].get<bool>());
    const Rect r = rectOf(*hand);
    std::ostringstream tap;
    tap << "1.0 down " << r.cx() << " " << r.cy() << "\n1.05 up " << r.cx() << " " << r.cy() << "\n";
    const json after = run(tap.str(), 1.5);
    EXPECT_FALSE((*objectAt(after, "Tutorial Hand"))["activeSelf"].get<bool>()) << "the hand is still shown";
    EXPECT_TRUE((*objectAt(after, "Canvas/Start Panel"))["activeInHierarchy"].get<bool>()) << "a press is not a drag";

    // The same press on open table, well away from the hand, leaves it.
    std::ostringstream elsewhere;
    elsewhere << "1.0 down 540 " << r.y + r.h + 500 << "\n1.05 up 540 " << r.y + r.h + 500 << "\n";
    const json missed = run(elsewhere.str(), 1.5);
    EXPECT_TRUE((*objectAt(missed, "Tutorial Hand"))["activeSelf"].get<bool>());
}

}  // namespace
}  // namespace tq::test
