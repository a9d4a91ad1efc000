/*
 * Checks the level data document in both directions: XML text into a LevelDataContainer, and a
 * container back into the exact text. Helpers load a fixture's bytes, wrap a record's children in
 * a complete document and unwrap a successful read, so that tests can compare plain containers. A
 * read can end in three ways that the tests keep apart: an error with file and place, success
 * without a container because the root is another element, and success with one. Throughout, an
 * absent element and an empty one are different values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/LevelData.h"

namespace tq {
namespace {

// Opened in binary so that line ends reach the byte comparisons untouched. A missing file marks
// the test as failed without stopping it, and the caller gets an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TQ_LEVELDATA_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unwraps the two layers of a read, the result and the optional inside it. ASSERT macros cannot
// stand in a function that returns a value, so a failure is recorded and an empty container
// returned.
LevelDataContainer read(const std::string& bytes) {
    auto r = readLevelDataContainer(bytes, "test.xml");
    EXPECT_TRUE(r.ok()) << r.error().describe();
    if (!r.ok() || !r.value()) {
        ADD_FAILURE() << "no container";
        return {};
    }
    return *r.value();
}

// What tests/fixtures/leveldata/records.xml holds.
LevelDataContainer recordsFixture() {
    LevelDataContainer c;
    auto& list = c.LevelDataList.emplace();
    list.push_back({1, LevelType::MULTI, "Environment Meadow", "Obstacle Cube",
                    std::vector<std::string>{"Obstacle Cube", "Obstacle Sphere"}});
    // nullopt stands for an element missing from the record, unlike the empty values in the next
    // record.
    list.push_back({0, LevelType::SINGLE, std::nullopt, std::nullopt, std::nullopt});
    list.push_back({-3, LevelType::SINGLE, "", std::nullopt, std::vector<std::string>{}});
    // The largest 32-bit counter, text that XML has to escape, and a list whose entries are an
    // empty string and a single blank.
    list.push_back({2147483647, LevelType::MULTI, std::nullopt, "Fish & Chips <3> \"x\"",
                    std::vector<std::string>{"", " "}});
    return c;
}

// A record of this file's own with the given children.
std::string document(const std::string& recordChildren) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<LevelDataContainer xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "  <LevelDataList>\n"
           "    <LevelData>\n" +
           recordChildren +
           "    </LevelData>\n"
           "  </LevelDataList>\n"
           "</LevelDataContainer>";
}

TEST(LevelDataFile, ReadsTheFixtures) {
    LevelDataContainer emptyList;
    emptyList.LevelDataList.emplace();
    LevelDataContainer otherOrder;
    otherOrder.LevelDataList.emplace().push_back({7, LevelType::MULTI, "Environment Ice", std::nullopt, std::nullopt});
    const struct {
        const char* file;
        LevelDataContainer expected;
    } cases[] = {
        {"no-list.xml", LevelDataContainer{}},
        {"empty-list.xml", emptyList},
        {"records.xml", recordsFixture()},
        {"other-xmlns-order.xml", otherOrder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(read(fixture(c.file)), c.expected);
    }
}

TEST(LevelDataFile, WritesExactlyTheSerializersBytes) {
    LevelDataContainer emptyList;
    emptyList.LevelDataList.emplace();
    EXPECT_EQ(writeLevelDataContainer(recordsFixture()), fixture("records.xml"));
    EXPECT_EQ(writeLevelDataContainer(LevelDataContainer{}), fixture("no-list.xml"));
    EXPECT_EQ(writeLevelDataContainer(emptyList), fixture("empty-list.xml"));
}

TEST(LevelDataFile, RoundTripsKeepAbsentAndEmptyApart) {
    // Every pairing of absent and empty for the three optional fields.
    LevelDataContainer c;
    auto& list = c.LevelDataList.emplace();
    int32_t counter = -1;
    // The mask is read as three base-3 digits, one per optional field: 0 leaves the field absent,
    // 1 makes it empty, 2 fills it. Mask 14 gives env 2, obstacle 1 and names 1: a filled
    // Environment, an empty Obstacle and an empty list.
    for (int mask = 0; mask < 27; ++mask) {
        LevelData d;
        d.LevelCounter = counter++;
        d.LevelType = mask % 2 ? LevelType::MULTI : LevelType::SINGLE;
        const int env = mask % 3, obstacle = mask / 3 % 3, names = mask / 9;
        if (env > 0) d.Environment = env == 1 ? "" : "Environment Desert";
        if (obstacle > 0) d.Obstacle = obstacle == 1 ? "" : "  spaced  ";
        if (names > 0) d.Obstacles = names == 1 ? std::vector<std::string>{} : std::vector<std::string>{"", "a&b", "\xC3\xA9"};
        list.push_back(d);
    }
    // A standard XML reader turns a raw CRLF or CR into a single LF, so this text comes back equal
    // only if the writer puts carriage returns in a form that survives reading.
    list.push_back({INT32_MIN, LevelType::SINGLE, "line\nbreak\r\nand\rcr", "<tag>", std::nullopt});

    const std::string written = writeLevelDataContainer(c);
    EXPECT_EQ(read(written), c);
    // What was read from the fixtures writes back byte for byte.
    for (const char* file : {"records.xml", "no-list.xml", "empty-list.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(writeLevelDataContainer(read(fixture(file))), fixture(file));
    }
}

TEST(LevelDataFile, OtherRootsAreNotAContainer) {
    // The root must match in name and in namespace. The last two have the right local name but
    // belong to a namespace, one by default and one through a prefix; they read without error and
    // yield no container.
    for (const std::string& doc : {fixture("wrong-root.xml"), std::string("<LevelDataList/>"),
                                   std::string("<LevelDataContainer xmlns=\"urn:elsewhere\"/>"),
                                   std::string("<p:LevelDataContainer xmlns:p=\"urn:p\"/>")}) {
        SCOPED_TRACE(doc);
        const auto r = readLevelDataContainer(doc, "root.xml");
        ASSERT_TRUE(r.ok()) << r.error().describe();
        EXPECT_FALSE(r.value().has_value());
    }
}

TEST(LevelDataFile, ABrokenDocumentIsAnErrorWithItsPlace) {
    const auto r = readLevelDataContainer(fixture("broken.xml"), "broken.xml");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().file, "broken.xml");
    EXPECT_EQ(r.error().place, "line 6, column 7");  // the mistyped end tag's name
}

// Counter text may have blanks around it, a sign and leading zeros, and text split by a comment is
// joined, so 1 and 2 become 12. Among the repeated elements, 'oops' and 'multi' would be refused
// if parsed, so success shows they were not.
TEST(LevelDataFile, ReadsValuesAsTheSerializerDoes) {
    const struct {
        const char* children;
        int32_t counter;
        LevelType type;
    } cases[] = {
        {"<LevelCounter> 42\n</LevelCounter><LevelType>MULTI</LevelType>", 42, LevelType::MULTI},
        {"<LevelCounter>+5</LevelCounter>", 5, LevelType::SINGLE},
        {"<LevelCounter>007</LevelCounter>", 7, LevelType::SINGLE},
        {"<LevelCounter>-2147483648</LevelCounter>", INT32_MIN, LevelType::SINGLE},
        {"<LevelCounter>-0</LevelCounter>", 0, LevelType::SINGLE},
        {"<LevelCounter>1<!-- note -->2</LevelCounter>", 12, LevelType::SINGLE},
        // Any order of the known children.
        {"<LevelType>MULTI</LevelType><LevelCounter>3</LevelCounter>", 3, LevelType::MULTI},
        // Missing elements keep their defaults.
        {"", 0, LevelType::SINGLE},
        // A second element for a field is skipped unread: the first one wins.
        {"<LevelCounter>4</LevelCounter><LevelCounter>oops</LevelCounter>"
         "<LevelType>MULTI</LevelType><LevelType>multi</LevelType>",
         4, LevelType::MULTI},
        // Unknown elements and elements of other namespaces are skipped, content and all.
        {"<Extra><LevelCounter>bad</LevelCounter></Extra><LevelCounter xmlns=\"urn:x\">bad</LevelCounter>"
         "<levelcounter>bad</levelcounter><LevelCounter>9</LevelCounter>",
         9, LevelType::SINGLE},
        // Attributes carry no data.
        {"<LevelCounter xsi:type=\"xsd:int\" other=\"1\">8</LevelCounter>", 8, LevelType::SINGLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        const LevelDataContainer got = read(document(c.children));
        ASSERT_TRUE(got.LevelDataList.has_value());
        // A LevelData element without children still counts as a record, so the empty case expects
        // one record of defaults.
        ASSERT_EQ(got.LevelDataList->size(), 1u);
        EXPECT_EQ(got.LevelDataList->front().LevelCounter, c.counter);
        EXPECT_EQ(got.LevelDataList->front().LevelType, c.type);
    }
}

TEST(LevelDataFile, ReadsStringsAndListsAsWritten) {
    // Blanks inside a string are kept and a self-closed string is an entry of its own, so the
    // first list gives three entries. For the repeated Obstacle and Obstacles the first element
    // wins.
    const LevelDataContainer got = read(document(
        "<Obstacles>\n"
        "  <string>a</string>\n"
        "  <Other>skipped</Other>\n"
        "  <string>  b  </string>\n"
        "  <string xmlns=\"urn:x\">skipped</string>\n"
        "  <string />\n"
        "</Obstacles>\n"
        "<Environment>  Environment Ice </Environment>\n"
        "<Obstacle>first</Obstacle><Obstacle>second</Obstacle>\n"
        "<Obstacles><string>second list</string></Obstacles>\n"));
    ASSERT_TRUE(got.LevelDataList && got.LevelDataList->size() == 1u);
    const LevelData& d = got.LevelDataList->front();
    EXPECT_EQ(d.Environment, "  Environment Ice ");
    EXPECT_EQ(d.Obstacle, "first");
    EXPECT_EQ(d.Obstacles, (std::vector<std::string>{"a", "  b  ", ""}));

    // Elements other than LevelData inside the list are skipped, as is a second list.
    const LevelDataContainer two = read(
        "<LevelDataContainer><LevelDataList><Note/><LevelData><LevelCounter>1</LevelCounter></LevelData>"
        "</LevelDataList><LevelDataList><LevelData/></LevelDataList></LevelDataContainer>");
    ASSERT_TRUE(two.LevelDataList);
    ASSERT_EQ(two.LevelDataList->size(), 1u);
    EXPECT_EQ(two.LevelDataList->front().LevelCounter, 1);
}

// Level types are matched exactly, case and blanks included, whereas a counter tolerates blanks at
// its ends but not between digits. The range is tried one step outside: 2147483648 and
// -2147483649.
TEST(LevelDataFile, RefusesValuesThatCannotBeRead) {
    const struct {
        const char* children;
        const char* message;  // part of the message
    } cases[] = {
        {"<LevelType>multi</LevelType>", "<LevelType> 'multi' is not SINGLE or MULTI"},
        {"<LevelType>Single</LevelType>", "is not SINGLE or MULTI"},
        {"<LevelType> MULTI</LevelType>", "' MULTI' is not SINGLE or MULTI"},
        {"<LevelType>1</LevelType>", "is not SINGLE or MULTI"},
        {"<LevelType />", "'' is not SINGLE or MULTI"},
        {"<LevelCounter>12a</LevelCounter>", "<LevelCounter> '12a' is not a 32-bit integer"},
        {"<LevelCounter />", "is not a 32-bit integer"},
        {"<LevelCounter>-</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>1 2</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>0x10</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>1.0</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>2147483648</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>-2147483649</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>99999999999999999999999</LevelCounter>", "is not a 32-bit integer"},
        {"<LevelCounter>1\n2</LevelCounter>", "'1\\n2' is not"},
        {"<LevelCounter><b>1</b></LevelCounter>", "element <b> inside <LevelCounter>, which holds text only"},
        {"<Environment>a<b/></Environment>", "element <b> inside <Environment>"},
        {"<Obstacles><string><x/></string></Obstacles>", "element <x> inside <string>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        const auto r = readLevelDataContainer(document(std::string("      ") + c.children + "\n"), "values.xml");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().file, "values.xml");
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
        // rfind from position 0 can match only at the beginning, so this tests a prefix. The
        // column is left open because the refused element may be nested, as b is inside
        // LevelCounter.
        EXPECT_EQ(r.error().place.rfind("line 5, column ", 0), 0u) << r.error().place;
        // The message quotes the value, and one case has a line break in it, which must appear
        // escaped to keep the description on one line.
        EXPECT_EQ(r.error().describe().find('\n'), std::string::npos);
    }
}

TEST(LevelDataFile, ValueErrorsPointAtTheElement) {
    const auto r = readLevelDataContainer(document("      <LevelCounter>1</LevelCounter>\n      <LevelType>multi</LevelType>\n"),
                                          "values.xml");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().place, "line 6, column 7");
}

TEST(LevelDataFile, ShippedDocumentIsInTheWritersFormat) {
    std::ifstream in(std::string(TQ_SHIPPED_ASSETS) + "/LevelData.xml", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const LevelDataContainer c = read(bytes.str());
    ASSERT_TRUE(c.LevelDataList);
    EXPECT_GE(c.LevelDataList->size(), 8u);
    for (size_t i = 0; i < c.LevelDataList->size(); ++i) {
        SCOPED_TRACE(i);
        const LevelData& d = (*c.LevelDataList)[i];
        // Counters follow the list order from 1: the entry at index 0 holds 1, the one at index 7
        // holds 8.
        EXPECT_EQ(d.LevelCounter, static_cast<int32_t>(i) + 1);
        EXPECT_TRUE(d.Environment && d.Obstacle && d.Obstacles && !d.Obstacles->empty());
    }
    EXPECT_EQ(c.LevelDataList->front().LevelType, LevelType::MULTI);
    // Hand edits must keep the layout the game writes.
    EXPECT_EQ(writeLevelDataContainer(c), bytes.str());
}

TEST(LevelDataFile, NamesLevelTypes) {
    EXPECT_EQ(levelTypeName(LevelType::SINGLE), "SINGLE");
    EXPECT_EQ(levelTypeName(LevelType::MULTI), "MULTI");
    // A value outside the enum is named by its number.
    EXPECT_EQ(levelTypeName(static_cast<LevelType>(7)), "7");
}

}  // namespace
}  // namespace tq
