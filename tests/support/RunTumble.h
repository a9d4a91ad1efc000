#pragma once
// Runs the built binary (TQ_TUMBLE) the way a user's shell would and collects what it
// printed, for the black-box and screenshot tests.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tq::test {

struct RunResult {
    int exitCode = -1;
    std::string out;  // stdout and stderr together
};

// s as one single-quoted shell word.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline RunResult tumble(const std::vector<std::string>& args) {
    // No sound card on test machines.
    std::string cmd = "SDL_AUDIODRIVER=dummy " + quote(TQ_TUMBLE);
    for (auto& a : args) cmd += " " + quote(a);
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace tq::test
