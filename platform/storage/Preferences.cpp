#include "platform/storage/Preferences.h"

#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Result.h"

namespace tq {

namespace {

namespace fs = std::filesystem;

// Bumped when the table changes shape; a file with another number is not ours to read.
constexpr int kSchemaVersion = 1;
// Longest a write waits for another connection (the prefs command) to let go of the file.
// A frame may stall this long once; a longer wait fails the commit, which is retried next frame.
constexpr int kBusyTimeoutMs = 100;
// Opening happens once, before the first frame, and giving up there costs the whole run's
// saves, so it waits longer for a prefs command that is writing at that moment.
constexpr int kOpenBusyTimeoutMs = 2000;
// The log is folded into the file every this many pages (1 MB) and cut back to this size,
// so a long session keeps it small (it would grow to 4 MB and stay so by default, and on a
// full disk that space is what every later commit lacks). Folding costs a sync of both
// files, so it must not come every few frames.
constexpr int kWalCheckpointPages = 256;
constexpr int kWalSizeLimitBytes = 64 * 1024;

// Floats are kept as their IEEE bit pattern in ival: a REAL column would turn -0.0 into 0
// (SQLite stores integral reals as integers) and NaN into NULL. fval holds the same value as a
// plain number for people reading the file with other tools; it is never read back.
constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY NOT NULL, "
    "type INTEGER NOT NULL CHECK(type IN (0, 1, 2)), "
    "ival INTEGER, "
    "fval REAL, "
    "sval TEXT)";

struct Column {
    const char* name;
    const char* type;
    int pk;
};
constexpr Column kColumns[] = {
    {"key", "TEXT", 1}, {"type", "INTEGER", 0}, {"ival", "INTEGER", 0},
    {"fval", "REAL", 0}, {"sval", "TEXT", 0},
};

enum class OpenFailure {
    Invalid,  // the file is there but is no store of ours (or cannot be opened): move it aside
    Busy,     // another process holds it: the file may be fine, so leave it alone
    ReadOnly, // a sound store we may not write (no access, or no room on the disk for its side
              // files): its values are loaded, the file is left alone
};

struct OpenError {
    OpenFailure kind;
    std::string message;
    // The values were read before the fault was found: they go into the fresh store.
    bool valuesRead = false;
};

// SQLite's messages may quote bytes of the file (a broken schema's text): one log entry
// stays one printable line.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

std::string sqliteMessage(sqlite3* db, int rc) {
    if (db != nullptr) return oneLine(sqlite3_errmsg(db));
    return sqlite3_errstr(rc);
}

bool isBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The file may be sound, but we may not write it or make its side files here.
bool isNoWriteAccess(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

bool isDiskFault(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

// A URI naming path, for opening it with URI parameters.
std::string fileUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// SQLite makes the -wal and -shm files with the permissions the store file has at that
// moment; made while it was write-protected, they would keep a store that is writable again
// from ever being written. They are ours, so they follow the store file.
void mendSideFiles(const std::string& file, Log& log) {
    if (access(file.c_str(), W_OK) != 0) return;
    std::error_code ec;
    const fs::perms mode = fs::status(file, ec).permissions();
    if (ec) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = file + suffix;
        if (!fs::is_regular_file(fs::symlink_status(side, ec)) || access(side.c_str(), W_OK) == 0) continue;
        fs::permissions(side, mode | fs::perms::owner_write, ec);
        if (!ec) log.info("Preferences: made " + side + " writable again, as the store is");
    }
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

bool sameValue(const Preferences::Value& a, const Preferences::Value& b) {
    if (a.index() != b.index()) return false;
    // Compare floats by bits: -0.0 over 0.0 is a change, an unchanged NaN is not.
    if (const float* fa = std::get_if<float>(&a))
        return std::bit_cast<uint32_t>(*fa) == std::bit_cast<uint32_t>(std::get<float>(b));
    return a == b;
}

bool sameValue(const std::optional<Preferences::Value>& a, const std::optional<Preferences::Value>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameValue(*a, *b);
}

// SQLite takes a one-byte file for an empty database and writes over it, so a file too short
// for its header is caught here. Only a present, readable, non-empty file is judged.
bool lacksDatabaseHeader(const std::string& file) {
    static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with the closing NUL
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char head[sizeof kMagic] = {};
    in.read(head, sizeof head);
    const std::streamsize got = in.gcount();
    return got > 0 && (got < static_cast<std::streamsize>(sizeof head) || std::memcmp(head, kMagic, sizeof head) != 0);
}

}  // namespace

struct Preferences::Impl {
    Log& log;
    std::string path;  // "" when living in memory only
    sqlite3* db = nullptr;
    sqlite3_stmt* beginStmt = nullptr;
    uint64_t writtenCommits = 0;
    sqlite3_stmt* commitStmt = nullptr;
    sqlite3_stmt* rollbackStmt = nullptr;
    sqlite3_stmt* upsertStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;

    std::map<std::string, Value, std::less<>> values;
    // Keys changed since the last commit, each with the value it had then (nullopt: absent),
    // so a key set back to its committed value drops out again.
    std::map<std::string, std::optional<Value>, std::less<>> pending;

    // The last commit error, so a failure that lasts many frames is logged once, not every frame.
    std::string lastCommitError;
    size_t failedCommits = 0;
    int lastRc = SQLITE_OK;  // of the last failed write

    explicit Impl(Log& l) : log(l) {}
    ~Impl() { closeDb(); }

    void closeDb() {
        for (sqlite3_stmt** s : {&beginStmt, &commitStmt, &rollbackStmt, &upsertStmt, &deleteStmt}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db != nullptr) sqlite3_close(db);
        db = nullptr;
    }

    std::optional<OpenError> tryOpen(const std::string& file);
    std::optional<OpenError> loadReadOnly(const std::string& file, const OpenError& why);
    std::optional<OpenError> checkAndLoad(bool& fresh);
    bool repairIndex(std::string& detail);
    static bool moveAside(const std::string& file, std::string& aside, std::string& why);
    bool rebuild(const std::string& why);
    std::optional<OpenError> initialise();
    bool prepareAll();
    void change(const std::string& key, Value value);
    std::optional<std::string> writePending();
};

std::optional<OpenError> Preferences::Impl::tryOpen(const std::string& file) {
    values.clear();
    // A FIFO or device would block the first read forever; a folder is no store either.
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        return OpenError{OpenFailure::Invalid, "not a regular file"};
    if (lacksDatabaseHeader(file)) return OpenError{OpenFailure::Invalid, "file is not a database"};
    mendSideFiles(file, log);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        OpenError e{OpenFailure::Invalid, "cannot open: " + sqliteMessage(db, rc)};
        closeDb();
        return e;
    }
    sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);

