// Input scripts: every event read has finite numbers in range and comes in time order; an
// error is one printable line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/InputScript.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tq;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto events = parseInputScript(text, "fuzz.txt");
    if (!events) {
        fuzz::check(fuzz::printableLine(events.error().describe()),
                    "an error that is not one printable line");
        // Needed besides printableLine(), which refuses control characters but lets bytes from
        // 0x80 up through: 0xC3 passes there and fails here.
        for (unsigned char c : events.error().describe())
            fuzz::check(c < 0x80, "a raw byte echoed in an error");
        return 0;
    }
    // Starting from zero also refuses a negative first time. Equal times are allowed: 0.5, 0.5
    // passes, and a following 0.4 fails.
    double last = 0;
    for (const InputEvent& e : events.value()) {
        fuzz::check(std::isfinite(e.timeSec) && e.timeSec >= last, "events out of time order");
        fuzz::check(
            std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.value) && std::isfinite(e.holdSec),
            "a number that is not finite");
        fuzz::check(e.finger >= 0 && e.finger < 10, "a finger out of range");
        last = e.timeSec;
    }
    // The events are moved out here, so this has to follow the loop that reads them. A script with
    // no events gets this far too, and its end time must also be finite.
    InputPlayer player(std::move(events).value());
    fuzz::check(std::isfinite(player.endTimeSec()), "an end time that is not finite");
    return 0;
}
