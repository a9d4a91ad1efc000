#pragma once
#include <cstdint>

namespace tq {

// Stored as a 32-bit integer; the level data file writes it by name.
enum class LevelType : int32_t { SINGLE = 0, MULTI = 1 };

}  // namespace tq