    bool fresh = false;
    if (auto e = checkAndLoad(fresh)) {
        closeDb();
        if (e->kind == OpenFailure::ReadOnly) return loadReadOnly(file, *e);
        return e;
    }
    // SQLite quietly opens a write-protected file read-only. Such a file is no broken store:
    // moving it aside would hide the player's progress behind a fresh one.
    if (sqlite3_db_readonly(db, "main") == 1) {
        closeDb();
        return OpenError{OpenFailure::ReadOnly, "file is read-only"};
    }
    // WAL with synchronous=NORMAL: a commit appends its pages to the -wal file with write()
    // and returns without fsync. Once write() returns, the data is in the kernel's page cache,
    // so a killed process (even kill -9) loses nothing it committed, and the next open replays
    // the log. Only a power cut or OS crash can lose the last commits, and even then the file
    // stays consistent. A per-frame fsync (FULL) would cost milliseconds for no gain here.
    // If the filesystem refuses WAL we stay on the rollback journal, which NORMAL also keeps
    // safe against process crashes.
    char* msg = nullptr;
    const std::string pragmas =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=" +
        std::to_string(kWalCheckpointPages) +
        "; PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes) + ";";
    rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        OpenError e{isBusy(rc)                                ? OpenFailure::Busy
                    : isDiskFault(rc) || isNoWriteAccess(rc) ? OpenFailure::ReadOnly
                                                              : OpenFailure::Invalid,
                    std::string("cannot set journal mode: ") + oneLine(msg ? msg : sqlite3_errstr(rc))};
        sqlite3_free(msg);
        closeDb();
        return e;
    }
    if (fresh) {
        if (auto e = initialise()) {
            closeDb();
            return e;
        }
    }
    if (!prepareAll()) {
        OpenError e{OpenFailure::Invalid, "cannot prepare statements: " + sqliteMessage(db, SQLITE_ERROR)};
        closeDb();
        return e;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return std::nullopt;
}

// A store we may not write here (a write-protected file or folder): its values are read
// without touching the folder, so the game starts with the player's progress in memory.
std::optional<OpenError> Preferences::Impl::loadReadOnly(const std::string& file, const OpenError& why) {
    std::error_code ec;
    const bool logPending = fs::exists(file + "-wal", ec) && fs::file_size(file + "-wal", ec) > 0;
    // Read-only first; without a -shm to share, only "immutable" reads at all, and that is
    // right only when no log holds commits the file lacks.
    std::vector<std::pair<std::string, int>> ways = {{file, SQLITE_OPEN_READONLY}};
    if (!logPending) ways.push_back({fileUri(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI});
    for (const auto& [name, flags] : ways) {
        values.clear();
        if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);
            bool fresh = false;
            const auto e = checkAndLoad(fresh);
            closeDb();
            if (!e) return OpenError{OpenFailure::ReadOnly, why.message};
            if (e->kind == OpenFailure::Invalid) return e;
        } else {
            closeDb();
        }
    }
    values.clear();
    return OpenError{OpenFailure::ReadOnly, why.message + "; its values cannot be read here either"};
}

