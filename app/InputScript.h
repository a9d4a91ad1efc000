#pragma once
// The headless input script: one event a line, "TIME EVENT ARGS", time in game seconds,
// screen pixels with the origin at the bottom left. '#' starts a comment line.
//   down X Y [FINGER]   move X Y [FINGER]   up X Y [FINGER]   cancel [FINGER]
//   hold S   key NAME   press OBJECT   slider OBJECT VALUE   quit
// OBJECT is an object's name or its path from a root.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace tq {

class Engine;
class Scene;
class SceneObject;

// The object press and slider name: a full path from a root ("Canvas/Shop Panel/.../4"),
// else the first object of that name.
SceneObject* findNamedOrByPath(const Scene& scene, const std::string& nameOrPath);

struct InputEvent {
    enum class Kind { Down, Move, Up, Cancel, Hold, Key, Press, Slider, Quit };
    double timeSec = 0;
    Kind kind = Kind::Quit;
    float x = 0, y = 0;
    int finger = 0;
    double holdSec = 0;
    std::string name;  // key name or object name
    float value = 0;   // slider value
    int line = 0;
};

// Parses a whole script; an error names the line and what is wrong with it. Events come
// back sorted by time (stable, so same-time events keep their order).
Result<std::vector<InputEvent>> parseInputScript(std::string_view text, const std::string& file);

// Feeds the script's events into the engine's input as game time passes.
class InputPlayer {
public:
    explicit InputPlayer(std::vector<InputEvent> events) : events_(std::move(events)) {}
    // Applies every event due at the engine's current game time.
    void apply(Engine& engine);
    bool finished() const { return next_ >= events_.size(); }
    // Game time at which the script has nothing more to say: its last event, or the end of
    // its last hold.
    double endTimeSec() const;

private:
    std::vector<InputEvent> events_;
    size_t next_ = 0;
};

}  // namespace tq
