#pragma once
// A recorded session: what a run needs to play again exactly. The file is text, one item
// a line, written as the session goes, so a session that is killed keeps every frame it
// finished:
//   tumble-replay 1
//   seed N | screen W H | windowed 0|1 | autoplay 0|1 | assets DIR
//   store int|float|string KEY VALUE     (the store as the session began)
//   script NAME BYTES                    (followed by the script's text and a newline)
//   begin
//   d|m|u FINGER X Y | c FINGER | k KEY  (what the window fed during the next frame)
//   f DT [s]                             (a frame of DT seconds; "=": as long as the last;
//                                         s: the background scene switch landed on it)
//   end
// Numbers that must come back exactly are hexadecimal floats; words are escaped (\s space,
// \n, \r, \t, \\, \xHH, \e for the empty word).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Input.h"
#include "platform/storage/Preferences.h"
#include "platform/core/Result.h"

namespace tq {

struct RecordedFrame {
    double dtSec = 0;
    bool sceneSwitch = false;
    std::vector<InputFeed> feeds;
};

struct Recording {
    uint64_t seed = 1;
    int screenWidthPx = 1080, screenHeightPx = 1920;
    bool windowed = false;
    bool autoplay = false;
    std::string assetsDir;
    std::string scriptName;  // "" without an input script
    std::string script;
    std::vector<Preferences::Entry> store;
    std::vector<RecordedFrame> frames;
    // The session reached its end line (false: it crashed or was killed).
    bool complete = false;
};

// The lines before the first frame.
std::string recordingHeader(const Recording& r);
// The lines of one frame.
std::string recordingFrame(const RecordedFrame& f, double previousDtSec);
constexpr std::string_view kRecordingEnd = "end\n";

// Reads a recording. A line cut off at the end (a session killed while writing) and the
// events of a frame that never finished are dropped; any other fault is an error naming
// its line.
Result<Recording> parseRecording(std::string_view text, const std::string& file);
Result<Recording> readRecording(const std::string& path);

}  // namespace tq
