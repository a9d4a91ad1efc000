// A browser page: no threads of the game's own, and WebGL2, which is GL ES 3.0.
#include "platform/core/Host.h"

namespace tq {

const HostTraits& hostTraits() {
    static const HostTraits traits{.threads = false, .glesOnly = true};
    return traits;
}

}  // namespace tq
