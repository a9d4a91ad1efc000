// Generated pictures kept in the data folder: read back as drawn, and drawn anew (and
// replaced) when a kept file is stale, foreign or damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Pixels.h"
#include "platform/core/Log.h"
#include "platform/render/SpriteCache.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. Binary mode keeps the bytes exact on
// platforms that translate line ends.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file, and the unnamed stream closes it before the function returns, so the
// next reader sees all the bytes. It does not create missing folders.
void spit(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

bool anyLineHas(const Log& log, const std::string& text) {
    for (const LogLine& l : log.lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

// EXPECT lets all the differing fields be reported at once. The pixels are compared inside
// EXPECT_TRUE so that a mismatch does not print the whole buffer.
void expectSamePicture(const SpriteBitmap& got, const SpriteBitmap& want, const std::string& what) {
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.borderPx, want.borderPx) << what;
    EXPECT_EQ(got.known, want.known) << what;
    EXPECT_TRUE(got.rgba == want.rgba) << what << ": other pixels";
}

TEST(SpriteCache, KeepsWhatItDrawsAndReadsItBack) {
    test::TempDir dir;
    Log log(false);
    const std::string folder = dir.file("sprites");
    for (const std::string name : {"icon-settings", "ShopItems/ball-3", "button-blue"}) {
        // Each name gets a new cache on the same folder, and drawSprite, which goes around the
        // cache, gives the picture to compare with.
        SpriteCache cache(folder, &log);
        const std::string file = cache.fileFor(name);
        expectSamePicture(cache.get(name), drawSprite(name), name + ", drawn");
        ASSERT_TRUE(fs::is_regular_file(file)) << name;
        EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder)) << "a name's slash makes no folder";
        // A later run reads the file: the last pixel changed in the file shows in the picture.
        std::string bytes = slurp(file);
        // XOR with a nonzero value is sure to change the byte, for example 0xff to 0xa5, while the
        // file keeps its length. A picture drawn anew would show the old value.
        bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
        spit(file, bytes);
        // A second cache object is used so that nothing the first one may hold can answer in place
        // of the file.
        const SpriteBitmap read = SpriteCache(folder, &log).get(name);
        ASSERT_FALSE(read.rgba.empty()) << name;
        // Char may be signed, so the byte is cast before it is compared with the unsigned pixel.
        EXPECT_EQ(read.rgba.back(), static_cast<uint8_t>(bytes.back())) << name << " was drawn, not read";
    }
    // Pictures the generator does not know are drawn every time and leave no file.
    SpriteCache cache(folder, &log);
    expectSamePicture(cache.get("no-such-picture"), drawSprite("no-such-picture"), "fallback");
    EXPECT_FALSE(fs::exists(cache.fileFor("no-such-picture")));
    EXPECT_TRUE(log.lines().empty());
}

TEST(SpriteCache, StaleForeignOrDamagedFilesAreDrawnAnewAndReplaced) {
    const std::string name = "icon-key";
    test::TempDir dir;
    Log quiet(false);
    SpriteCache reference(dir.file("reference"), &quiet);
    // The picture itself is not needed here; the call makes the cache write the file whose bytes
    // serve as the good copy.
    reference.get(name);
    const std::string good = slurp(reference.fileFor(name));
    SpriteCache other(dir.file("other"), &quiet);
    other.get("icon-shop");
    const std::string otherName = slurp(other.fileFor("icon-shop"));
    // Guards the edits below: for icon-key the size fields start at 8 + 8 + 4 + 8 = 28 and end
    // before byte 36.
    ASSERT_GT(good.size(), 64u);

    // The logged flag separates files that are merely out of date or belong to another picture,
    // replaced silently, from broken ones, which must leave a line in the log.
    struct Case {
        const char* what;
        std::string bytes;
        bool logged;
    };
    std::string otherBuild = good;
    otherBuild[8] = static_cast<char>(otherBuild[8] ^ 1);  // the generator's build follows the magic
    std::string huge = good;
    const size_t sizeAt = 8 + 8 + 4 + name.size();
    for (size_t i = sizeAt; i < sizeAt + 8; ++i) huge[i] = '\x7f';  // width and height
    const Case cases[] = {
        {"another build of the generator", otherBuild, false},
        {"another picture's file (same hash)", otherName, false},
        {"cut short", good.substr(0, good.size() / 2), true},
        {"one byte too many", good + "x", true},
        {"not a sprite file", "hello, this is not a picture", true},
        {"an empty file", "", true},
        {"a size beyond any picture", huge, true},
    };
    for (const Case& c : cases) {
        // A new folder and log for each case, so a line logged for one cannot satisfy the next.
        test::TempDir run;
        Log log(false);
        SpriteCache cache(run.file("sprites"), &log);
        // The folder is made by hand because the bad file has to be in place before the cache is
        // first asked for the picture.
        fs::create_directories(run.file("sprites"));
        spit(cache.fileFor(name), c.bytes);
        expectSamePicture(cache.get(name), drawSprite(name), c.what);
        EXPECT_EQ(anyLineHas(log, "is damaged; the picture is drawn anew"), c.logged) << c.what;
        // Comparing with the good copy byte for byte relies on the same name giving the same file
        // each time it is drawn.
        EXPECT_TRUE(slurp(cache.fileFor(name)) == good) << c.what << ": the file is not replaced";
    }
}

