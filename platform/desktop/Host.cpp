// The desktop: threads, and desktop GL with GL ES as the fallback.
#include "platform/core/Host.h"

namespace tq {

const HostTraits& hostTraits() {
    static const HostTraits traits{};
    return traits;
}

}  // namespace tq