// Checks that the file is a sound store of ours and loads every value. Reads only, so a
// file that turns out not to be ours is moved aside with its content intact (closing may fold
// a leftover -wal log into the file; that changes its bytes, not what it holds).
std::optional<OpenError> Preferences::Impl::checkAndLoad(bool& fresh) {
    auto stepError = [&](int rc, const std::string& what) {
        // A full disk fails the first read too (SQLite cannot make the -shm file): that says
        // nothing about the file, which must not go aside with the player's progress in it.
        return OpenError{isBusy(rc)                                ? OpenFailure::Busy
                         : isNoWriteAccess(rc) || isDiskFault(rc) ? OpenFailure::ReadOnly
                                                                   : OpenFailure::Invalid,
                         what + ": " + sqliteMessage(db, rc)};
    };
    // The full check, not the quick one: the store is small, and only the full check sees an
    // index that no longer matches its rows (through which writes would go astray).
    auto integrity = [&](std::string& result) -> std::optional<OpenError> {
        Statement check;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check.stmt, nullptr);
        if (rc != SQLITE_OK) return stepError(rc, "integrity check");
        rc = sqlite3_step(check.stmt);
        if (rc != SQLITE_ROW) return stepError(rc, "integrity check");
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        result = text ? text : "(no result)";
        // Its report may run over several lines and quote the file.
        result = oneLine(std::move(result));
        return std::nullopt;
    };

    {
        // The first read of the file: a file that is not SQLite fails here with "file is not a database".
        std::string result;
        if (auto e = integrity(result)) return e;
        if (result != "ok") {
            std::string detail;
            if (sqlite3_db_readonly(db, "main") == 1 || !repairIndex(detail))
                return OpenError{OpenFailure::Invalid, "integrity check failed: " + result};
            log.error(std::string("Preferences: store ") + sqlite3_db_filename(db, "main") +
                      " failed its integrity check (" + result +
                      "); repaired it by rebuilding its key index" + detail);
        }
    }

    int objects = 0;
    int version = 0;
    {
        Statement count;
        int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count.stmt, nullptr);
        if (rc != SQLITE_OK || (rc = sqlite3_step(count.stmt)) != SQLITE_ROW) return stepError(rc, "schema check");
        objects = sqlite3_column_int(count.stmt, 0);
    }
    {
        Statement uv;
        int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &uv.stmt, nullptr);
        if (rc != SQLITE_OK || (rc = sqlite3_step(uv.stmt)) != SQLITE_ROW) return stepError(rc, "schema check");
        version = sqlite3_column_int(uv.stmt, 0);
    }
    if (objects == 0 && version == 0) {
        fresh = true;  // a new (or empty) file: the table is made once the journal mode is set
        return std::nullopt;
    }
    if (version != kSchemaVersion)
        return OpenError{OpenFailure::Invalid, "wrong schema: version " + std::to_string(version) + ", expected " +
                                                   std::to_string(kSchemaVersion)};
    {
        Statement info;
        int rc = sqlite3_prepare_v2(db, "PRAGMA table_info(prefs)", -1, &info.stmt, nullptr);
        if (rc != SQLITE_OK) return stepError(rc, "schema check");
        size_t n = 0;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 1));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 2));
            const int pk = sqlite3_column_int(info.stmt, 5);
            if (n >= std::size(kColumns) || name == nullptr || type == nullptr ||
                std::string(name) != kColumns[n].name || std::string(type) != kColumns[n].type ||
                pk != kColumns[n].pk)
                return OpenError{OpenFailure::Invalid, "wrong schema: unexpected columns in table prefs"};
            ++n;
        }
        if (rc != SQLITE_DONE) return stepError(rc, "schema check");
        if (n != std::size(kColumns))
            return OpenError{OpenFailure::Invalid, n == 0 ? "wrong schema: no table prefs"
                                                          : "wrong schema: unexpected columns in table prefs"};
    }

    Statement select;
    int rc = sqlite3_prepare_v2(db, "SELECT key, type, ival, sval FROM prefs", -1, &select.stmt, nullptr);
    if (rc != SQLITE_OK) return stepError(rc, "reading values");
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0));
        std::string key(keyText ? keyText : "", static_cast<size_t>(sqlite3_column_bytes(select.stmt, 0)));
        const int type = sqlite3_column_int(select.stmt, 1);
        const bool hasInt = sqlite3_column_type(select.stmt, 2) == SQLITE_INTEGER;
        const sqlite3_int64 ival = sqlite3_column_int64(select.stmt, 2);
        std::optional<Value> value;
        if (type == static_cast<int>(Type::Int) && hasInt && ival >= std::numeric_limits<int32_t>::min() &&
            ival <= std::numeric_limits<int32_t>::max()) {
            value = static_cast<int32_t>(ival);
        } else if (type == static_cast<int>(Type::Float) && hasInt && ival >= 0 &&
                   ival <= std::numeric_limits<uint32_t>::max()) {
            value = std::bit_cast<float>(static_cast<uint32_t>(ival));
        } else if (type == static_cast<int>(Type::String) && sqlite3_column_type(select.stmt, 3) == SQLITE_TEXT) {
            const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 3));
            value = std::string(s ? s : "", static_cast<size_t>(sqlite3_column_bytes(select.stmt, 3)));
        }
        if (!value) return OpenError{OpenFailure::Invalid, "bad value stored for key " + quotedForLog(key)};
        values.emplace(std::move(key), std::move(*value));
    }
    if (rc != SQLITE_DONE) return stepError(rc, "reading values");

    // Columns alone do not make the table ours: another constraint or a unique index of
    // someone else's would refuse every later write. (Tables and triggers of other tools
    // that look at the file are left alone.)
    static const std::string expectedSql = [] {
        std::string sql = kCreateSql;
        const std::string ifNot = "IF NOT EXISTS ";
        return sql.erase(sql.find(ifNot), ifNot.size());
    }();
    Statement objectsStmt;
    rc = sqlite3_prepare_v2(
        db,
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type != 'trigger' AND "
        "(lower(tbl_name) = 'prefs' OR lower(name) = 'prefs' OR name LIKE 'sqlite_autoindex_prefs%')",
        -1, &objectsStmt.stmt, nullptr);
    if (rc != SQLITE_OK) return stepError(rc, "schema check");
    int oursSeen = 0;
    while ((rc = sqlite3_step(objectsStmt.stmt)) == SQLITE_ROW) {
        auto text = [&](int col) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(objectsStmt.stmt, col));
            return std::string(t ? t : "");
        };
        const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
        const bool ours = table == "prefs" && ((type == "table" && name == "prefs" && sql == expectedSql) ||
                                               (type == "index" && name == "sqlite_autoindex_prefs_1" &&
                                                sqlite3_column_type(objectsStmt.stmt, 3) == SQLITE_NULL));
        if (!ours)
            return OpenError{OpenFailure::Invalid,
                             "wrong schema: unexpected " + quotedForLog(type) + " " + quotedForLog(name),
                             true};
        ++oursSeen;
    }
    if (rc == SQLITE_DONE && oursSeen != 2)
        return OpenError{OpenFailure::Invalid, "wrong schema: table prefs is not as it should be", true};
    if (rc != SQLITE_DONE) return stepError(rc, "schema check");
    return std::nullopt;
}

