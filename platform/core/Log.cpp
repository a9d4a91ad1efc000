#include "platform/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace tq {

void Log::info(std::string_view text) { write(false, text); }
void Log::error(std::string_view text) { write(true, text); }

void Log::write(bool isError, std::string_view text) {
    const double t = gameTime_.load(std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (echo_) {
        std::fprintf(stdout, "[%.3f] %s%.*s\n", t, isError ? "ERROR: " : "",
                     static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
    }
    if (lines_.size() >= keepLimit_) lines_.erase(lines_.begin(), lines_.begin() + lines_.size() / 2);
    lines_.push_back({t, isError, std::string(text)});
}

std::vector<LogLine> Log::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Log::contains(std::string_view text) const { return count(text) > 0; }

size_t Log::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text == text; }));
}

void Log::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace tq
