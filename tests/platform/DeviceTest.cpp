// Device facts: the language table, the identifier kept in the data dir, and the fallbacks
// where the machine says nothing.
#include "platform/network/Device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/Log.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for the length of one scope and removes it with its contents at the end.
// A test that declares one therefore starts without a kept identifier, whatever ran before it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tq-device-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer; the
        // path copies the text before that buffer goes away.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw when removal fails. An exception leaving
        // a destructor would end the whole test program.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the bytes unchanged, so a comparison also covers the newline at the end. A file that
// cannot be opened reads as an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole content. The stream closes on return, so the text is in the file before the
// code under test opens it.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

bool anyError(const Log& log) {
    for (const LogLine& l : log.lines())
        if (l.isError) return true;
    return false;
}

TEST(DeviceTest, LocaleMapsToTheReportLanguageName) {
    // Several spellings lead to one name: "nb" and "nn" are both Norwegian, "he" and "iw" both
    // Hebrew. Encoding, modifier, letter case and surrounding blanks make no difference. For
    // Chinese the region or script picks the variant, and plain "zh" stays "Chinese". A
    // well-formed locale outside the table, such as "hi_IN", gives "Unknown" just as "C" does.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "English"},
        {"de_DE.UTF-8", "German"},
        {"de", "German"},
        {"fr_CA", "French"},
        {"pt-BR", "Portuguese"},
        {"es_ES@euro", "Spanish"},
        {"nb_NO.UTF-8", "Norwegian"},
        {"nn_NO", "Norwegian"},
        {"sr_RS@latin", "SerboCroatian"},
        {"hr_HR", "SerboCroatian"},
        {"he_IL", "Hebrew"},
        {"iw_IL", "Hebrew"},
        {"id_ID", "Indonesian"},
        {"eu_ES", "Basque"},
        {"fo_FO", "Faroese"},
        {"uk_UA.UTF-8", "Ukrainian"},
        {"vi_VN", "Vietnamese"},
        {"zh", "Chinese"},
        {"zh_CN.UTF-8", "ChineseSimplified"},
        {"zh_SG", "ChineseSimplified"},
        {"zh-Hans", "ChineseSimplified"},
        {"zh_TW.UTF-8", "ChineseTraditional"},
        {"zh_HK", "ChineseTraditional"},
        {"zh-Hant-HK", "ChineseTraditional"},
        {"EN_gb", "English"},
        {"  ja_JP.eucJP ", "Japanese"},
        {"C", "Unknown"},
        {"C.UTF-8", "Unknown"},
        {"POSIX", "Unknown"},
        {"", "Unknown"},
        {"hi_IN", "Unknown"},
        {"xx_YY", "Unknown"},
    };
    for (const auto& [locale, name] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(Device::languageName(locale), name);
    }
}

// The arguments are tried from left to right, and an empty string counts as unset just like a null
// pointer. With nothing set the result is empty, not a default locale.
TEST(DeviceTest, MessagesLocaleComesFromTheFirstSetVariable) {
    EXPECT_EQ(Device::languageFromEnvironment("fr_FR", "de_DE", "en_US"), "fr_FR");
    EXPECT_EQ(Device::languageFromEnvironment("", "de_DE", "en_US"), "de_DE");
    EXPECT_EQ(Device::languageFromEnvironment(nullptr, nullptr, "en_US"), "en_US");
    EXPECT_EQ(Device::languageFromEnvironment(nullptr, "", ""), "");
}