// Rebuilds the key index from the rows, in one transaction that is kept only when the file
// then passes the full check. Rows written twice through the broken index keep their latest
// write (the highest row id).
bool Preferences::Impl::repairIndex(std::string& detail) {
    auto exec = [&](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (!exec("BEGIN IMMEDIATE")) return false;
    bool ok =
        exec("DELETE FROM prefs WHERE rowid NOT IN (SELECT max(rowid) FROM prefs NOT INDEXED GROUP BY key)");
    const int dropped = ok ? sqlite3_changes(db) : 0;
    ok = ok && exec("REINDEX prefs");
    if (ok) {
        Statement check;
        ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check.stmt, nullptr) == SQLITE_OK &&
             sqlite3_step(check.stmt) == SQLITE_ROW &&
             std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0))) == "ok";
    }
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    if (dropped > 0) detail = ", dropping " + std::to_string(dropped) + " older copies of keys written twice";
    return true;
}

std::optional<OpenError> Preferences::Impl::initialise() {
    const std::string sql = std::string("BEGIN IMMEDIATE; ") + kCreateSql + "; PRAGMA user_version=" +
                            std::to_string(kSchemaVersion) + "; COMMIT;";
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return std::nullopt;
    OpenError e{isBusy(rc) ? OpenFailure::Busy : OpenFailure::Invalid,
                std::string("cannot create table: ") + oneLine(msg ? msg : sqlite3_errstr(rc))};
    sqlite3_free(msg);
    return e;
}

