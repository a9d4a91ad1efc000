/*
 * Turns the words after the program name into a RunOptions, or into one error line for the user. A
 * single loop walks the words from left to right, and an option that takes a value pulls the next
 * word in and moves the loop past it. The first bad word ends the parse with its reason. What
 * --replay rules out is checked only after the loop, so the order of the words makes no difference
 * there.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/network/Http.h"

namespace tq {

namespace {

// from_chars stops at the first character it cannot use, so the end test makes the number fill the
// whole word: "1.5" passes and "1.5s" fails. It also accepts "inf" and "nan", which isfinite turns
// away. On failure out may already hold the part that was read.
bool parseSeconds(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out) && out >= 0;
}

// "T:FILE"
bool parseTimed(const std::string& s, std::pair<double, std::string>& out) {
    // The first colon splits the word, so the file part may hold more of them: "2.5:C:/a.json"
    // gives 2.5 and "C:/a.json". "3:" fails for want of a file, and ":a.json" because an empty
    // time is no number.
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon + 1 >= s.size()) return false;
    if (!parseSeconds(s.substr(0, colon), out.first)) return false;
    out.second = s.substr(colon + 1);
    return true;
}

}  // namespace

Result<RunOptions> parseRunOptions(const std::vector<std::string>& args) {
    RunOptions o;
    auto fail = [](const std::string& why) { return Error{"", "", why}; };
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only option words land in seen, because value() steps over what belongs to them. A file
        // that happens to be called "--seed" is therefore not taken for the option in the --replay
        // check.
        seen.push_back(a);
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir) || o.dataDir.empty()) return fail("--data-dir needs a folder");
        } else if (a == "--assets") {
            if (!value(o.assetsDir) || o.assetsDir.empty()) return fail("--assets needs a folder");
        } else if (a == "--seed") {
            if (!value(v)) return fail("--seed needs a number");
            const char* end = v.data() + v.size();
            // The seed is unsigned, so from_chars refuses a minus sign, and a number beyond 64
            // bits comes back as an error instead of wrapping.
            auto r = std::from_chars(v.data(), end, o.seed);
            if (r.ec != std::errc() || r.ptr != end)
                return fail("--seed: " + quotedForLog(v) + " is not a whole number");
        } else if (a == "--screen") {
            if (!value(v)) return fail("--screen needs WxH");
            int w = 0, h = 0;
            size_t x = v.find('x');
            bool ok = x != std::string::npos;
            if (ok) {
                auto r1 = std::from_chars(v.data(), v.data() + x, w);
                auto r2 = std::from_chars(v.data() + x + 1, v.data() + v.size(), h);
                // Both numbers must fill their side of the x: "540x960" gives 540 and 960, while
                // "540x" and "540x960x2" fail.
                ok = r1.ec == std::errc() && r1.ptr == v.data() + x && r2.ec == std::errc() &&
                     r2.ptr == v.data() + v.size() && w >= 16 && h >= 16 && w <= 16384 && h <= 16384;
            }
            if (!ok) return fail("--screen: " + quotedForLog(v) + " is not WxH (for example 540x960)");
            o.screenWidthPx = w;
            o.screenHeightPx = h;
        } else if (a == "--seconds") {
            // 0 is accepted but a negative number is not, so running until quit is asked for by
            // leaving the option out.
            if (!value(v) || !parseSeconds(v, o.seconds)) return fail("--seconds needs a number of seconds");
        } else if (a == "--input") {
            if (!value(o.inputFile) || o.inputFile.empty()) return fail("--input needs a file");
        } else if (a == "--dump" || a == "--screenshot") {
            std::pair<double, std::string> t;
            if (!value(v) || !parseTimed(v, t)) return fail(a + " needs T:FILE (game seconds, file)");
            (a == "--dump" ? o.dumps : o.screenshots).push_back(t);
        } else if (a == "--report-url") {
            if (!value(o.reportUrl)) return fail("--report-url needs an http:// or https:// address");
            if (const std::string why = checkBaseUrl(o.reportUrl); !why.empty())
                return fail("--report-url " + quotedForLog(o.reportUrl) + ": " + why);
        } else if (a == "--ad-load-delay") {
            if (!value(v) || !parseSeconds(v, o.adLoadDelaySec)) return fail("--ad-load-delay needs a number of seconds");
        } else if (a == "--ad-load-fail" || a == "--ad-show-fail") {
            double share = 0;
            // parseSeconds serves here as a check for a finite number of at least 0; the upper
            // bound of a share is added on top.
            if (!value(v) || !parseSeconds(v, share) || share > 1) return fail(a + " needs a share from 0 to 1");
            (a == "--ad-load-fail" ? o.adLoadFailRate : o.adShowFailRate) = share;
        } else if (a == "--device-id") {
            if (!value(o.deviceId) || o.deviceId.empty()) return fail("--device-id needs an identifier");
        } else if (a == "--replay") {
            if (!value(o.replayFile) || o.replayFile.empty()) return fail("--replay needs a recording");
        } else {
            return fail("unknown option " + quotedForLog(a));
        }
    }
    // The test is for the word itself, not for a changed value, so "--seed 1" is refused although
    // 1 is the default. Options outside this list, such as --dump, still combine with --replay.
    if (!o.replayFile.empty()) {
        // The recording says how its session ran.
        for (const char* fixed : {"--seed", "--screen", "--seconds", "--input", "--autoplay", "--report-url", "--device-id"})
            if (std::find(seen.begin(), seen.end(), fixed) != seen.end())
                return fail(std::string(fixed) + " cannot be used with --replay (the recording sets it)");
    }
    return o;
}

}  // namespace tq
