#include "game/LevelData.h"

#include <cassert>
#include <utility>

#include "platform/storage/Xml.h"

namespace tq {

// What the reader accepts is what the serializer that wrote the game's first data files
// accepts, so that a file from either side reads the same:
// - Elements are matched by local name in no namespace; any other element, text between
//   elements, comments and attributes (the namespace declarations included) are skipped.
// - Known children may come in any order. A field's second element is skipped unread:
//   the first one wins.
// - `LevelCounter`: decimal digits with an optional sign, white space around allowed,
//   within 32 bits. `LevelType`: exactly "SINGLE" or "MULTI" (no case folding, no white
//   space). Strings are taken as written, white space included.
// - An element that must hold text but holds elements is an error.
// One difference is deliberate: an absent list stays absent instead of reading as an
// empty one, so that writing and reading a container gives it back unchanged.

namespace {

constexpr std::string_view kContainerName = "LevelDataContainer";
constexpr std::string_view kListName = "LevelDataList";
constexpr std::string_view kRecordName = "LevelData";
constexpr std::string_view kCounterName = "LevelCounter";
constexpr std::string_view kTypeName = "LevelType";
constexpr std::string_view kEnvironmentName = "Environment";
constexpr std::string_view kObstacleName = "Obstacle";
constexpr std::string_view kObstaclesName = "Obstacles";
constexpr std::string_view kItemName = "string";

bool isNamed(const XmlElement& e, std::string_view localName) {
    // A prefix can never be bound to no namespace, so an unprefixed name is the only match.
    return e.namespaceUri.empty() && e.name == localName;
}

class Reader {
public:
    explicit Reader(const std::string& sourceName) : sourceName_(sourceName) {}

    Result<LevelDataContainer> container(const XmlElement& root) const {
        LevelDataContainer c;
        for (const XmlElement& child : root.children) {
            if (!isNamed(child, kListName) || c.LevelDataList) continue;
            auto& list = c.LevelDataList.emplace();
            for (const XmlElement& item : child.children) {
                if (!isNamed(item, kRecordName)) continue;
                auto record = levelData(item);
                if (!record.ok()) return record.error();
                list.push_back(std::move(record.value()));
            }
        }
        return c;
    }

private:
    Error errorAt(const XmlElement& e, std::string message) const {
        return Error{sourceName_, e.place.describe(), std::move(message)};
    }

    Result<std::string> textOf(const XmlElement& e) const {
        if (!e.children.empty())
            return errorAt(e.children.front(), "element <" + e.children.front().name + "> inside <" + e.name +
                                                    ">, which holds text only");
        return e.text;
    }

    Result<int32_t> int32Of(const XmlElement& e) const {
        auto text = textOf(e);
        if (!text.ok()) return text.error();
        const std::string& s = text.value();
        const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        size_t i = 0, end = s.size();
        while (i < end && isSpace(s[i])) ++i;
        while (end > i && isSpace(s[end - 1])) --end;
        bool negative = false;
        if (i < end && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        const Error bad = errorAt(e, "<" + e.name + "> " + quoteForMessage(s) + " is not a 32-bit integer");
        if (i == end) return bad;
        int64_t magnitude = 0;
        for (; i < end; ++i) {
            if (s[i] < '0' || s[i] > '9') return bad;
            magnitude = magnitude * 10 + (s[i] - '0');
            if (magnitude > int64_t{INT32_MAX} + 1) return bad;
        }
        const int64_t value = negative ? -magnitude : magnitude;
        if (value > INT32_MAX) return bad;
        return static_cast<int32_t>(value);
    }

    Result<LevelType> levelTypeOf(const XmlElement& e) const {
        auto text = textOf(e);
        if (!text.ok()) return text.error();
        if (text.value() == "SINGLE") return LevelType::SINGLE;
        if (text.value() == "MULTI") return LevelType::MULTI;
        return errorAt(e, "<" + e.name + "> " + quoteForMessage(text.value()) + " is not SINGLE or MULTI");
    }

    Result<LevelData> levelData(const XmlElement& e) const {
        LevelData d;
        bool counterSeen = false, typeSeen = false;
        for (const XmlElement& c : e.children) {
            if (isNamed(c, kCounterName)) {
                if (std::exchange(counterSeen, true)) continue;
                auto v = int32Of(c);
                if (!v.ok()) return v.error();
                d.LevelCounter = v.value();
            } else if (isNamed(c, kTypeName)) {
                if (std::exchange(typeSeen, true)) continue;
                auto v = levelTypeOf(c);
                if (!v.ok()) return v.error();
                d.LevelType = v.value();
            } else if (isNamed(c, kEnvironmentName) || isNamed(c, kObstacleName)) {
                std::optional<std::string>& field = c.name == kEnvironmentName ? d.Environment : d.Obstacle;
                if (field) continue;
                auto v = textOf(c);
                if (!v.ok()) return v.error();
                field = std::move(v.value());
            } else if (isNamed(c, kObstaclesName)) {
                if (d.Obstacles) continue;
                auto& names = d.Obstacles.emplace();
                for (const XmlElement& item : c.children) {
                    if (!isNamed(item, kItemName)) continue;
                    auto v = textOf(item);
                    if (!v.ok()) return v.error();
                    names.push_back(std::move(v.value()));
                }
            }
        }
        return d;
    }

    const std::string& sourceName_;
};

}  // namespace

std::string levelTypeName(LevelType type) {
    switch (type) {
        case LevelType::SINGLE: return "SINGLE";
        case LevelType::MULTI: return "MULTI";
    }
    return std::to_string(static_cast<int32_t>(type));
}

Result<std::optional<LevelDataContainer>> readLevelDataContainer(std::string_view bytes,
                                                                 const std::string& sourceName) {
    auto doc = parseXml(bytes, sourceName);
    if (!doc.ok()) return doc.error();
    if (!isNamed(doc.value(), kContainerName)) return std::optional<LevelDataContainer>();
    auto container = Reader(sourceName).container(doc.value());
    if (!container.ok()) return container.error();
    return std::optional<LevelDataContainer>(std::move(container.value()));
}

std::string writeLevelDataContainer(const LevelDataContainer& container) {
    XmlElement root;
    root.name = std::string(kContainerName);
    root.addAttribute("xmlns:xsd", std::string(kXmlSchemaNamespace));
    root.addAttribute("xmlns:xsi", std::string(kXmlSchemaInstanceNamespace));
    if (container.LevelDataList) {
        XmlElement& list = root.addChild(std::string(kListName));
        for (const LevelData& d : *container.LevelDataList) {
            // A type outside the enumeration is a programming error; its number is written
            // so the fault shows when the file is read back.
            assert(d.LevelType == LevelType::SINGLE || d.LevelType == LevelType::MULTI);
            XmlElement& record = list.addChild(std::string(kRecordName));
            record.addChild(std::string(kCounterName), std::to_string(d.LevelCounter));
            record.addChild(std::string(kTypeName), levelTypeName(d.LevelType));
            if (d.Environment) record.addChild(std::string(kEnvironmentName), *d.Environment);
            if (d.Obstacle) record.addChild(std::string(kObstacleName), *d.Obstacle);
            if (d.Obstacles) {
                XmlElement& names = record.addChild(std::string(kObstaclesName));
                for (const std::string& name : *d.Obstacles) names.addChild(std::string(kItemName), name);
            }
        }
    }
    return writeXml(root);
}

}  // namespace tq