bool Preferences::Impl::prepareAll() {
    // Prepared once and reused by every commit; keys and values only ever go in as bound parameters.
    auto prep = [&](const char* sql, sqlite3_stmt** out) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
    };
    return prep("BEGIN IMMEDIATE", &beginStmt) && prep("COMMIT", &commitStmt) && prep("ROLLBACK", &rollbackStmt) &&
           prep("INSERT OR REPLACE INTO prefs(key, type, ival, fval, sval) VALUES(?1, ?2, ?3, ?4, ?5)",
                &upsertStmt) &&
           prep("DELETE FROM prefs WHERE key = ?1", &deleteStmt);
}

// Runs the pending writes in one transaction. Returns the error text on failure, with the
// transaction rolled back so the file holds exactly the last good commit.
std::optional<std::string> Preferences::Impl::writePending() {
    auto run = [&](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    };
    auto fail = [&](const char* what) -> std::optional<std::string> {
        lastRc = sqlite3_extended_errcode(db);
        std::string text = std::string(what) + ": " + oneLine(sqlite3_errmsg(db));
        sqlite3_clear_bindings(upsertStmt);
        sqlite3_clear_bindings(deleteStmt);
        if (sqlite3_get_autocommit(db) == 0) run(rollbackStmt);
        return text;
    };

    if (run(beginStmt) != SQLITE_DONE) return fail("cannot begin");
    for (const auto& [key, before] : pending) {
        (void)before;
        const auto it = values.find(key);
        sqlite3_stmt* s = nullptr;
        if (it == values.end()) {
            s = deleteStmt;
            sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        } else {
            s = upsertStmt;
            const Value& v = it->second;
            sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 2, static_cast<int>(v.index()));
            if (const int32_t* i = std::get_if<int32_t>(&v)) {
                sqlite3_bind_int64(s, 3, *i);
                sqlite3_bind_null(s, 4);
                sqlite3_bind_null(s, 5);
            } else if (const float* f = std::get_if<float>(&v)) {
                sqlite3_bind_int64(s, 3, std::bit_cast<uint32_t>(*f));
                sqlite3_bind_double(s, 4, *f);
                sqlite3_bind_null(s, 5);
            } else {
                const std::string& str = std::get<std::string>(v);
                sqlite3_bind_null(s, 3);
                sqlite3_bind_null(s, 4);
                sqlite3_bind_text(s, 5, str.data(), static_cast<int>(str.size()), SQLITE_STATIC);
            }
        }
        if (run(s) != SQLITE_DONE) return fail(s == deleteStmt ? "cannot delete" : "cannot write");
    }
    if (run(commitStmt) != SQLITE_DONE) return fail("cannot commit");
    // The bound text points into strings that may go away before the next commit.
    sqlite3_clear_bindings(upsertStmt);
    sqlite3_clear_bindings(deleteStmt);
    return std::nullopt;
}

