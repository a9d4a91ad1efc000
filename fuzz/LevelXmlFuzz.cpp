// Level data XML: any document that reads writes back to one that reads the same, both as
// an element tree and as level records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/LevelData.h"
#include "platform/storage/Xml.h"

namespace {

using namespace tq;

// Compares the sizes first, which keeps the index loops below within both lists. Attributes and
// children are matched by position, so the same ones in another order count as different.
bool sameTree(const XmlElement& a, const XmlElement& b) {
    if (a.name != b.name || a.text != b.text || a.namespaceUri != b.namespaceUri ||
        a.attributes.size() != b.attributes.size() || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.attributes.size(); ++i)
        if (a.attributes[i].name != b.attributes[i].name || a.attributes[i].value != b.attributes[i].value)
            return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(a.children[i], b.children[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto tree = parseXml(bytes, "fuzz.xml");
    if (tree) {
        const std::string written = writeXml(tree.value());
        auto back = parseXml(written, "written.xml");
        // The message is built even when the check passes, so error() is asked for only on
        // failure. A failed check aborts, which is why value() can be used right after.
        fuzz::check(back.ok(), "a written tree does not read: " + (back ? "" : back.error().describe()));
        fuzz::check(sameTree(tree.value(), back.value()), "a written tree reads back different");
        // Stricter than comparing trees: the writer's own output must come back byte for byte
        // after another read and write.
        fuzz::check(writeXml(back.value()) == written, "writing what was read changes the bytes");
    } else {
        fuzz::check(fuzz::printableLine(tree.error().describe()), "an XML error of more than one line");
    }

    // Runs on the same bytes whether or not they parsed as a tree above.
    auto levels = readLevelDataContainer(bytes, "fuzz.xml");
    // Two separate conditions: the read succeeded, and it produced a container. A read that
    // succeeds with nothing in it has nothing to write back.
    if (levels && levels.value()) {
        const std::string written = writeLevelDataContainer(*levels.value());
        auto back = readLevelDataContainer(written, "written.xml");
        fuzz::check(back.ok() && back.value().has_value(), "written level data does not read");
        fuzz::check(*back.value() == *levels.value(), "written level data reads back different");
    }
    return 0;
}