TEST(DeviceTest, MachineTextsAreParsed) {
    // Two processor entries name the same model; the result is the name once, without the key, the
    // tab or the line end.
    const std::string x86 =
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13 64-Core Processor\n"
        "processor\t: 1\nmodel name\t: AMD EPYC 7B13 64-Core Processor\n";
    EXPECT_EQ(Device::cpuModelFromCpuinfo(x86), "AMD EPYC 7B13 64-Core Processor");
    // Many ARM kernels name no model at all.
    EXPECT_EQ(Device::cpuModelFromCpuinfo("processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd0c\n"), "");
    // A blank model name does not end the search: the next line that has a value is used.
    EXPECT_EQ(Device::cpuModelFromCpuinfo("model name\t:   \nmodel name\t: Second\n"), "Second");

    // A release is cut to its first two numbers, so "6.1.0-18-amd64" becomes "6.1". Text that does
    // not have that form is kept whole.
    EXPECT_EQ(Device::osName("Linux", "6.1.0-18-amd64"), "Linux 6.1");
    EXPECT_EQ(Device::osName("Linux", "5.15"), "Linux 5.15");
    EXPECT_EQ(Device::osName("Linux", "weird"), "Linux weird");
    EXPECT_EQ(Device::osName("", ""), "Unknown");
}

TEST(DeviceTest, IdentifierIsMadeOnceAndKept) {
    TempDir dir;
    Log log(false);
    DeviceOptions opt;
    opt.dataDir = dir.path().string();
    const auto first = Device::detect(opt, log);
    EXPECT_TRUE(Device::isValidId(first->uniqueId()));
    const fs::path file = dir.path() / "device-id";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(readText(file), first->uniqueId() + "\n");
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(fs::exists(dir.path() / "device-id.tmp"));

    const auto second = Device::detect(opt, log);
    EXPECT_EQ(second->uniqueId(), first->uniqueId());
    EXPECT_EQ(readText(file), first->uniqueId() + "\n");
    // The log covers both starts, so this also shows that a file missing on the first start is not
    // an error.
    EXPECT_FALSE(anyError(log));
}

TEST(DeviceTest, DataDirIsCreatedWhenMissing) {
    TempDir dir;
    Log log(false);
    DeviceOptions opt;
    // Two levels are missing, so creating just the last directory would not be enough.
    opt.dataDir = (dir.path() / "new" / "deeper").string();
    const auto d = Device::detect(opt, log);
    EXPECT_TRUE(Device::isValidId(d->uniqueId()));
    EXPECT_EQ(readText(dir.path() / "new" / "deeper" / "device-id"), d->uniqueId() + "\n");
}