void Preferences::Impl::change(const std::string& key, Value value) {
    auto it = values.find(key);
    if (it != values.end() && sameValue(it->second, value)) return;  // the every-frame case: no work

    std::optional<Value> old;
    if (it != values.end()) old = it->second;
    auto p = pending.find(key);
    if (p == pending.end()) {
        pending.emplace(key, std::move(old));
    } else if (sameValue(p->second, std::optional<Value>(value))) {
        pending.erase(p);  // back to what the file holds
    }
    if (it != values.end())
        it->second = std::move(value);
    else
        values.emplace(key, std::move(value));
}

// Keeps a bad file for a look later rather than deleting what may be someone's progress.
bool Preferences::Impl::moveAside(const std::string& file, std::string& aside, std::string& why) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        aside = file + ".broken-" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(aside, ec)) && !fs::exists(fs::symlink_status(aside + "-wal", ec)))
            break;
    }
    fs::rename(file, aside, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    // Its log files go with it: a stale -wal left beside a fresh store would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path side(file + suffix);
        if (!fs::exists(fs::symlink_status(side, ec))) continue;
        fs::rename(side, aside + suffix, ec);
        if (ec) fs::remove(side, ec);
    }
    return true;
}

// A file that went bad under a running game: it goes aside and a fresh one takes every
// value memory holds, so nothing the player has is lost.
bool Preferences::Impl::rebuild(const std::string& why) {
    auto kept = values;
    closeDb();
    std::string aside, moveError;
    if (!moveAside(path, aside, moveError)) {
        log.error("Preferences: store " + path + " fails every commit (" + why + ") and cannot be moved to " +
                  aside + ": " + moveError);
        tryOpen(path);
        values = std::move(kept);
        return false;
    }
    const auto failure = tryOpen(path);
    values = std::move(kept);
    if (failure) {
        log.error("Preferences: cannot start a fresh store at " + path + " (" + failure->message + ")");
        return false;
    }
    pending.clear();
    for (const auto& [key, value] : values) pending.emplace(key, std::nullopt);
    log.error("Preferences: store " + path + " fails every commit (" + why + "); moved it to " + aside +
              " and wrote every value to a fresh store");
    return true;
}

Preferences::Preferences(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Preferences::~Preferences() {
    commit();
}

std::unique_ptr<Preferences> Preferences::open(const std::string& path, Log& log) {
    auto impl = std::make_unique<Impl>(log);
    auto memoryOnly = [&](const std::string& why, bool keepValues = false) {
        log.error("Preferences: " + why + "; values are kept in memory only and will not be saved");
        impl->closeDb();
        if (!keepValues) impl->values.clear();
        impl->pending.clear();
        impl->path.clear();
        return std::unique_ptr<Preferences>(new Preferences(std::move(impl)));
    };
    if (path.empty()) return memoryOnly("no store path given");

    std::error_code ec;
    const fs::path file(path);
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return memoryOnly("cannot create folder " + file.parent_path().string() + ": " + ec.message());
    }

    auto failure = impl->tryOpen(path);
    if (!failure) {
        impl->path = path;
        return std::unique_ptr<Preferences>(new Preferences(std::move(impl)));
    }
    if (failure->kind == OpenFailure::Busy)
        return memoryOnly("store " + path + " is in use by another process (" + failure->message + ")");
    if (failure->kind == OpenFailure::ReadOnly)
        return memoryOnly("store " + path + " cannot be written (" + failure->message + ")", true);
    if (!fs::exists(fs::symlink_status(file, ec)))
        return memoryOnly("cannot create store " + path + " (" + failure->message + ")");

    auto salvaged = failure->valuesRead ? impl->values : decltype(impl->values){};
    std::string aside, why;
    if (!Impl::moveAside(path, aside, why))
        return memoryOnly("store " + path + " is not usable (" + failure->message +
                              ") and cannot be moved to " + aside + ": " + why,
                          failure->valuesRead);
    log.error("Preferences: store " + path + " is not usable (" + failure->message + "); moved it to " +
              aside + " and started a fresh store" +
              (failure->valuesRead ? " holding its " + std::to_string(salvaged.size()) + " values" : ""));

    if (auto again = impl->tryOpen(path)) {
        impl->values = std::move(salvaged);
        return memoryOnly("cannot create a fresh store at " + path + " (" + again->message + ")", true);
    }
    impl->path = path;
    auto prefs = std::unique_ptr<Preferences>(new Preferences(std::move(impl)));
    for (const auto& [key, value] : salvaged) {
        if (const int32_t* i = std::get_if<int32_t>(&value))
            prefs->setInt(key, *i);
        else if (const float* f = std::get_if<float>(&value))
            prefs->setFloat(key, *f);
        else
            prefs->setString(key, std::get<std::string>(value));
    }
    prefs->commit();
    return prefs;
}

