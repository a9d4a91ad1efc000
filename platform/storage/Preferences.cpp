#include "platform/storage/Preferences.h"

#include <sqlite3.h>

#include <bit>
#include <cassert>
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
    ReadOnly, // a sound store we may not write: its values are loaded, the file is left alone
};

struct OpenError {
    OpenFailure kind;
    std::string message;
};

std::string sqliteMessage(sqlite3* db, int rc) {
    if (db != nullptr) return sqlite3_errmsg(db);
    return sqlite3_errstr(rc);
}

bool isBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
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
    std::optional<OpenError> checkAndLoad(bool& fresh);
    std::optional<OpenError> initialise();
    bool prepareAll();
    void change(const std::string& key, Value value);
    std::optional<std::string> writePending();
};

std::optional<OpenError> Preferences::Impl::tryOpen(const std::string& file) {
    values.clear();
    if (lacksDatabaseHeader(file)) return OpenError{OpenFailure::Invalid, "file is not a database"};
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
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        OpenError e{isBusy(rc) ? OpenFailure::Busy : OpenFailure::Invalid,
                    std::string("cannot set journal mode: ") + (msg ? msg : sqlite3_errstr(rc))};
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

// Checks that the file is a sound store of ours and loads every value. Reads only, so a
// file that turns out not to be ours is moved aside with its content intact (closing may fold
// a leftover -wal log into the file; that changes its bytes, not what it holds).
std::optional<OpenError> Preferences::Impl::checkAndLoad(bool& fresh) {
    auto stepError = [&](int rc, const std::string& what) {
        return OpenError{isBusy(rc) ? OpenFailure::Busy : OpenFailure::Invalid,
                         what + ": " + sqliteMessage(db, rc)};
    };

    {
        // The first read of the file: a file that is not SQLite fails here with "file is not a database".
        Statement check;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check.stmt, nullptr);
        if (rc != SQLITE_OK) return stepError(rc, "integrity check");
        rc = sqlite3_step(check.stmt);
        if (rc != SQLITE_ROW) return stepError(rc, "integrity check");
        const char* result = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        if (result == nullptr || std::string(result) != "ok")
            return OpenError{OpenFailure::Invalid,
                             std::string("integrity check failed: ") + (result ? result : "(no result)")};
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
        if (!value) return OpenError{OpenFailure::Invalid, "bad value stored for key " + key};
        values.emplace(std::move(key), std::move(*value));
    }
    if (rc != SQLITE_DONE) return stepError(rc, "reading values");
    return std::nullopt;
}

std::optional<OpenError> Preferences::Impl::initialise() {
    const std::string sql = std::string("BEGIN IMMEDIATE; ") + kCreateSql + "; PRAGMA user_version=" +
                            std::to_string(kSchemaVersion) + "; COMMIT;";
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return std::nullopt;
    OpenError e{isBusy(rc) ? OpenFailure::Busy : OpenFailure::Invalid,
                std::string("cannot create table: ") + (msg ? msg : sqlite3_errstr(rc))};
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
        std::string text = std::string(what) + ": " + sqlite3_errmsg(db);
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

    // Keep the bad file for a look later rather than deleting what may be someone's progress.
    std::string aside;
    for (int n = 1;; ++n) {
        aside = path + ".broken-" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(aside, ec)) && !fs::exists(fs::symlink_status(aside + "-wal", ec))) break;
    }
    fs::rename(file, aside, ec);
    if (ec)
        return memoryOnly("store " + path + " is not usable (" + failure->message + ") and cannot be moved to " +
                          aside + ": " + ec.message());
    // Its log files go with it: a stale -wal left beside a fresh store would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path side(path + suffix);
        if (!fs::exists(fs::symlink_status(side, ec))) continue;
        fs::rename(side, aside + suffix, ec);
        if (ec) fs::remove(side, ec);
    }
    log.error("Preferences: store " + path + " is not usable (" + failure->message + "); moved it to " + aside +
              " and started a fresh store");

    if (auto again = impl->tryOpen(path))
        return memoryOnly("cannot create a fresh store at " + path + " (" + again->message + ")");
    impl->path = path;
    return std::unique_ptr<Preferences>(new Preferences(std::move(impl)));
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
    if (auto error = m.writePending()) {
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
