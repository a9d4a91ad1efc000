#pragma once
// Reading the binary's dumps in black-box and screenshot tests, and the one scripted drag
// they share.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace tq::test {

inline nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// The dumped object of that path, or nullptr.
inline const nlohmann::json* objectAt(const nlohmann::json& dump, const std::string& path) {
    for (auto& o : dump["objects"])
        if (o["path"] == path) return &o;
    return nullptr;
}

// A dumped "screenRect": reference-screen pixels, origin at the bottom left.
struct ScreenRect {
    double x = 0, y = 0, w = 0, h = 0;
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

inline ScreenRect screenRectOf(const nlohmann::json& object) {
    const nlohmann::json& r = object.at("screenRect");
    return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// One finger straight up the middle of the screen from `fromSec`: down at (540, 700), 36
// moves of 12 pixels a sixtieth of a second apart, up.
inline std::string dragUpTheMiddle(double fromSec) {
    std::ostringstream s;
    s << "# one finger straight up the middle\n" << fromSec << " down 540 700\n";
    double t = fromSec;
    int y = 700;
    for (int i = 0; i < 36; ++i) {
        t += 1.0 / 60.0;
        y += 12;
        s << t << " move 540 " << y << "\n";
    }
    s << t + 0.02 << " up 540 " << y << "\n";
    return s.str();
}

}  // namespace tq::test
