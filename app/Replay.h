#pragma once
// Recording a session as it is played, and feeding a recording back into the engine.
//
// The recorder writes each frame's length and what the window fed into Input during it,
// one write per frame, so a crash or a kill loses only the frame in progress. What else
// steers a run is in the header: the seed, the built-in player, the input script's text
// (it plays again from its own times, which the same frame lengths reach on the same
// frames) and the store as the session began. The frame on which a background scene parse
// was switched to is marked, so a windowed session's switches land on the same frames.
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Recording.h"
#include "platform/core/Engine.h"

namespace tq {

class Log;

// Sessions kept in the data folder's recordings folder.
constexpr int kRecordingsKept = 10;
// dataDir + "/replays".
std::string recordingsDirIn(const std::string& dataDir);
// Removes all but the newest `keep` recordings in dir (oldest first by name).
void pruneRecordings(const std::string& dir, int keep, Log& log);

// The run options of a replay: the recording's seed, player, screen and assets (unless
// --assets is given), reports off. The replay plays on the store of options.dataDir,
// which must not hold one yet (a user's progress is never overwritten by a replay).
Status takeReplayOptions(RunOptions& options, const Recording& recording);

class SessionRecorder : public EngineModule {
public:
    // Creates a new recording under dataDir and writes its header; nullptr (logged) when
    // it cannot. Not added to the engine: the owner places it right before the window so
    // that it sees only what the window feeds.
    static std::unique_ptr<SessionRecorder> start(Engine& engine, const Recording& header, const std::string& dataDir,
                                                  Log& log);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;

    void beginFrame() override { capturing_ = true; }
    void endFrame() override;
    // The session ended normally.
    void finish();
    const std::string& path() const { return path_; }

private:
    SessionRecorder(Engine& engine, Log& log, int fd, std::string path);
    void write(const std::string& text);

    Engine& engine_;
    Log& log_;
    int fd_ = -1;
    std::string path_;
    bool capturing_ = false;
    RecordedFrame frame_;
    double lastDtSec_ = -1;
};

class ReplayFeed : public EngineModule {
public:
    // The recording must outlive the feed. Not added to the engine: the owner places it
    // where the session's window was.
    ReplayFeed(Engine& engine, const Recording& recording);
    ~ReplayFeed() override;
    ReplayFeed(const ReplayFeed&) = delete;

    bool done() const { return next_ >= recording_.frames.size(); }
    // Length of the next recorded frame.
    double nextDtSec() const { return recording_.frames[next_].dtSec; }
    void beginFrame() override;
    void endFrame() override;
    size_t framesPlayed() const { return next_; }

private:
    Engine& engine_;
    const Recording& recording_;
    size_t next_ = 0;
    bool switched_ = false;
    bool strayed_ = false;
};

}  // namespace tq