TEST(SpriteCache, KeepsPicturesOnlyWithinItsBudgetAcrossRuns) {
    test::TempDir dir;
    Log log(false);
    const std::string folder = dir.file("sprites");
    // Room for one 192 x 192 icon (147 kB) and a half.
    const uint64_t budget = 192 * 192 * 4 * 3 / 2;
    // The budget is 192 * 192 * 4 * 3 / 2 = 221184 bytes. The first icon's pixels take 147456, and
    // the 73728 left are too few for a second, which is still returned but not kept.
    SpriteCache first(folder, &log, budget);
    expectSamePicture(first.get("icon-play"), drawSprite("icon-play"), "first");
    expectSamePicture(first.get("icon-home"), drawSprite("icon-home"), "over the budget");
    EXPECT_TRUE(fs::exists(first.fileFor("icon-play")));
    EXPECT_FALSE(fs::exists(first.fileFor("icon-home")));
    // A later run counts what earlier runs kept.
    SpriteCache later(folder, &log, budget);
    // This cache has written nothing itself, so it can refuse the icon just because it counts the
    // file already in the folder.
    expectSamePicture(later.get("icon-lock"), drawSprite("icon-lock"), "later");
    EXPECT_FALSE(fs::exists(later.fileFor("icon-lock")));
    // A damaged file whose picture no longer fits goes instead of being read again.
    spit(later.fileFor("icon-lock"), "damaged");
    // With 100 bytes allowed, even the icon already kept is over the budget, yet it must stay: the
    // limit stops new files and does not clear out good ones.
    SpriteCache crowded(folder, &log, 100);
    expectSamePicture(crowded.get("icon-lock"), drawSprite("icon-lock"), "damaged, no room");
    EXPECT_FALSE(fs::exists(crowded.fileFor("icon-lock")));
    EXPECT_TRUE(fs::exists(crowded.fileFor("icon-play"))) << "kept pictures stay";
}

TEST(SpriteCache, AFolderThatCannotBeWrittenStillGivesEveryPicture) {
    test::TempDir dir;
    // A plain file in the folder's place makes creating it fail whatever rights the user has,
    // unlike a folder marked read-only.
    spit(dir.file("taken"), "a file where the folder would go");
    Log log(false);
    SpriteCache cache(dir.file("taken/sprites"), &log);
    for (const std::string name : {"button", "icon-play", "pill"})
        expectSamePicture(cache.get(name), drawSprite(name), name);
    int said = 0;
    // Each match adds 1, so the sum counts the lines; three pictures are asked for and one line is
    // expected.
    for (const LogLine& l : log.lines()) said += l.text.find("cannot be written") != std::string::npos;
    EXPECT_EQ(said, 1) << "said once, not per picture";
}

// The shipped game started twice on one data folder, as a player's second start: the second
// reads the start panel's pictures back and shows the same picture; a damaged file is
// logged and that picture drawn again.
TEST(SpriteCache, TheGamesSecondStartReadsItsPicturesAndLooksTheSame) {
    test::TempDir dir;
    // Both starts share the data folder and differ just in the name of the picture they write.
    auto shoot = [&](const std::string& png) {
        return test::tumble({"--headless", "--data-dir", dir.file("data"), "--device-id", "0", "--screen", "270x480",
                             "--seconds", "1.6", "--screenshot", "1.5:" + png});
    };
    const test::RunResult first = shoot(dir.file("first.png"));
    // The second start has no such skip, because by then the first has shown that a driver is
    // there.
    if (first.exitCode != 0 && first.out.find("screenshots need a GL surface") != std::string::npos)
        GTEST_SKIP() << "no offscreen GL driver here: " << first.out;
    ASSERT_EQ(first.exitCode, 0) << first.out;
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir.file("data/sprites"))) kept.push_back(e.path().string());
    // ASSERT, since the next step takes the first entry of the list. Folder order is unspecified,
    // so which picture gets damaged may vary.
    ASSERT_GE(kept.size(), 3u) << "the start panel's buttons and icons are kept";
    // The old bytes are read in full before spit() empties the file, because arguments are
    // evaluated before the call.
    spit(kept.front(), slurp(kept.front()).substr(0, 40));

    const test::RunResult second = shoot(dir.file("second.png"));
    ASSERT_EQ(second.exitCode, 0) << second.out;
    EXPECT_NE(second.out.find("is damaged; the picture is drawn anew"), std::string::npos) << second.out;
    auto a = test::Picture::load(dir.file("first.png")), b = test::Picture::load(dir.file("second.png"));
    ASSERT_TRUE(a && b);
    // The match must be exact, pixel for pixel, though one picture was drawn again and the second
    // start could read the others from disk.
    EXPECT_TRUE(a->rgba == b->rgba) << "the second start looks different";
}

}  // namespace
}  // namespace tq
