/*
 * Exercises the Preferences store through its public calls, then checks the outcome from outside:
 * by reopening the file, through a separate SQLite connection, or by comparing raw bytes. A shared
 * fixture gives each test its own temporary folder, log and store path; derived fixtures add
 * triggers that record writes, or a table of damaged files. Tests that need a sudden death, fewer
 * rights, a possible hang or a file size limit fork a child, and the parent judges by the exit
 * code and by what the folder holds afterwards. Stores are mostly closed in an inner scope before
 * the next step, because closing saves the pending changes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Owns one folder on disk for the length of a test. Pass it by reference: a copy would delete the
// same folder when the copy ends.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "tq-prefs-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        // The error_code overloads keep the destructor from throwing; cleanup that fails is
        // ignored.
        std::error_code ec;
        // A test may have narrowed the folder's rights. Without write and search rights for the
        // owner, remove_all could not unlink what is inside.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Reads the raw bytes without newline translation. A file that cannot be opened gives an empty
// string, not a test failure.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream closes on return, so the bytes can be read or opened by
// SQLite straight afterwards.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Our own connection to a store file, to see what really reached the disk.
class Db {
public:
    explicit Db(const std::string& path) {
        // The create flag lets a test build a foreign database from nothing. ADD_FAILURE is used
        // because the fatal ASSERT macros return from the function, which a constructor does not
        // allow.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
        // The store under test may hold the same file open; waiting up to two seconds for a lock
        // avoids an immediate busy error.
        sqlite3_busy_timeout(db_, 2000);
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements separated by semicolons and stops at the first that fails. A
    // failure is recorded but the test goes on.
    void exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
        // SQLite allocates the message, so SQLite must free it; passing null after a success is
        // allowed.
        sqlite3_free(msg);
    }
    // First column of every row, as text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            // The text pointer is valid only until the next step, so it is copied here. An SQL
            // NULL comes back as a null pointer, from which no string may be built, hence the
            // marker text.
            out.emplace_back(t ? t : "(null)");
        }
        // A statement that is not finalized would make sqlite3_close in the destructor refuse to
        // close the connection.
        sqlite3_finalize(s);
        return out;
    }
    // First column of the first row as a number, or -1 when there is no row or the query did not
    // compile. Text that does not start with a number makes stoll throw.
    int64_t scalar(const std::string& sql) {
        const auto rows = column(sql);
        return rows.empty() ? -1 : std::stoll(rows[0]);
    }

private:
    sqlite3* db_ = nullptr;
};

// True only if a single error line contains all the parts. Parts spread over two lines do not
// count, which is how tests check that one message names both the file and the reason.
bool anyErrorMentions(const Log& log, const std::vector<std::string>& parts) {
    for (const LogLine& line : log.lines()) {
        if (!line.isError) continue;
        bool all = true;
        for (const auto& p : parts) all = all && line.text.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

size_t errorCount(const Log& log) {
    size_t n = 0;
    for (const LogLine& line : log.lines()) n += line.isError ? 1 : 0;
    return n;
}

// Members are built in the order written, and path needs dir to exist. Members of a derived
// fixture are destroyed before these, so a store held there can still save its last frame while
// the log and the folder exist.
class PreferencesTest : public ::testing::Test {
protected:
    TempDir dir;
    Log log{false};
    std::string path = dir.file("prefs.sqlite");

    // Uses path as it is at the moment of the call, so a test may point path elsewhere before
    // opening.
    std::unique_ptr<Preferences> open() { return Preferences::open(path, log); }
};

// ---- values survive a restart -------------------------------------------------------------

struct Sample {
    std::string key;
    Preferences::Value value;
};

// Values that a careless round trip would alter: range limits, both zeros, infinities, NaNs, bytes
// that need quoting in SQL, and an empty key.
std::vector<Sample> edgeSamples() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The odd NaN has its sign bit and extra payload bits set, so a store that turns every NaN
    // into the standard one is caught. The string with a nul inside is given its length of 3,
    // since building it from the literal alone would stop after "a".
    return {
        {"int zero", int32_t{0}},
        {"int min", std::numeric_limits<int32_t>::min()},
        {"int max", std::numeric_limits<int32_t>::max()},
        {"int minus one", int32_t{-1}},
        {"float zero", 0.0f},
        {"float minus zero", -0.0f},
        {"float tenth", 0.1f},
        {"float smallest", std::numeric_limits<float>::denorm_min()},
        {"float largest", std::numeric_limits<float>::max()},
        {"float lowest", std::numeric_limits<float>::lowest()},
        {"float inf", std::numeric_limits<float>::infinity()},
        {"float nan", nan},
        {"float odd nan", std::bit_cast<float>(uint32_t{0xFFC00123u})},
        {"string empty", std::string()},
        {"string quotes", std::string("it's \"quoted\" \\ and ; DROP TABLE prefs; --")},
        {"string non-ascii", std::string("Grüße, 日本, \xF0\x9F\x8E\xB2")},
        {"string lines", std::string("one\ntwo\r\n\tthree")},
        {"string nul inside", std::string("a\0b", 3)},
        {"string long", std::string(100000, 'x')},
        {"", int32_t{42}},  // empty key
        {"ключ \"quoted\"", std::string("value")},
    };
}

// Compares floats by bit pattern, because == calls a NaN unequal to itself and calls 0.0 equal to
// -0.0. The type check comes first, so std::get on b cannot throw.
bool sameBits(const Preferences::Value& a, const Preferences::Value& b) {
    if (a.index() != b.index()) return false;
    if (const float* fa = std::get_if<float>(&a))
        return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(std::get<float>(b));
    return a == b;
}

// Picks the setter that matches the type held in the sample. What is neither int nor float is
// taken as a string.
void set(Preferences& prefs, const Sample& s) {
    if (const int32_t* i = std::get_if<int32_t>(&s.value))
        prefs.setInt(s.key, *i);
    else if (const float* f = std::get_if<float>(&s.value))
        prefs.setFloat(s.key, *f);
    else
        prefs.setString(s.key, std::get<std::string>(s.value));
}

// Text for failure messages. Floats are shown as bits so that NaNs and the two zeros can be told
// apart, and strings by size so that the 100000-byte sample does not flood the output.
std::string describe(const Preferences::Value& v) {
    std::ostringstream o;
    if (const int32_t* i = std::get_if<int32_t>(&v)) o << "int " << *i;
    else if (const float* f = std::get_if<float>(&v)) o << "float bits 0x" << std::hex << std::bit_cast<uint32_t>(*f);
    else o << "string of " << std::get<std::string>(v).size() << " bytes";
    return o.str();
}

TEST_F(PreferencesTest, EveryTypeAndEdgeValueSurvivesReopen) {
    path = dir.file("nested/deeper/prefs.sqlite");  // folders are made on open
    const auto samples = edgeSamples();
    {
        auto prefs = open();
        ASSERT_EQ(prefs->path(), path);
        // All samples go into one frame, so a single commit has to carry every type at once.
        for (const auto& s : samples) set(*prefs, s);
        prefs->commit();
        EXPECT_EQ(prefs->pendingCount(), 0u);
    }
    for (int round = 0; round < 2; ++round) {  // a second reopen reads what the first left
        SCOPED_TRACE("reopen " + std::to_string(round + 1));
        auto prefs = open();
        const auto entries = prefs->entries();
        // Equal counts, together with each sample being found below, rule out both lost and extra
        // rows.
        ASSERT_EQ(entries.size(), samples.size());
        for (const auto& s : samples) {
            SCOPED_TRACE("key \"" + s.key + "\", " + describe(s.value));
            EXPECT_TRUE(prefs->hasKey(s.key));
            bool found = false;
            for (const auto& e : entries) {
                if (e.key != s.key) continue;
                found = true;
                EXPECT_TRUE(sameBits(e.value, s.value)) << "read back " << describe(e.value);
            }
            EXPECT_TRUE(found);
            // The defaults 7, 7.0f and "?" occur nowhere among the samples, so a lookup that
            // wrongly falls back to its default cannot pass.
            if (const int32_t* i = std::get_if<int32_t>(&s.value)) {
                EXPECT_EQ(prefs->getInt(s.key, 7), *i);
            } else if (const float* f = std::get_if<float>(&s.value)) {
                EXPECT_EQ(std::bit_cast<uint32_t>(prefs->getFloat(s.key, 7.0f)), std::bit_cast<uint32_t>(*f));
            } else {
                EXPECT_EQ(prefs->getString(s.key, "?"), std::get<std::string>(s.value));
            }
        }
        // Strictly less, so this checks the sort order and the absence of duplicate keys together.
        for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].key, entries[i].key);
    }
    EXPECT_EQ(errorCount(log), 0u);
}

TEST_F(PreferencesTest, DeletesAndTheLastPendingFrameReachTheFile) {
    {
        auto prefs = open();
        prefs->setInt("kept", 1);
        prefs->setInt("deleted", 2);
        prefs->commit();
        prefs->deleteKey("deleted");
        prefs->setString("unsaved at exit", "still saved");
        // One delete of a committed key and one new string: a delete counts as a pending change
        // just like a set.
        EXPECT_EQ(prefs->pendingCount(), 2u);
        // no commit: closing the store at exit must save the last frame
    }
    auto prefs = open();
    EXPECT_EQ(prefs->getInt("kept"), 1);
    EXPECT_FALSE(prefs->hasKey("deleted"));
    // A default of -5 differs from both the old value 2 and the usual 0, so it shows that the key
    // is really gone.
    EXPECT_EQ(prefs->getInt("deleted", -5), -5);
    EXPECT_EQ(prefs->getString("unsaved at exit"), "still saved");
}

TEST_F(PreferencesTest, ReadWithAnotherTypeGivesTheDefault) {
    auto prefs = Preferences::inMemory(log);
    prefs->setInt("i", 5);
    prefs->setFloat("f", 2.5f);
    prefs->setString("s", "7");
    // The same expectations run twice. The first pass reads the in-memory store; at its end prefs
    // is replaced by a store read back from a file.
    for (int reopened = 0; reopened < 2; ++reopened) {
        SCOPED_TRACE(reopened ? "from the file" : "in memory");
        EXPECT_EQ(prefs->getFloat("i", 1.5f), 1.5f);
        EXPECT_EQ(prefs->getString("i", "d"), "d");
        EXPECT_EQ(prefs->getInt("f", 9), 9);
        EXPECT_EQ(prefs->getString("f"), "");
        EXPECT_EQ(prefs->getInt("s"), 0);  // "7" is a string, never parsed as a number
        EXPECT_EQ(prefs->getFloat("s"), 0.0f);
        EXPECT_EQ(prefs->getInt("i"), 5);
        EXPECT_EQ(prefs->getFloat("f"), 2.5f);
        EXPECT_EQ(prefs->getString("s"), "7");
        EXPECT_TRUE(prefs->hasKey("s"));
        EXPECT_EQ(prefs->getInt("absent"), 0);
        EXPECT_EQ(prefs->getFloat("absent"), 0.0f);
        EXPECT_EQ(prefs->getString("absent"), "");
        if (!reopened) {
            auto onDisk = open();
            onDisk->setInt("i", 5);
            onDisk->setFloat("f", 2.5f);
            onDisk->setString("s", "7");
            // Closing saves the three values. It must happen before the reopen below, which would
            // otherwise find nothing saved.
            onDisk.reset();
            prefs = open();
        }
    }
}

// ---- a commit writes exactly what changed ------------------------------------------------

// A log table filled by triggers records every row the store writes or deletes.
class PreferencesWritesTest : public PreferencesTest {
protected:
    // Leaves a file holding a=1, b=0.0, c="text" and d=4, then attaches the recording triggers,
    // then opens the store under test. The values go in before the triggers exist, so they are not
    // recorded.
    void SetUp() override {
        {
            auto prefs = open();
            prefs->setInt("a", 1);
            prefs->setFloat("b", 0.0f);
            prefs->setString("c", "text");
            prefs->setInt("d", 4);
        }
        watcher = std::make_unique<Db>(path);
        // With SQLite's default settings a REPLACE does not fire the delete trigger for the row it
        // displaces, so overwriting a key gives one "set" row. A plain UPDATE would not be
        // recorded. Column n keeps the order of the writes.
        watcher->exec(
            "CREATE TABLE writes(n INTEGER PRIMARY KEY, what TEXT);"
            "CREATE TRIGGER log_insert AFTER INSERT ON prefs BEGIN INSERT INTO writes(what) VALUES('set ' || new.key); END;"
            "CREATE TRIGGER log_delete AFTER DELETE ON prefs BEGIN INSERT INTO writes(what) VALUES('delete ' || old.key); END;");
        prefs = open();
        // The store has to accept a file with this extra table and these triggers; had it fallen
        // back to memory, path() would differ and the tests below would watch the wrong thing.
        ASSERT_EQ(prefs->path(), path);
    }

    // Returns the rows recorded since the last call and empties the table. The triggers sit on
    // prefs only, so this clearing records nothing itself.
    std::vector<std::string> takeWrites() {
        auto rows = watcher->column("SELECT what FROM writes ORDER BY n");
        watcher->exec("DELETE FROM writes");
        return rows;
    }
    // SQLite changes this number when another connection commits to the file, not for the
    // watcher's own writes. Only values read through the same connection can be compared.
    int64_t dataVersion() { return watcher->scalar("PRAGMA data_version"); }

    std::unique_ptr<Db> watcher;
    std::unique_ptr<Preferences> prefs;
    using Rows = std::vector<std::string>;
};

TEST_F(PreferencesWritesTest, UnchangedValuesWriteNothing) {
    const int64_t before = dataVersion();
    for (int frame = 0; frame < 3; ++frame) {
        prefs->setInt("a", 1);
        prefs->setFloat("b", 0.0f);
        prefs->setString("c", "text");
        // Deleting a key that is in neither memory nor file is no change and must not become
        // pending.
        prefs->deleteKey("never there");
        EXPECT_EQ(prefs->pendingCount(), 0u);
        prefs->commit();
    }
    // This also catches a commit that no trigger would see, such as one touching another table.
    EXPECT_EQ(dataVersion(), before) << "a commit reached the file";
    EXPECT_EQ(takeWrites(), Rows{});
}

// Pending means different from what was last saved, not touched since then. Here a goes 1, 2, 1; b
// goes from 0.0 through 0.5 and a string back to 0.0; c is deleted and set again to the same text.
TEST_F(PreferencesWritesTest, ValuesChangedAndChangedBackWithinAFrameWriteNothing) {
    prefs->setInt("a", 2);
    prefs->setInt("a", 1);
    prefs->setFloat("b", 0.5f);
    prefs->setString("b", "now a string");
    prefs->setFloat("b", 0.0f);
    prefs->deleteKey("c");
    prefs->setString("c", "text");
    prefs->setInt("new", 1);
    // The file never held this key, so setting and deleting it within one frame leaves nothing to
    // write, not even a delete.
    prefs->deleteKey("new");
    EXPECT_EQ(prefs->pendingCount(), 0u);
    const int64_t before = dataVersion();
    prefs->commit();
    EXPECT_EQ(dataVersion(), before);
    EXPECT_EQ(takeWrites(), Rows{});
    EXPECT_FALSE(prefs->hasKey("new"));
}

TEST_F(PreferencesWritesTest, OnlyChangedKeysAreWritten) {
    struct Frame {
        const char* what;
        std::function<void(Preferences&)> change;
        // Rows the triggers must record for this frame; the size is also the expected pending
        // count before the commit.
        Rows writes;
    };
    // The frames share one store and build on each other, so their order matters. The first leaves
    // d as int 5, which makes the later string "5" a pure change of type; c is deleted before it
    // comes back; a is deleted before the last frame creates it anew.
    const std::vector<Frame> frames = {
        {"one int changes among unchanged sets",
         [](Preferences& p) {
             p.setInt("a", 1);
             p.setInt("d", 5);
             p.setString("c", "text");
         },
         {"set d"}},
        {"several writes to one key give one row",
         [](Preferences& p) {
             // Ten sets ending at 109 leave one pending change, since only the last value of a key
             // counts.
             for (int i = 0; i < 10; ++i) p.setInt("a", 100 + i);
         },
         {"set a"}},
        {"minus zero is another float than zero", [](Preferences& p) { p.setFloat("b", -0.0f); }, {"set b"}},
        {"a new type for the same key", [](Preferences& p) { p.setString("d", "5"); }, {"set d"}},
        {"delete", [](Preferences& p) { p.deleteKey("c"); }, {"delete c"}},
        {"a deleted key comes back", [](Preferences& p) { p.setString("c", "text"); }, {"set c"}},
        {"set then delete an old key", [](Preferences& p) {
             // The key is already in the file, so a delete is still needed, but the 7 must never
             // be written.
             p.setInt("a", 7);
             p.deleteKey("a");
         },
         {"delete a"}},
        {"all at once, one row each",
         [](Preferences& p) {
             p.setInt("a", 1);
             p.setFloat("b", 1.0f);
             p.setString("e", "new");
         },
         {"set a", "set b", "set e"}},
    };
    // Drops anything recorded while the store was being opened, so the first frame is judged on
    // its own rows.
    takeWrites();
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        f.change(*prefs);
        EXPECT_EQ(prefs->pendingCount(), f.writes.size());
        prefs->commit();
        EXPECT_EQ(prefs->pendingCount(), 0u);
        EXPECT_EQ(takeWrites(), f.writes);
    }
    // Close first, so that the reopened store reads the file and shows the sum of all the frames.
    prefs.reset();
    auto again = open();
    EXPECT_EQ(again->getInt("a"), 1);
    EXPECT_EQ(again->getFloat("b"), 1.0f);
    EXPECT_EQ(again->getString("c"), "text");
    EXPECT_EQ(again->getString("d"), "5");
    EXPECT_EQ(again->getString("e"), "new");
}

// A write that fails part-way must leave the file as the last good commit, keep the frame's
// changes for the next try, and log the failure once however many frames it lasts.
TEST_F(PreferencesWritesTest, AFailedCommitWritesNoneOfItsFrameAndIsRetried) {
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open with its
    // earlier rows. The store must therefore roll back by itself, or the new value of a would
    // stay.
    watcher->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN new.key = 'z refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    takeWrites();
    prefs->setInt("a", 50);          // sorted before the refused key: written first
    prefs->setString("c", "changed");
    prefs->setInt("z refused", 1);
    log.clear();
    // The same frame fails five times over. The pending count has to stay 3 throughout, and the
    // log is checked below for a single error.
    for (int frame = 0; frame < 5; ++frame) {
        prefs->commit();
        EXPECT_EQ(prefs->pendingCount(), 3u);
    }
    // The recorded rows belong to the same transaction as the writes, so an empty list shows that
    // the whole frame was rolled back.
    EXPECT_EQ(takeWrites(), Rows{});
    EXPECT_EQ(watcher->column("SELECT ival FROM prefs WHERE key = 'a'"), Rows{"1"});
    EXPECT_EQ(watcher->column("SELECT sval FROM prefs WHERE key = 'c'"), Rows{"text"});
    EXPECT_EQ(errorCount(log), 1u);
    EXPECT_TRUE(anyErrorMentions(log, {path, "refused by test"}));
    EXPECT_EQ(prefs->getInt("a"), 50);  // memory keeps the new values meanwhile

    // With the obstacle gone, the next commit must write all three changes without their being set
    // again.
    watcher->exec("DROP TRIGGER refuse");
    prefs->commit();
    EXPECT_EQ(prefs->pendingCount(), 0u);
    EXPECT_EQ(takeWrites(), (Rows{"set a", "set c", "set z refused"}));
    EXPECT_EQ(errorCount(log), 1u);
}

// ---- files that are not a store ------------------------------------------------------------

std::string makeStoreBytes(const TempDir& dir) {
    const std::string p = dir.file("model.sqlite");
    {
        Log quiet(false);
        auto prefs = Preferences::open(p, quiet);
        prefs->setInt("LevelCounter", 3);
    }
    return readFile(p);
}

struct BrokenCase {
    const char* what;
    std::function<void(const std::string& path, const TempDir& dir)> make;
    const char* reason;  // part of the logged reason
};

class PreferencesBrokenTest : public PreferencesTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(PreferencesBrokenTest, IsMovedAsideAndAFreshStoreStarts) {
    const BrokenCase& c = GetParam();
    c.make(path, dir);
    // Taken before the store sees the file, to prove later that the moved copy is byte for byte
    // the same.
    const std::string original = readFile(path);
    // Occupies the first name, so the store has to find the next free number and must not
    // overwrite the earlier file.
    writeFile(path + ".broken-1", "an earlier broken store");
    const std::string aside = path + ".broken-2";

    {
        auto prefs = open();
        EXPECT_EQ(prefs->path(), path);
        EXPECT_TRUE(prefs->entries().empty());
        EXPECT_TRUE(anyErrorMentions(log, {path, aside, c.reason})) << "no error naming " << path << " and " << aside;
        EXPECT_EQ(errorCount(log), 1u);
        // Not committed here: closing at the end of the scope has to save it into the fresh store.
        prefs->setInt("after", 1);
    }
    EXPECT_EQ(readFile(aside), original) << "the broken file must be kept as it was";
    EXPECT_EQ(readFile(path + ".broken-1"), "an earlier broken store");
    EXPECT_FALSE(fs::exists(path + ".broken-3"));

    // The second start must be quiet. An error or a third broken file would mean that the fresh
    // store is itself rejected.
    log.clear();
    auto prefs = open();
    EXPECT_EQ(prefs->getInt("after"), 1);
    EXPECT_EQ(errorCount(log), 0u);
    EXPECT_FALSE(fs::exists(path + ".broken-3"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreferencesBrokenTest,
    ::testing::Values(
        BrokenCase{"text", [](const std::string& p, const TempDir&) { writeFile(p, "this is not a store\n"); },
                   "not a database"},
        BrokenCase{"one byte", [](const std::string& p, const TempDir&) { writeFile(p, "x"); }, "not a database"},
        BrokenCase{"a page of 0xFF", [](const std::string& p, const TempDir&) { writeFile(p, std::string(4096, '\xFF')); },
                   "not a database"},
        BrokenCase{"store header then garbage",
                   [](const std::string& p, const TempDir& d) {
                       std::string bytes = makeStoreBytes(d);
                       // Bytes 0 to 99 are the SQLite file header and stay intact, so the file
                       // still looks like a database and the damage shows only in its pages. The
                       // pattern is the same on every run; byte 100, for example, becomes 791900 &
                       // 0xFF = 92.
                       for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) & 0xFF);
                       writeFile(p, bytes);
                   },
                   ""},
        BrokenCase{"another program's tables",
                   [](const std::string& p, const TempDir&) {
                       // A perfectly valid database, so only a look at its tables can tell that it
                       // is not a store.
                       Db db(p);
                       db.exec("CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 1);");
                   },
                   "wrong schema"},
        BrokenCase{"a prefs table of another shape",
                   [](const std::string& p, const TempDir&) {
                       Db db(p);
                       // Table name and user_version are those of a store; only the columns
                       // differ.
                       db.exec("CREATE TABLE prefs(key TEXT PRIMARY KEY, value TEXT); PRAGMA user_version=1;");
                   },
                   "wrong schema"},
        BrokenCase{"a newer schema version",
                   [](const std::string& p, const TempDir& d) {
                       // The good bytes must be in place before the connection opens. Only the
                       // version number is then changed.
                       writeFile(p, makeStoreBytes(d));
                       Db db(p);
                       db.exec("PRAGMA user_version=2");
                   },
                   "wrong schema"},
        BrokenCase{"a value of the wrong kind",
                   [](const std::string& p, const TempDir& d) {
                       writeFile(p, makeStoreBytes(d));
                       Db db(p);
                       // SQLite keeps text that it cannot convert even in an integer column, so
                       // the row survives with the wrong kind of value. The logged error has to
                       // name the key.
                       db.exec("UPDATE prefs SET ival = 'three' WHERE key = 'LevelCounter'");
                   },
                   "LevelCounter"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
        // Test names may hold only letters, digits and underscores, so "a page of 0xFF" becomes
        // a_page_of_0xFF. Two cases whose texts differ only in punctuation would get the same
        // name. The cast is there because isalnum is undefined for negative char values.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Another program's database killed while its last rows sat in its -wal file: those rows must
// go aside with it, and its log must not be replayed into the fresh store.
TEST_F(PreferencesTest, AForeignDatabaseGoesAsideWithItsUnmergedLog) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        // The child uses SQLite directly and is killed without closing. A normal close would merge
        // the log into the main file and remove it.
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; CREATE TABLE scores(name TEXT); INSERT INTO scores VALUES('kept');",
                     nullptr, nullptr, nullptr);
        const char ready = 'r';
        // Sent only after the insert, so the parent cannot kill the child before the row is in the
        // log.
        if (write(fds[1], &ready, 1) != 1) _exit(3);
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for good.
    close(fds[1]);
    char got = 0;
    const bool ready = read(fds[0], &got, 1) == 1;
    close(fds[0]);
    // The kill and the wait come before the check of ready, so a child that did not report is not
    // left running.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(fs::exists(path + "-wal"));

    {
        auto prefs = open();
        EXPECT_TRUE(anyErrorMentions(log, {path, path + ".broken-1", "wrong schema"}));
        prefs->setInt("x", 1);
    }
    // SQLite looks for a log named after the database plus "-wal". The row is found only if the
    // log was moved along under the matching new name.
    Db aside(path + ".broken-1");
    EXPECT_EQ(aside.column("SELECT name FROM scores"), std::vector<std::string>{"kept"});
    Db fresh(path);
    EXPECT_EQ(fresh.column("SELECT key FROM prefs"), std::vector<std::string>{"x"});
    // Had the old log stayed beside the fresh file, the foreign table could have come back through
    // it.
    EXPECT_EQ(fresh.column("SELECT name FROM sqlite_master WHERE name = 'scores'"), std::vector<std::string>{});
}

// ---- no place to write ---------------------------------------------------------------------

TEST_F(PreferencesTest, AnUnwritableLocationKeepsValuesInMemory) {
    // A plain file where a folder is needed stops even root, so the test does not depend on who
    // runs it.
    writeFile(dir.file("plain-file"), "not a folder");
    path = dir.file("plain-file/prefs.sqlite");
    auto prefs = open();
    // An empty path() is how the store tells that it works in memory only.
    EXPECT_EQ(prefs->path(), "");
    EXPECT_TRUE(anyErrorMentions(log, {"memory only"}));
    EXPECT_EQ(errorCount(log), 1u);
    prefs->setInt("a", 3);
    prefs->commit();
    // In memory a commit still settles the pending changes, and it must not log a second error.
    EXPECT_EQ(prefs->pendingCount(), 0u);
    EXPECT_EQ(prefs->getInt("a"), 3);
    EXPECT_EQ(errorCount(log), 1u);
}

// Runs check in a child process without write access to what the parent made (as root,
// which may write anything, the child becomes nobody). Returns the child's exit code.
int runUnprivileged(const std::function<int()>& check) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Code 100
        // marks a failed switch, and 200 below a child ended by a signal; the checks themselves
        // use small numbers.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        // Leaves without running the destructors of the parent's objects copied by the fork, so
        // the child does not remove the temporary folder. Objects local to check are already
        // destroyed when it returns.
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A store we may read but not write is the player's progress, not a broken file: it is
// read into memory and left where it is.
TEST_F(PreferencesTest, AReadOnlyStoreIsReadButNotMovedAside) {
    {
        auto prefs = open();
        prefs->setInt("LevelCounter", 12);
        prefs->setString("name", "kept");
    }
    const std::string before = readFile(path);
    fs::permissions(dir.path(), fs::perms::all);  // the folder stays writable: only the file is protected
    // The owner loses write access too, so the file is protected even when the child keeps the
    // parent's user.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const int code = runUnprivileged([&] {
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        if (!prefs->path().empty()) return 1;
        if (prefs->getInt("LevelCounter") != 12 || prefs->getString("name") != "kept") return 2;
        if (!anyErrorMentions(childLog, {path, "memory only"})) return 3;
        // Goes to memory only. The parent compares the file's bytes afterwards to see that neither
        // this commit nor the close touched it.
        prefs->setInt("LevelCounter", 13);
        prefs->commit();
        if (prefs->getInt("LevelCounter") != 13) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0) << "1: not in memory, 2: values not read, 3: no error line, 4: memory write lost";
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(fs::exists(path + ".broken-1"));
}

// ---- a killed process keeps every committed frame ----------------------------------------

// The child signals on the pipe once it reached the point the parent waits for, then waits.
pid_t forkStore(const std::string& path, int readyFd, const std::function<void(Preferences&, int readyFd)>& body) {
    // The store is opened after the fork, inside the child, because an SQLite connection must not
    // be carried across a fork. Only the parent returns from this function; the child stays in the
    // pause loop with its store open, so no destructor saves the pending changes before the kill.
    const pid_t pid = fork();
    if (pid == 0) {
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        body(*prefs, readyFd);
        for (;;) pause();
    }
    return pid;
}

// Waiting for the child makes sure that it is gone, and its file locks with it, before the parent
// opens the store. A child that had already exited by itself is reported as a failure. The ASSERT
// macros end only this helper, not the calling test.
void killAndReap(pid_t pid) {
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
}

TEST_F(PreferencesTest, KillNineLosesOnlyTheUncommittedFrame) {
    constexpr int kFrames = 40;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = forkStore(path, fds[1], [](Preferences& prefs, int readyFd) {
        for (int frame = 1; frame <= kFrames; ++frame) {
            prefs.setInt("frame", frame);
            prefs.setString("note " + std::to_string(frame), "written in frame " + std::to_string(frame));
            prefs.setFloat("volume", static_cast<float>(frame) / kFrames);
            // Removes a key committed seven frames earlier, so the check covers a committed delete
            // as well as committed sets.
            if (frame == 10) prefs.deleteKey("note 3");
            prefs.commit();
        }
        // These three changes are never committed. After the kill, frame must read 40 and not 999,
        // and note 5 must still be there.
        prefs.setInt("frame", 999);
        prefs.setInt("uncommitted", 1);
        prefs.deleteKey("note 5");
        const char ready = 'r';
        if (write(readyFd, &ready, 1) != 1) _exit(3);
    });
    close(fds[1]);
    char got = 0;
    const bool ready = read(fds[0], &got, 1) == 1;
    close(fds[0]);
    killAndReap(pid);
    ASSERT_TRUE(ready) << "the child died before it was ready";

    auto prefs = open();
    EXPECT_EQ(prefs->path(), path);
    // Recovering committed frames after a kill is normal work and must not be logged as an error.
    EXPECT_EQ(errorCount(log), 0u);
    EXPECT_EQ(prefs->getInt("frame"), kFrames);
    EXPECT_EQ(prefs->getFloat("volume"), 1.0f);
    EXPECT_FALSE(prefs->hasKey("uncommitted"));
    EXPECT_FALSE(prefs->hasKey("note 3"));
    for (int frame = 1; frame <= kFrames; ++frame) {
        if (frame == 3) continue;
        EXPECT_EQ(prefs->getString("note " + std::to_string(frame)), "written in frame " + std::to_string(frame))
            << "frame " << frame;
    }
    EXPECT_FALSE(fs::exists(path + ".broken-1"));
}

// Killed at any moment, the file holds whole frames: two keys changed in one frame are
// never seen apart.
TEST_F(PreferencesTest, KillNineMidCommitLeavesWholeFrames) {
    // Different delays let the kill land at different points of the commit loop. All rounds use
    // the same file, so each one also starts from what the previous kill left.
    for (int delayMs : {0, 3, 15}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = forkStore(path, fds[1], [](Preferences& prefs, int readyFd) {
            // Continues from the last surviving frame, so the number goes on growing from round to
            // round.
            int32_t frame = prefs.getInt("first");
            // told is false only in the first pass, so the parent is signalled once, after one
            // commit. That is why first must be at least 1 after the kill.
            for (bool told = false;; told = true) {
                ++frame;
                prefs.setInt("first", frame);
                prefs.setString("second", std::to_string(frame));
                prefs.commit();
                const char ready = 'r';
                if (!told && write(readyFd, &ready, 1) != 1) _exit(3);
            }
        });
        close(fds[1]);
        char got = 0;
        const bool ready = read(fds[0], &got, 1) == 1;
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        killAndReap(pid);
        ASSERT_TRUE(ready);

        log.clear();
        auto prefs = open();
        EXPECT_EQ(errorCount(log), 0u);
        EXPECT_GE(prefs->getInt("first"), 1);
        // Both keys were set in the same frame: if first reads 57, second has to read "57".
        EXPECT_EQ(prefs->getString("second"), std::to_string(prefs->getInt("first")));
    }
    EXPECT_FALSE(fs::exists(path + ".broken-1"));
}

// ---- faults the store must get over ------------------------------------------------------

// Opened once while the file was write-protected, the store left its side files behind
// with the same protection; once the file may be written again, so may the store.
TEST_F(PreferencesTest, AStoreOnceReadOnlyBecomesWritableAgain) {
    // Lets the child create the store itself, whichever user it runs as. The child then owns the
    // file and may change its rights below.
    fs::permissions(dir.path(), fs::perms::all);
    const int code = runUnprivileged([&] {
        {
            Log l(false);
            auto prefs = Preferences::open(path, l);
            prefs->setInt("LevelCounter", 12);
        }
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        {
            Log l(false);
            auto prefs = Preferences::open(path, l);
            // With the file protected, the store must run in memory and still show the saved
            // value.
            if (!prefs->path().empty() || prefs->getInt("LevelCounter") != 12) return 1;
        }
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        {
            Log l(false);
            auto prefs = Preferences::open(path, l);
            // The same path as asked for means that the store is on disk again. The commit below
            // proves that writing works, not just opening.
            if (prefs->path() != path) return 2;
            prefs->setInt("LevelCounter", 13);
            prefs->commit();
            if (prefs->pendingCount() != 0) return 3;
        }
        Log l(false);
        auto prefs = Preferences::open(path, l);
        if (prefs->getInt("LevelCounter") != 13) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0) << "1: read-only open lost the values, 2: never writable again, 3: commit failed, "
                          "4: the new value was lost";
}

// A data folder we may not write, holding a store we may: the progress is read, not
// declared unusable.
TEST_F(PreferencesTest, AGoodStoreInAReadOnlyFolderIsRead) {
    {
        auto prefs = open();
        prefs->setInt("LevelCounter", 12);
    }
    // The file may be written by everyone, while the folder lets group and others only read and
    // enter. SQLite puts its side files next to the database, so the folder's rights matter as
    // well.
    fs::permissions(path, fs::perms::all);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const int code = runUnprivileged([&] {
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        if (prefs->getInt("LevelCounter") != 12) return 1;
        if (anyErrorMentions(childLog, {"not usable"})) return 2;
        if (!anyErrorMentions(childLog, {path, "memory only"})) return 3;
        return 0;
    });
    EXPECT_EQ(code, 0) << "1: progress not read, 2: called not usable, 3: no error line";
    EXPECT_FALSE(fs::exists(path + ".broken-1"));
}

TEST_F(PreferencesTest, AFifoInPlaceOfTheStoreIsMovedAsideInsteadOfBlocking) {
    // Opening a FIFO normally waits for the other end to be opened, so a store that opened it
    // unchecked could hang. That is why the store runs in a child here.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);  // a blocked open ends the child and fails the test
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        prefs->setInt("after", 1);
        prefs->commit();
        // _exit skips the store's destructor, so the explicit commit above is what puts the value
        // on disk for the parent's last check.
        _exit(prefs->path() == path && anyErrorMentions(childLog, {"not a regular file"}) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by the alarm signal did not exit by itself, which is how a blocked open shows
    // up here.
    ASSERT_TRUE(WIFEXITED(status)) << "the open blocked";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat aside {};
    // stat looks at the entry without opening it, so this check cannot block on the FIFO.
    ASSERT_EQ(stat((path + ".broken-1").c_str(), &aside), 0);
    EXPECT_TRUE(S_ISFIFO(aside.st_mode));
    EXPECT_EQ(open()->getInt("after"), 1);
}

// A store whose primary-key index no longer matches its rows passes a quick check; writes
// through the index then add second rows instead of replacing, and reads find the old ones.
TEST_F(PreferencesTest, AStoreWithABrokenIndexIsRepairedAndKeepsEveryValue) {
    {
        auto prefs = open();
        // Keys "key 100" to "key 119"; with LevelCounter that makes the 21 entries counted at the
        // end.
        for (int i = 0; i < 20; ++i) prefs->setInt("key " + std::to_string(100 + i), i);
        prefs->setInt("LevelCounter", 7);
    }
    int64_t indexPage = 0, pageSize = 0;
    {
        Db db(path);
        // The name SQLite gives to the index it makes for the table's primary key.
        indexPage = db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_prefs_1'");
        pageSize = db.scalar("PRAGMA page_size");
        // Moves all pages into the main file and empties the log. Otherwise the patch could miss
        // the current page, or be hidden by a newer copy in the log.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_GT(indexPage, 0);
    std::string bytes = readFile(path);
    // Pages are numbered from 1, so with 4096-byte pages the index page 3 would start at byte
    // 8192.
    const size_t page = static_cast<size_t>((indexPage - 1) * pageSize);
    // The key text is stored in the table and in the index. Searching from the index page, and
    // checking that the hit lies within it, makes sure that the index copy is the one changed.
    const size_t at = bytes.find("LevelCounter", page);
    ASSERT_TRUE(at != std::string::npos && at < page + static_cast<size_t>(pageSize))
        << "key not in the index page";
    bytes[at + 11] = 'q';  // "LevelCounteq": still sorted where it was, no longer the row's key
    writeFile(path, bytes);
    {
        // Shows that the damage is of the intended kind: a quick check does not compare the index
        // with the rows.
        Db db(path);
        ASSERT_EQ(db.column("PRAGMA quick_check"), std::vector<std::string>{"ok"})
            << "the fault hides from a quick check";
    }

    {
        auto prefs = open();
        EXPECT_EQ(prefs->path(), path);
        EXPECT_EQ(prefs->getInt("LevelCounter"), 7);
        EXPECT_EQ(prefs->getInt("key 105"), 5);
        EXPECT_TRUE(anyErrorMentions(log, {path, "repaired"}));
        // Through the damaged index this write would add a second row. Later the value must read
        // 8, with one row for the key.
        prefs->setInt("LevelCounter", 8);
        prefs->commit();
        EXPECT_EQ(prefs->pendingCount(), 0u);
    }
    log.clear();
    auto prefs = open();
    EXPECT_EQ(prefs->getInt("LevelCounter"), 8);
    EXPECT_EQ(prefs->entries().size(), 21u);
    EXPECT_EQ(errorCount(log), 0u);
    Db db(path);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM prefs WHERE key = 'LevelCounter'"), 1);
    // Unlike the quick check, this compares the index with the table, so it confirms the repair
    // itself.
    EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// A full disk: commits fail while it lasts and work again once there is room, the log
// stays small, and the last commit at exit reaches the file.
TEST_F(PreferencesTest, AFullDiskIsSurvivedAndTheLogStaysSmall) {
    {
        auto prefs = open();
        prefs->setInt("LevelCounter", 1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        // Churn well past the size the log would reach without a bound (4 MB).
        for (int frame = 0; frame < 3000; ++frame) {
            // The letter changes with each frame, so every commit has about 2000 new bytes to
            // write and none is skipped as unchanged.
            prefs->setString("big", std::string(2000, static_cast<char>('a' + frame % 26)));
            prefs->setInt("frame", frame);
            prefs->commit();
        }
        if (fs::file_size(path + "-wal") > 1280 * 1024) _exit(1);
        // The disk fills: no file can grow past what the store file holds now.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered. The hard limit is kept, since an ordinary process could
        // not raise it again when the room comes back.
        const rlimit full{static_cast<rlim_t>(fs::file_size(path)), limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &full);
        // Fifty keys of 4000 bytes, 200000 bytes in all, to run into the limit. LevelCounter ends
        // at 149.
        for (int frame = 0; frame < 50; ++frame) {
            prefs->setString("grow " + std::to_string(frame), std::string(4000, 'g'));
            prefs->setInt("LevelCounter", 100 + frame);
            prefs->commit();
        }
        if (prefs->pendingCount() == 0) _exit(2);  // the limit never bit: the test proves nothing
        setrlimit(RLIMIT_FSIZE, &limit);           // room again
        // A single commit must now write this value and everything still pending from the failed
        // frames, or the count would not drop to 0.
        prefs->setInt("LevelCounter", 200);
        prefs->commit();
        if (prefs->pendingCount() != 0) _exit(3);
        prefs->setInt("LevelCounter", 201);  // the exit commit
        // _exit runs no destructors, so the store has to be closed by hand for its last save to
        // happen.
        prefs.reset();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the log grew unbounded, 2: the disk never filled, 3: no recovery";
    auto prefs = open();
    EXPECT_EQ(prefs->getInt("LevelCounter"), 201);
    // The last key set while the limit was in force: it shows that changes from failed frames were
    // kept and written later.
    EXPECT_EQ(prefs->getString("grow 49"), std::string(4000, 'g'));
}

// A game started on a full disk: the store cannot make its side files, but it is no broken
// store. Its values are read, nothing is moved aside, and the next start with room writes on.
TEST_F(PreferencesTest, AStoreOpenedOnAFullDiskKeepsItsValuesAndStaysInPlace) {
    {
        auto prefs = open();
        prefs->setInt("LevelCounter", 7);
        prefs->setInt("TotalCoinsCount", 77);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full{0, limit.rlim_max};  // no file may grow by a byte
        setrlimit(RLIMIT_FSIZE, &full);
        Log childLog(false);
        auto prefs = Preferences::open(path, childLog);
        if (prefs->getInt("LevelCounter") != 7 || prefs->getInt("TotalCoinsCount") != 77) _exit(1);
        prefs->setInt("LevelCounter", 8);  // cannot reach the disk; must not harm the file
        // Closing tries to save the 8 and cannot; the attempt must leave the stored values
        // readable.
        prefs.reset();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stored values were not read on the full disk";
    // Looks for ".broken" in any name in the folder, so a copy set aside under any number is
    // found.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".broken"), std::string::npos) << entry.path();
    auto prefs = open();
    // Still 7: the child's 8 existed only in its memory.
    EXPECT_EQ(prefs->getInt("LevelCounter"), 7);
    EXPECT_EQ(prefs->getInt("TotalCoinsCount"), 77);
    prefs->setInt("LevelCounter", 9);
    prefs.reset();
    EXPECT_EQ(open()->getInt("LevelCounter"), 9) << "writable again once there is room";
}

// A table with our columns but a constraint of its own refuses writes it was never meant to:
// the file goes aside and a fresh store takes its values.
TEST_F(PreferencesTest, AStoreWhoseTableRefusesOurWritesIsRebuiltWithItsValues) {
    {
        Db db(path);
        // Columns and user_version fit a store; only the CHECK is foreign, allowing no type other
        // than 0 and 1. The one row has type 0 and its value in ival, and must come back as int 7.
        db.exec(
            "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL CHECK(type IN (0, 1)), "
            "ival INTEGER, fval REAL, sval TEXT); PRAGMA user_version=1; "
            "INSERT INTO prefs VALUES('LevelCounter', 0, 7, NULL, NULL);");
    }
    {
        auto prefs = open();
        EXPECT_EQ(prefs->path(), path);
        EXPECT_EQ(prefs->getInt("LevelCounter"), 7);
        // One error line has to name both files, the reason and the number of values carried over,
        // here 1.
        EXPECT_TRUE(
            anyErrorMentions(log, {path, path + ".broken-1", "wrong schema", "holding its 1 values"}));
        // A value unlike the one carried over, to prove that the rebuilt table takes writes the
        // old one was made to refuse.
        prefs->setString("name", "kept");
        prefs->commit();
        EXPECT_EQ(prefs->pendingCount(), 0u);
    }
    log.clear();
    auto prefs = open();
    // The rebuilt file must be accepted at the next start without another move or error.
    EXPECT_EQ(errorCount(log), 0u);
    EXPECT_EQ(prefs->getInt("LevelCounter"), 7);
    EXPECT_EQ(prefs->getString("name"), "kept");
}

}  // namespace
}  // namespace tq
