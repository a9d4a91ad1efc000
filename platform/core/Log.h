#pragma once
// The engine log: one entry a line on standard output, stamped with game time.
// Safe to call from any thread (HTTP completions log from the worker thread).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// Text from outside (a word of a script, an argument) for a one-line message: in double
// quotes, bytes outside printable ASCII as \xNN, cut after maxBytes with "...".
std::string quotedForLog(std::string_view text, size_t maxBytes = 60);

struct LogLine {
    double gameTimeSec;
    bool isError;
    std::string text;
};

class Log {
public:
    // echo: write each line to stdout as "[t] text" or "[t] ERROR: text".
    explicit Log(bool echo = true) : echo_(echo) {}

    void info(std::string_view text);
    void error(std::string_view text);

    // Set by the frame loop each frame; read when a line is stamped.
    void setGameTime(double sec) { gameTime_.store(sec, std::memory_order_relaxed); }

    // Every line is also kept in memory so tests can read what was logged.
    std::vector<LogLine> lines() const;
    bool contains(std::string_view text) const;  // any line equal to text
    size_t count(std::string_view text) const;   // lines equal to text
    void clear();
    void setEcho(bool echo) { echo_ = echo; }
    // Lines kept in memory at most; older ones are dropped (a long soak run must not grow).
    void setKeepLimit(size_t lines) {
        std::lock_guard<std::mutex> lock(mutex_);
        keepLimit_ = lines;
    }

private:
    void write(bool isError, std::string_view text);

    std::atomic<double> gameTime_{0.0};
    std::atomic<bool> echo_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    size_t keepLimit_ = 100000;
};

}  // namespace tq
