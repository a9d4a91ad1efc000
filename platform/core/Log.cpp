/*
 * Turns messages into lines on standard output and entries in a list in memory. info and error
 * both end in write, which holds one mutex while it prints and stores, so both places get the
 * lines in the same order. The readers take the same mutex; it is not recursive, so contains
 * leaves the locking to count.
 */
#include "platform/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace tq {

std::string quotedForLog(std::string_view text, size_t maxBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and c >> 4
        // would index outside kHex.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // maxBytes counts input bytes, not output: an escaped byte takes four characters, so 60 bytes
    // can grow to 240.
    if (text.size() > maxBytes) out += "...";
    return out + "\"";
}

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
