/*
 * Turns a running session into a file, one frame at a time, and plays such a file back.
 * SessionRecorder collects input through a hook on Input and writes it out with the frame's length
 * in endFrame; ReplayFeed pushes the same events into Input in beginFrame. Both take the engine's
 * one sceneSwitchGate and clear it when destroyed, so an engine can serve only one of them at a
 * time.
 */
#include "app/Replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/storage/DataDir.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace tq {

namespace {

// The prefix (8) and suffix (7) make 15 characters, so the name needs at least one more between
// them. Other files in the folder are never pruned.
bool isRecordingName(const std::string& name) {
    return name.rfind("session-", 0) == 0 && name.size() > 15 && name.compare(name.size() - 7, 7, ".replay") == 0;
}

// session-20261224-130501-042-1234.replay: sorts by start time.
std::string newRecordingName() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    // Zero-padded to three digits so that text order is time order: 42 ms becomes 042, which sorts
    // before 100.
    const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    char msText[8];
    std::snprintf(msText, sizeof msText, "%03ld", ms);
    return std::string("session-") + stamp + "-" + msText + "-" + std::to_string(getpid()) + ".replay";
}

}  // namespace

// An empty folder stays empty instead of becoming /replays at the root; start() takes that as "do
// not record".
std::string recordingsDirIn(const std::string& dataDir) { return dataDir.empty() ? "" : dataDir + "/replays"; }

void pruneRecordings(const std::string& dir, int keep, Log& log) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isRecordingName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Adding on the left avoids an unsigned wrap when there are fewer files than keep: 12 names
    // with keep 10 remove indexes 0 and 1, 3 names remove none.
    for (size_t i = 0; i + static_cast<size_t>(keep) < names.size(); ++i) {
        // A file that is already gone returns false with no error set, and is not logged.
        if (!fs::remove(fs::path(dir) / names[i], ec) && ec)
            log.error("old recording " + names[i] + " cannot be removed: " + ec.message());
    }
}

Status takeReplayOptions(RunOptions& options, const Recording& recording) {
    options.seed = recording.seed;
    options.screenWidthPx = recording.screenWidthPx;
    options.screenHeightPx = recording.screenHeightPx;
    options.autoplay = recording.autoplay;
    if (options.assetsDir.empty()) options.assetsDir = recording.assetsDir;
    options.inputFile.clear();
    options.seconds = -1;
    options.deviceId = "0";
    options.reportUrl.clear();
    options.record = false;
    std::error_code ec;
    const std::string store = prefsPathIn(options.dataDir);
    // An error while looking for the store also refuses the replay. The options have been changed
    // by now, so a caller must not go on with them after a failure.
    if (options.dataDir.empty() || fs::exists(store, ec) || ec)
        return Error{options.dataDir, "", "the replay's data folder already holds a store; give it an empty folder"};
    return Ok{};
}

std::unique_ptr<SessionRecorder> SessionRecorder::start(Engine& engine, const Recording& header, const std::string& dataDir,
                                                        Log& log) {
    const std::string dir = recordingsDirIn(dataDir);
    if (dir.empty()) {
        log.info("session not recorded (no data folder)");
        return nullptr;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string path = dir + "/" + newRecordingName();
    // O_EXCL makes an existing file an error rather than overwriting it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        log.error("session not recorded: " + path + " cannot be created (" + std::strerror(errno) + ")");
        return nullptr;
    }
    std::unique_ptr<SessionRecorder> rec(new SessionRecorder(engine, log, fd, path));
    rec->write(recordingHeader(header));
    // write() reports failure only by setting fd_ to -1. Dropping rec here also takes its hooks
    // off the engine.
    if (rec->fd_ < 0) return nullptr;
    // Pruned once the new file exists, so it counts among those kept and a failed start removes
    // nothing.
    pruneRecordings(dir, kRecordingsKept, log);
    log.info("session recorded to " + path);
    return rec;
}

SessionRecorder::SessionRecorder(Engine& engine, Log& log, int fd, std::string path)
    : engine_(engine), log_(log), fd_(fd), path_(std::move(path)) {
    engine_.input().onFeed = [this](const InputFeed& e) {
        // Input arriving outside beginFrame and endFrame is left out of the recording.
        if (capturing_) frame_.feeds.push_back(e);
    };
    const bool waits = engine_.deterministicLoads();
    // With deterministic loads the switch is let through at once, otherwise when the parse is
    // ready. The mark ignores capturing_, so a switch after endFrame counts for the next frame.
    engine_.sceneSwitchGate = [this, waits](bool parsed) {
        const bool now = waits || parsed;
        if (now) frame_.sceneSwitch = true;
        return now;
    };
}

// The hooks hold this object's address and must go with it. Without finish() the file has no end
// line and reads back as incomplete.
SessionRecorder::~SessionRecorder() {
    engine_.input().onFeed = nullptr;
    engine_.sceneSwitchGate = nullptr;
    if (fd_ >= 0) ::close(fd_);
}

// Loops because one call may take only part of the text: if 200 of 300 bytes go out, the next asks
// for 100.
void SessionRecorder::write(const std::string& text) {
    size_t done = 0;
    while (fd_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full disk: the game goes on, the recording keeps the frames it has.
            log_.error("recording " + path_ + " cannot be written (" + std::strerror(errno) +
                       "); the rest of the session is not recorded");
            ::close(fd_);
            // Ends this loop, turns later writes into no-ops and prevents a second close.
            fd_ = -1;
        }
    }
}

void SessionRecorder::endFrame() {
    capturing_ = false;
    frame_.dtSec = engine_.clock().unscaledDeltaTimeSec;
    write(recordingFrame(frame_, lastDtSec_));
    // Lets the next frame be written as "=" when its length is the same; the initial -1 matches no
    // real frame length.
    lastDtSec_ = frame_.dtSec;
    frame_ = {};
}

void SessionRecorder::finish() {
    write(std::string(kRecordingEnd));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ReplayFeed::ReplayFeed(Engine& engine, const Recording& recording) : engine_(engine), recording_(recording) {
    engine_.sceneSwitchGate = [this](bool) {
        // The parse state passed in is ignored; the recording alone decides. done() is tested
        // first to keep the index in range.
        const bool now = !done() && recording_.frames[next_].sceneSwitch;
        if (now) switched_ = true;
        return now;
    };
}

ReplayFeed::~ReplayFeed() { engine_.sceneSwitchGate = nullptr; }

void ReplayFeed::beginFrame() {
    if (done()) return;
    Input& input = engine_.input();
    for (const InputFeed& e : recording_.frames[next_].feeds) {
        switch (e.kind) {
            case InputFeed::Kind::Down: input.fingerDown(e.finger, e.position); break;
            case InputFeed::Kind::Move: input.fingerMove(e.finger, e.position); break;
            case InputFeed::Kind::Up: input.fingerUp(e.finger, e.position); break;
            case InputFeed::Kind::Cancel: input.fingerCancel(e.finger); break;
            case InputFeed::Kind::Key: input.pressKey(e.key); break;
        }
    }
}

void ReplayFeed::endFrame() {
    if (done()) return;
    // The frame was marked but the gate was not asked during it. strayed_ limits the message to
    // the first such frame.
    if (recording_.frames[next_].sceneSwitch && !switched_ && !strayed_) {
        strayed_ = true;
        engine_.log().error("replay: the scene switch recorded on frame " + std::to_string(next_ + 1) +
                            " did not come; from here the replay differs from the session");
    }
    switched_ = false;
    // Advances last, so a gate call after this point reads the next frame, just as the recorder
    // counted it.
    ++next_;
}

}  // namespace tq