TEST(DeviceTest, KeptIdentifierIsReadTolerantly) {
    TempDir dir;
    Log log(false);
    writeText(dir.path() / "device-id", "  0123456789ABCDEF0123456789abcdef\r\n");
    DeviceOptions opt;
    opt.dataDir = dir.path().string();
    // Blanks and the line end are dropped and upper-case digits become lower case, all without an
    // error in the log.
    EXPECT_EQ(Device::detect(opt, log)->uniqueId(), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(anyError(log));
}

TEST(DeviceTest, MalformedIdentifierFileIsReplaced) {
    // The accepted form is exactly 32 hexadecimal digits. The cases miss it by one digit either
    // way, by a letter just past "f", by a blank inside, and by length alone. An empty file counts
    // as malformed, unlike a missing one.
    const std::string cases[] = {
        "",
        "hello",
        "0123456789abcdef0123456789abcde",    // 31 digits
        "0123456789abcdef0123456789abcdef0",  // 33 digits
        "0123456789abcdef0123456789abcdeg",
        "0123456789abcdef 123456789abcdef",
        std::string(5000, 'a'),
    };
    for (const std::string& text : cases) {
        // Keeps the 5000-character case from flooding the failure output.
        SCOPED_TRACE(text.substr(0, 40));
        TempDir dir;
        Log log(false);
        const fs::path file = dir.path() / "device-id";
        writeText(file, text);
        DeviceOptions opt;
        opt.dataDir = dir.path().string();
        const auto d = Device::detect(opt, log);
        EXPECT_TRUE(Device::isValidId(d->uniqueId()));
        EXPECT_EQ(readText(file), d->uniqueId() + "\n");
        EXPECT_TRUE(anyError(log));
        // The replacement is what the next start reads.
        Log again(false);
        EXPECT_EQ(Device::detect(opt, again)->uniqueId(), d->uniqueId());
        EXPECT_FALSE(anyError(again));
    }
}

TEST(DeviceTest, OverrideWinsAndLeavesTheFileAlone) {
    TempDir dir;
    Log log(false);
    DeviceOptions opt;
    opt.dataDir = dir.path().string();
    // The override is used as given and need not have the form of a made identifier: this one has
    // a blank and letters beyond "f".
    opt.idOverride = "qa-device 7";
    EXPECT_EQ(Device::detect(opt, log)->uniqueId(), "qa-device 7");
    EXPECT_FALSE(fs::exists(dir.path() / "device-id"));

    opt.idOverride.clear();
    const std::string kept = Device::detect(opt, log)->uniqueId();
    // "0" is a set value like any other; an empty string alone means that there is no override.
    // The file made in between must stay as it was.
    opt.idOverride = "0";
    EXPECT_EQ(Device::detect(opt, log)->uniqueId(), "0");
    EXPECT_EQ(readText(dir.path() / "device-id"), kept + "\n");
}

TEST(DeviceTest, WithoutDataDirTheIdentifierLivesForOneRun) {
    Log log(false);
    DeviceOptions opt;
    // The data directory is left empty, so nothing carries over from one call to the next and the
    // two identifiers differ.
    const std::string a = Device::detect(opt, log)->uniqueId();
    const std::string b = Device::detect(opt, log)->uniqueId();
    EXPECT_TRUE(Device::isValidId(a));
    EXPECT_TRUE(Device::isValidId(b));
    EXPECT_NE(a, b);
}

TEST(DeviceTest, MadeIdentifiersAreValidAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = Device::makeId();
        ASSERT_TRUE(Device::isValidId(id)) << id;
        // Made identifiers use lower-case digits, the same form a kept one is brought to when it
        // is read.
        ASSERT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a full count means that no identifier came twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(DeviceTest, FactsFallBackWhereTheMachineSaysNothing) {
    TempDir dir;
    Log log(false);
    struct Case {
        const char* name;
        const char* dmi;      // nullptr: no file
        const char* cpuinfo;  // nullptr: no file
        std::string model;
        std::string processor;  // "" : whatever uname says, but never empty
    };
    const Case cases[] = {
        {"named machine", "ThinkPad X1 Carbon\n", "model name\t: Intel Core i7\n", "ThinkPad X1 Carbon",
         "Intel Core i7"},
        {"placeholder model", "To Be Filled By O.E.M.\n", "model name\t: Intel Core i7\n", "Desktop", "Intel Core i7"},
        {"no files", nullptr, nullptr, "Desktop", ""},
        {"cpu without model", "  \n", "processor\t: 0\nCPU part\t: 0xd0c\n", "Desktop", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions opt;
        opt.idOverride = "x";
        // These two names are never written, so a case without a file really finds none, even
        // though the cases share one directory. They also keep the facts of the machine running
        // the test out of the result.
        opt.dmiProductNamePath = (dir.path() / "missing-dmi").string();
        opt.cpuinfoPath = (dir.path() / "missing-cpuinfo").string();
        if (c.dmi) {
            opt.dmiProductNamePath = (dir.path() / "dmi").string();
            writeText(opt.dmiProductNamePath, c.dmi);
        }
        if (c.cpuinfo) {
            opt.cpuinfoPath = (dir.path() / "cpuinfo").string();
            writeText(opt.cpuinfoPath, c.cpuinfo);
        }
        const auto d = Device::detect(opt, log);
        EXPECT_EQ(d->model(), c.model);
        // Without a model in the file the text depends on the machine, so the test can ask no more
        // than that there is some.
        if (c.processor.empty()) EXPECT_FALSE(d->processorType().empty());
        else EXPECT_EQ(d->processorType(), c.processor);
        EXPECT_FALSE(d->operatingSystem().empty());
        EXPECT_FALSE(d->systemLanguage().empty());
        EXPECT_EQ(d->appVersion(), TQ_VERSION);
    }
}

}  // namespace
}  // namespace tq
