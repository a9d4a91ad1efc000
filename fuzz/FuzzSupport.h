#pragma once
// What the fuzzers share: a quiet log that keeps few lines, and a check that stops the run
// with a message (libFuzzer keeps the input that got there).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/Log.h"

namespace tq::fuzz {

inline Log& quietLog() {
    static Log* log = [] {
        auto* l = new Log(false);
        l->setKeepLimit(64);
        return l;
    }();
    return *log;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// One log line: no line breaks or other control characters.
inline bool printableLine(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace tq::fuzz
