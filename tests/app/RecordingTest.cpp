// The recording file: what is written reads back the same, and a file cut off anywhere
// after its header reads as the frames it finished.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/Recording.h"

namespace tq {
namespace {

// Many of these values sit where a text format could lose them: the largest unsigned 64-bit seed,
// a path and a script name with spaces, a script of several lines. Both tests below build on this
// recording.
Recording sample() {
    Recording r;
    r.seed = 18446744073709551615ull;
    r.screenWidthPx = 540;
    r.screenHeightPx = 960;
    r.windowed = true;
    r.autoplay = true;
    r.assetsDir = "/games/tumble quarry/assets";
    r.scriptName = "my play.txt";
    r.script = "0.5 press Settings Button\n1 slider Music Slider 0.3\n# no newline at the end";
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int before the
    // minus is applied. The strings hold line breaks, a backslash, a tab and control bytes, so a
    // line-based file has to escape or otherwise delimit them.
    r.store = {
        {"", std::string("an empty key")},
        {"coins", int32_t{-2147483647 - 1}},
        {"max", int32_t{2147483647}},
        {"name with spaces", std::string("line one\nline two\t\\ tab\r")},
        {"empty", std::string()},
        {"control", std::string("\x01\x7f end")},
        {"volume", 0.1f},
        {"negative zero", -0.0f},
        {"infinite", std::numeric_limits<float>::infinity()},
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
    };
    RecordedFrame a;
    a.dtSec = 0.1;
    a.sceneSwitch = true;
    RecordedFrame b;
    b.dtSec = 1.0 / 60.0;
    // Positions include a negative one and values such as 1919.999f and 1e-7f, which come back bit
    // for bit only when written with enough digits. The key name contains a space.
    b.feeds = {{InputFeed::Kind::Down, 0, {270.125f, 1919.999f}, {}},
               {InputFeed::Kind::Move, 3, {-1.5f, 1e-7f}, {}},
               {InputFeed::Kind::Key, 0, {}, "left shift"},
               {InputFeed::Kind::Cancel, 3, {}, {}},
               {InputFeed::Kind::Up, 0, {0.0f, 0.0f}, {}}};
    RecordedFrame c;
    c.dtSec = 1.0 / 60.0;
    RecordedFrame d;
    d.dtSec = 0.016667123456789;
    d.feeds = {{InputFeed::Kind::Key, 0, {}, "\\"}};
    // b, c and the second c last equally long, so recordingFrame also meets a duration equal to
    // the one before it, while a and d each bring a new one.
    r.frames = {a, b, c, c, d};
    return r;
}

// Each frame is written with the duration of the frame before it, so frames must go out in order.
// The starting -1 equals no duration in the sample. Without end the text stands for a session that
// never closed.
std::string write(const Recording& r, bool end) {
    std::string text = recordingHeader(r);
    double last = -1;
    for (const RecordedFrame& f : r.frames) {
        text += recordingFrame(f, last);
        last = f.dtSec;
    }
    if (end) text += kRecordingEnd;
    return text;
}

// Comparing bytes tells -0.0f from 0.0f, which == would call equal. NaN never equals itself, so
// two NaNs are accepted whatever their bits.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(Recording, WhatIsWrittenReadsBackExactly) {
    const Recording r = sample();
    auto read = parseRecording(write(r, true), "rec");
    ASSERT_TRUE(read) << read.error().describe();
    const Recording& g = read.value();
    EXPECT_TRUE(g.complete);
    EXPECT_EQ(g.seed, r.seed);
    EXPECT_EQ(g.screenWidthPx, 540);
    EXPECT_EQ(g.screenHeightPx, 960);
    EXPECT_TRUE(g.windowed);
    EXPECT_TRUE(g.autoplay);
    EXPECT_EQ(g.assetsDir, r.assetsDir);
    EXPECT_EQ(g.scriptName, r.scriptName);
    EXPECT_EQ(g.script, r.script);
    ASSERT_EQ(g.store.size(), r.store.size());
    for (size_t i = 0; i < r.store.size(); ++i) {
        SCOPED_TRACE(r.store[i].key);
        EXPECT_EQ(g.store[i].key, r.store[i].key);
        // Stops here when the stored type differs, since std::get<float> below would throw on
        // another alternative.
        ASSERT_EQ(g.store[i].value.index(), r.store[i].value.index());
        if (const auto* f = std::get_if<float>(&r.store[i].value))
            EXPECT_TRUE(sameFloat(std::get<float>(g.store[i].value), *f));
        else
            EXPECT_EQ(g.store[i].value, r.store[i].value);
    }
    ASSERT_EQ(g.frames.size(), r.frames.size());
    for (size_t i = 0; i < r.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(g.frames[i].dtSec, r.frames[i].dtSec);  // exactly: the replay's clock takes it
        EXPECT_EQ(g.frames[i].sceneSwitch, r.frames[i].sceneSwitch);
        ASSERT_EQ(g.frames[i].feeds.size(), r.frames[i].feeds.size());
        for (size_t j = 0; j < r.frames[i].feeds.size(); ++j) {
            const InputFeed &x = g.frames[i].feeds[j], &y = r.frames[i].feeds[j];
            EXPECT_EQ(x.kind, y.kind);
            EXPECT_EQ(x.finger, y.finger);
            EXPECT_TRUE(sameFloat(x.position.x, y.position.x) && sameFloat(x.position.y, y.position.y));
            EXPECT_EQ(x.key, y.key);
        }
    }
}

TEST(Recording, CutOffAnywhereAfterItsHeaderReadsAsTheFramesItFinished) {
    const Recording r = sample();
    const std::string text = write(r, false);
    const size_t body = recordingHeader(r).size();
    // The range includes both ends: at body no frame has been written yet, and at text.size() all
    // five are there but the end mark is not, so complete stays false throughout.
    for (size_t cut = body; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        const std::string part = text.substr(0, cut);
        auto read = parseRecording(part, "rec");
        ASSERT_TRUE(read) << read.error().describe();
        EXPECT_FALSE(read.value().complete);
        // Finished frames are the whole "f" lines.
        size_t whole = 0;
        // A frame line counts once its own line break is present. A part ending in "\nf A\nf B"
        // gives 1: the search after A finds a break, the one after B finds none.
        for (size_t p = part.find("\nf "); p != std::string::npos; p = part.find("\nf ", p + 1))
            whole += part.find('\n', p + 1) != std::string::npos;
        EXPECT_EQ(read.value().frames.size(), whole);
    }
    // Cut inside the header: an error, not an empty session.
    for (size_t cut : {size_t{0}, size_t{10}, body / 2, body - 1}) {
        // The cut at body - 1 loses a single byte of the header and must be refused just like the
        // empty text.
        auto read = parseRecording(text.substr(0, cut), "rec");
        EXPECT_FALSE(read) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace tq
