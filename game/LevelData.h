#pragma once
// The level data file: one record per level (counter, type, environment and obstacle
// names), read from the text resource "LevelData" and written as "LevelData.xml".
// Pure functions: safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/LevelType.h"
#include "platform/core/Result.h"

namespace tq {

struct LevelData {
    int32_t LevelCounter = 0;
    ::tq::LevelType LevelType = ::tq::LevelType::SINGLE;
    // nullopt: the element is absent; "" is written as an empty element.
    std::optional<std::string> Environment;
    std::optional<std::string> Obstacle;
    std::optional<std::vector<std::string>> Obstacles;

    friend bool operator==(const LevelData&, const LevelData&) = default;
};

struct LevelDataContainer {
    // nullopt for a fresh container; an empty list is written as an empty element.
    std::optional<std::vector<LevelData>> LevelDataList;

    friend bool operator==(const LevelDataContainer&, const LevelDataContainer&) = default;
};

// "SINGLE" or "MULTI"; a value outside the enumeration gives its number.
std::string levelTypeName(LevelType type);

// Reads a level data document. An XML fault or a value that cannot be read is an error
// (sourceName as its file, "line L, column C" as its place). A well-formed document whose
// root is not LevelDataContainer gives nullopt.
Result<std::optional<LevelDataContainer>> readLevelDataContainer(std::string_view bytes,
                                                                 const std::string& sourceName);

// The document exactly as the game's data files are written: XML declaration, the xsd and
// xsi namespace declarations on the root, two-space indents, LF line ends, no final
// newline; absent fields left out, empty strings and lists as `<Name />`.
std::string writeLevelDataContainer(const LevelDataContainer& container);

}  // namespace tq