std::unique_ptr<Preferences> Preferences::inMemory(Log& log) {
    return std::unique_ptr<Preferences>(new Preferences(std::make_unique<Impl>(log)));
}

int32_t Preferences::getInt(const std::string& key, int32_t defaultValue) const {
    const auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return defaultValue;
    const int32_t* v = std::get_if<int32_t>(&it->second);
    return v ? *v : defaultValue;
}

float Preferences::getFloat(const std::string& key, float defaultValue) const {
    const auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return defaultValue;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : defaultValue;
}

std::string Preferences::getString(const std::string& key, const std::string& defaultValue) const {
    const auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return defaultValue;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : defaultValue;
}

bool Preferences::hasKey(const std::string& key) const { return impl_->values.count(key) > 0; }

void Preferences::setInt(const std::string& key, int32_t value) { impl_->change(key, value); }
void Preferences::setFloat(const std::string& key, float value) { impl_->change(key, value); }

void Preferences::setString(const std::string& key, const std::string& value) {
    // Checked before building a Value so an unchanged string costs no copy.
    const auto it = impl_->values.find(key);
    if (it != impl_->values.end()) {
        const std::string* current = std::get_if<std::string>(&it->second);
        if (current != nullptr && *current == value) return;
    }
    impl_->change(key, value);
}

void Preferences::deleteKey(const std::string& key) {
    Impl& m = *impl_;
    auto it = m.values.find(key);
    if (it == m.values.end()) return;
    auto p = m.pending.find(key);
    if (p == m.pending.end())
        m.pending.emplace(key, std::move(it->second));
    else if (!p->second)
        m.pending.erase(p);  // added since the last commit, so the file never had it
    m.values.erase(it);
}

void Preferences::commit() {
    Impl& m = *impl_;
    if (m.pending.empty()) return;  // the usual frame: no transaction, no system call
    if (m.db == nullptr) {
        m.pending.clear();  // memory only: memory already holds everything
        return;
    }
    auto error = m.writePending();
    if (error && isDiskFault(m.lastRc)) {
        // Folding the log into the file and cutting it frees the space a full disk lacks.
        sqlite3_exec(m.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        error = m.writePending();
    }
    if (error && (m.lastRc & 0xff) == SQLITE_CORRUPT) {
        std::string detail;
        if (m.repairIndex(detail)) {
            m.log.error("Preferences: store " + m.path + " failed a commit (" + *error +
                        "); repaired it by rebuilding its key index" + detail);
            error = m.writePending();
        }
        if (error && (m.lastRc & 0xff) == SQLITE_CORRUPT && m.rebuild(*error)) error = m.writePending();
        if (m.db == nullptr) {
            m.pending.clear();  // nothing left to write to: memory holds everything
            return;
        }
    }
    if (error) {
        // Changes stay pending for the next commit. A failure that repeats every frame
        // (disk full, file locked) is logged when it starts, not 60 times a second.
        ++m.failedCommits;
        if (*error != m.lastCommitError) {
            m.log.error("Preferences: commit to " + m.path + " failed (" + *error + "); " +
                        std::to_string(m.pending.size()) + " changes kept for the next try");
            m.lastCommitError = *error;
        }
        return;
    }
    if (m.failedCommits > 0) {
        m.log.info("Preferences: commit to " + m.path + " works again after " + std::to_string(m.failedCommits) +
                   " failed tries");
        m.failedCommits = 0;
        m.lastCommitError.clear();
    }
    m.pending.clear();
    ++m.writtenCommits;
}

size_t Preferences::pendingCount() const { return impl_->pending.size(); }

uint64_t Preferences::writtenCommits() const { return impl_->writtenCommits; }

std::vector<Preferences::Entry> Preferences::entries() const {
    std::vector<Entry> out;
    out.reserve(impl_->values.size());
    for (const auto& [key, value] : impl_->values) out.push_back({key, value});
    return out;
}

const std::string& Preferences::path() const { return impl_->path; }

}  // namespace tq
