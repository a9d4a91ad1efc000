/*
 * Turns a text script of timed input into events and plays them into the engine as its clock
 * reaches them. The parser reads one event per line, stops at the first bad line with an error
 * naming the file and line, and hands back the list sorted by time. The player walks that list
 * with a single forward cursor, so it depends on the sort and applies each event once. Touches and
 * keys go in through the engine's input, while presses and slider changes look up a scene object
 * by name at the moment they fall due.
 */
#include "app/InputScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"

namespace tq {

namespace {

// Splits on any run of whitespace, so indentation and tabs don't matter and a blank line gives an
// empty list.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Joins the words from `from` up to but not including `to` with single spaces, so a run of spaces
// inside an object name in the script comes out as one.
std::string joinWords(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// The whole word must be a number: "1.5s" stops short of the end and fails. from_chars also
// accepts "inf" and "nan", which the isfinite test turns away. `out` may already be written when
// this returns false.
bool toDouble(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

bool toInt(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

Result<std::vector<InputEvent>> parseInputScript(std::string_view text, const std::string& file) {
    std::vector<InputEvent> events;
    int lineNo = 0;
    size_t pos = 0;
    // Editors on some systems start a UTF-8 file with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    // Uses <= so that a last line without a newline is still read; pos then becomes size + 1,
    // which ends the loop. Text ending in a newline gives one more empty line, which is skipped.
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto words = splitWords(line);
        // A # starts a comment only as the first character of the first word; further along it is
        // part of an argument.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string place = "line " + std::to_string(lineNo);
        auto fail = [&](const std::string& why) { return Error{file, place, why}; };

        InputEvent ev;
        ev.line = lineNo;
        if (!toDouble(words[0], ev.timeSec) || ev.timeSec < 0)
            return fail(quotedForLog(words[0]) + " is not a time in seconds");
        if (words.size() < 2) return fail("an event is missing after the time");
        const std::string& verb = words[1];
        // Counts only what follows the time and the verb, so argument k is words[k + 2]. "0.5 down
        // 100 200 1" has argc 3, with X in words[2] and the finger in words[4].
        const size_t argc = words.size() - 2;
        auto number = [&](size_t i, float& out) {
            double d;
            // Past float range the position would become infinite.
            if (!toDouble(words[i], d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
            out = static_cast<float>(d);
            return true;
        };
        // A missing finger is accepted and leaves the event's default in place.
        auto finger = [&](size_t i) { return i >= words.size() || (toInt(words[i], ev.finger) && ev.finger >= 0 && ev.finger < 10); };
        if (verb == "down" || verb == "move" || verb == "up") {
            ev.kind = verb == "down" ? InputEvent::Kind::Down : verb == "move" ? InputEvent::Kind::Move : InputEvent::Kind::Up;
            // The count is checked before number() runs, because number() indexes words without a
            // bounds check.
            if (argc < 2 || argc > 3) return fail(verb + " takes X Y [FINGER]");
            if (!number(2, ev.x) || !number(3, ev.y)) return fail(verb + ": X and Y must be numbers");
            if (!finger(4)) return fail(verb + ": FINGER must be 0 to 9");
        } else if (verb == "cancel") {
            ev.kind = InputEvent::Kind::Cancel;
            if (argc > 1) return fail("cancel takes [FINGER]");
            if (!finger(2)) return fail("cancel: FINGER must be 0 to 9");
        } else if (verb == "hold") {
            ev.kind = InputEvent::Kind::Hold;
            if (argc != 1 || !toDouble(words[2], ev.holdSec) || ev.holdSec < 0)
                return fail("hold takes a number of seconds");
        } else if (verb == "key") {
            ev.kind = InputEvent::Kind::Key;
            if (argc != 1) return fail("key takes one key name");
            ev.name = words[2];
        } else if (verb == "press") {
            ev.kind = InputEvent::Kind::Press;
            if (argc < 1) return fail("press takes an object name");
            // Object names may hold spaces: the rest of the line is the name.
            ev.name = joinWords(words, 2, words.size());
        } else if (verb == "slider") {
            ev.kind = InputEvent::Kind::Slider;
            if (argc < 2) return fail("slider takes OBJECT VALUE");
            // The value is the last word and everything before it is the name: "2 slider Music
            // Volume 0.5" sets "Music Volume" to 0.5.
            if (!number(words.size() - 1, ev.value)) return fail("slider: VALUE must be a number");
            ev.name = joinWords(words, 2, words.size() - 1);
        } else if (verb == "quit") {
            ev.kind = InputEvent::Kind::Quit;
            if (argc != 0) return fail("quit takes no arguments");
        } else {
            return fail("unknown event " + quotedForLog(verb));
        }
        events.push_back(std::move(ev));
    }
    // Script lines may be in any time order. The sort is stable so that events sharing a time,
    // such as a down and its up, keep their file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.timeSec < b.timeSec; });
    return events;
}

// A path that matches nothing falls through to the plain name lookup with the same text.
SceneObject* findNamedOrByPath(const Scene& scene, const std::string& nameOrPath) {
    // A path names one object even where many share a name (the ball cells are "0".."17").
    if (nameOrPath.find('/') != std::string::npos)
        if (SceneObject* o = scene.findByPath(nameOrPath)) return o;
    return scene.find(nameOrPath);
}

// Looks at every event because a hold can outlast later ones: a hold of 5 at time 1 ends at 6 even
// if the last event is at 3. An empty script ends at 0.
double InputPlayer::endTimeSec() const {
    double end = 0;
    for (const InputEvent& ev : events_) end = std::max(end, ev.timeSec + ev.holdSec);
    return end;
}

void InputPlayer::apply(Engine& engine) {
    // The small margin covers rounding in a clock summed from frame times: ten steps of 0.1 add up
    // to just under 1.0, and an event at 1.0 must still play on that frame.
    const double now = engine.clock().timeSec + 1e-9;
    Input& input = engine.input();
    // Everything due is applied in this one call, so events closer together than a frame land in
    // the same frame.
    while (next_ < events_.size() && events_[next_].timeSec <= now) {
        // The cursor moves on before the event is applied, so one whose object is missing is
        // logged and dropped, not tried again next frame.
        const InputEvent& ev = events_[next_++];
        switch (ev.kind) {
            case InputEvent::Kind::Down: input.fingerDown(ev.finger, {ev.x, ev.y}); break;
            case InputEvent::Kind::Move: input.fingerMove(ev.finger, {ev.x, ev.y}); break;
            case InputEvent::Kind::Up: input.fingerUp(ev.finger, {ev.x, ev.y}); break;
            case InputEvent::Kind::Cancel: input.fingerCancel(ev.finger); break;
            case InputEvent::Kind::Hold: break;  // the touch simply stays where it is
            case InputEvent::Kind::Key: input.pressKey(ev.name); break;
            case InputEvent::Kind::Quit: engine.requestQuit(); break;
            case InputEvent::Kind::Press: {
                SceneObject* o = findNamedOrByPath(engine.scene(), ev.name);
                if (!o || !o->activeInHierarchy()) {
                    engine.log().error("input line " + std::to_string(ev.line) + ": no active object " +
                                       quotedForLog(ev.name) + " to press");
                    break;
                }
                // Through the event system when there is one, so the control is selected
                // as a real tap would select it.
                if (UiInput* ui = UiInput::of(engine); ui && ui->tap(*o)) break;
                // Reached when there is no event system or it did not take the tap. A Button gets
                // only its click; without one, every enabled component is told of the press.
                if (auto* b = o->getComponent<Button>()) {
                    b->click();
                } else {
                    for (auto& c : o->components())
                        if (c->isActiveAndEnabled()) c->onPressed();
                }
                break;
            }
            case InputEvent::Kind::Slider: {
                SceneObject* o = findNamedOrByPath(engine.scene(), ev.name);
                // Unlike a press, this does not ask whether the object is active, so a slider on a
                // hidden panel can be set as well.
                Slider* s = o ? o->getComponent<Slider>() : nullptr;
                if (!s) {
                    engine.log().error("input line " + std::to_string(ev.line) + ": no slider " +
                                       quotedForLog(ev.name));
                    break;
                }
                s->setValue(ev.value);
                break;
            }
        }
    }
}

}  // namespace tq
