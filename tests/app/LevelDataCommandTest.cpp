/*
 * Runs the level data command in-process through runLevelDataCommand and checks its exit code and
 * the exact text on both streams. Input comes from fixture files or from files a test writes into
 * its own temporary folder. The tests hold the command to three exit codes: 0 for success, 1 for a
 * file that cannot be read or written, 2 for bad arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/LevelDataCommand.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// The folder comes from a macro that must be defined as a string when this is compiled.
const std::string kFixtures = TQ_LEVELDATA_FIXTURES;

// Opens in binary so that line ends are compared as they are on disk. A file that cannot be opened
// gives an empty string.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runLevelDataCommand(args, out, err);
    return {code, out.str(), err.str()};
}

class LevelDataCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name keeps the folders of this suite's tests apart. The same name can come up
        // again in a later run, so leftovers are removed before the folder is made.
        dir_ = fs::temp_directory_path() /
               ("tq-leveldata-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is handed to the command.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }

    fs::path dir_;
};

// The expected lines keep an absent value (null) apart from an empty one ("" or []), and include a
// negative and the largest 32-bit counter as well as characters that XML and JSON escape
// differently.
TEST_F(LevelDataCommand, PrintsOneJsonRecordALine) {
    const Outcome r = run({kFixtures + "/records.xml"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "{\"LevelCounter\":1,\"LevelType\":\"MULTI\",\"Environment\":\"Environment Meadow\","
              "\"Obstacle\":\"Obstacle Cube\",\"Obstacles\":[\"Obstacle Cube\",\"Obstacle Sphere\"]}\n"
              "{\"LevelCounter\":0,\"LevelType\":\"SINGLE\",\"Environment\":null,\"Obstacle\":null,\"Obstacles\":null}\n"
              "{\"LevelCounter\":-3,\"LevelType\":\"SINGLE\",\"Environment\":\"\",\"Obstacle\":null,\"Obstacles\":[]}\n"
              "{\"LevelCounter\":2147483647,\"LevelType\":\"MULTI\",\"Environment\":null,"
              "\"Obstacle\":\"Fish & Chips <3> \\\"x\\\"\",\"Obstacles\":[\"\",\" \"]}\n");
}

// Tab, line feed and carriage return are written as character references because an XML parser
// turns a literal carriage return into a line feed. The two-byte é must pass through unescaped,
// and the elements left out show the defaults: 0, SINGLE and null.
TEST_F(LevelDataCommand, EscapesStringsForJson) {
    const std::string file = write(
        "escape.xml",
        "<LevelDataContainer><LevelDataList><LevelData><Environment>back\\slash&#x9;tab&#xA;lf&#xD;cr\"q"
        "\xC3\xA9</Environment></LevelData></LevelDataList></LevelDataContainer>");
    const Outcome r = run({file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"LevelCounter\":0,\"LevelType\":\"SINGLE\",\"Environment\":"
              "\"back\\\\slash\\ttab\\nlf\\rcr\\\"q\xC3\xA9\","
              "\"Obstacle\":null,\"Obstacles\":null}\n");
}

// No list and an empty list are both valid input: success with no output, not an error.
TEST_F(LevelDataCommand, PrintsNothingForAContainerWithoutRecords) {
    for (const char* file : {"/no-list.xml", "/empty-list.xml"}) {
        SCOPED_TRACE(file);
        const Outcome r = run({kFixtures + file});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(LevelDataCommand, FailsWithOneLineForBadInput) {
    const std::string missing = (dir_ / "missing.xml").string();
    // The lower-case value sits on the fourth line of this text, which is where the expected
    // message points; the match is case-sensitive.
    const std::string wrongType = write("type.xml", "<LevelDataContainer>\n<LevelDataList>\n<LevelData>\n"
                                                    "<LevelType>multi</LevelType>\n</LevelData>\n</LevelDataList>\n"
                                                    "</LevelDataContainer>");
    const struct {
        std::string file;
        std::string err;  // start of the line
    } cases[] = {
        {missing, "tumble leveldata: cannot read " + missing + ": No such file or directory"},
        {dir_.string(), "tumble leveldata: cannot read " + dir_.string() + ": Is a directory"},
        {kFixtures + "/broken.xml",
         "tumble leveldata: " + kFixtures + "/broken.xml:line 6, column 7: start-end tags mismatch"},
        {wrongType, "tumble leveldata: " + wrongType + ":line 4, column 1: <LevelType> 'multi' is not SINGLE or MULTI"},
        {kFixtures + "/wrong-root.xml",
         "tumble leveldata: " + kFixtures + "/wrong-root.xml: the root element is not LevelDataContainer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = dir_ / "out.xml";
        // Each bad file is run with --resave, so the last check can show that a failed read leaves
        // no output file behind.
        const Outcome r = run({c.file, "--resave", out.string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the line is left open.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        // Needed before the next check: for an empty string find returns npos and size() - 1 wraps
        // round to the same value, so the comparison would pass.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written for a file that was not read";
    }
}

TEST_F(LevelDataCommand, RefusesBadArgumentsWithUsage) {
    const std::string file = kFixtures + "/records.xml";
    // In order: nothing at all, an option without its file, the same after an input, the option
    // given twice, two inputs, an unknown option, and an output without an input.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--resave"},
        {file, "--resave"},
        {file, "--resave", "a.xml", "--resave", "b.xml"},
        {file, file},
        {file, "--verbose"},
        {"--resave", "out.xml"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: tumble leveldata FILE [--resave OUT]"), std::string::npos) << r.err;
        // The first newline is also the last character, so the message and the usage text share a
        // single line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST_F(LevelDataCommand, ResavesInTheWritersFormat) {
    // A file already in the writer's format comes back byte for byte; the option may come first.
    const fs::path same = dir_ / "same.xml";
    Outcome r = run({"--resave", same.string(), kFixtures + "/records.xml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fileBytes(same), fileBytes(kFixtures + "/records.xml"));

    // Another writer's namespace order and layout come back in ours, over an existing file.
    const fs::path reordered = dir_ / "reordered.xml";
    // The old content is longer than the new, so a write that failed to truncate the file would
    // leave x's at the end and fail the comparison.
    write("reordered.xml", std::string(5000, 'x'));
    r = run({kFixtures + "/other-xmlns-order.xml", "--resave", reordered.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"LevelCounter\":7,\"LevelType\":\"MULTI\",\"Environment\":\"Environment Ice\",\"Obstacle\":null,"
              "\"Obstacles\":null}\n");
    // The expected text leaves out the elements that were null instead of writing them empty, and
    // ends without a newline.
    EXPECT_EQ(fileBytes(reordered),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<LevelDataContainer xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "  <LevelDataList>\n"
              "    <LevelData>\n"
              "      <LevelCounter>7</LevelCounter>\n"
              "      <LevelType>MULTI</LevelType>\n"
              "      <Environment>Environment Ice</Environment>\n"
              "    </LevelData>\n"
              "  </LevelDataList>\n"
              "</LevelDataContainer>");
}

// The parent folder does not exist and the command is not to create it; the failure gives exit
// code 1 and the system's reason.
TEST_F(LevelDataCommand, ReportsAResaveThatCannotBeWritten) {
    const std::string out = (dir_ / "no-such-dir" / "out.xml").string();
    const Outcome r = run({kFixtures + "/records.xml", "--resave", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tumble leveldata: cannot write " + out + ": No such file or directory\n");
}

}  // namespace
}  // namespace tq
