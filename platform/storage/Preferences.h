#pragma once
// The preference store: named int, float and string values that outlive the game.
//
// Reads come from memory. Writes change memory at once and are committed to the
// SQLite file by commit(), which the frame loop calls once at the end of every frame:
// one transaction holding only the values that really changed since the last commit.
// A crash therefore loses at most the frame in progress.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/FrameStore.h"

namespace tq {

class Log;

class Preferences final : public FrameStore {
public:
    enum class Type { Int, Float, String };
    using Value = std::variant<int32_t, float, std::string>;

    struct Entry {
        std::string key;
        Value value;
        Type type() const { return static_cast<Type>(value.index()); }
    };

    // Opens (or creates) the store at path. A file that cannot be opened or is not a
    // valid store is moved aside to "<path>.broken-<n>", logged as an error, and a fresh
    // store is started. Never fails: with no writable disk at all the store lives in memory
    // only, which is logged too. A sound store that may be read but not written is left in
    // place and its values are read into such a memory-only store.
    static std::unique_ptr<Preferences> open(const std::string& path, Log& log);
    // A store that never touches disk (benchmarks, unit tests of game logic).
    static std::unique_ptr<Preferences> inMemory(Log& log);
    // log must outlive the store. A store is used from one thread (the frame loop's).

    // Commits what is still pending, so a normal exit loses nothing.
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    int32_t getInt(const std::string& key, int32_t defaultValue = 0) const;
    float getFloat(const std::string& key, float defaultValue = 0.0f) const;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const;
    bool hasKey(const std::string& key) const;

    // A value stored with one type and read with another reads as the default.
    void setInt(const std::string& key, int32_t value);
    void setFloat(const std::string& key, float value);
    void setString(const std::string& key, const std::string& value);
    void deleteKey(const std::string& key);

    // Writes the changed values in one transaction. Cheap when nothing changed (no transaction
    // is opened). On a write error the changes stay pending for the next commit; the error is
    // logged when it first occurs, not again while the same error repeats.
    void commit() override;
    // Number of keys waiting for the next commit (tests and benchmarks).
    size_t pendingCount() const;
    // Commits that reached the file so far (a host that must copy the file elsewhere after
    // each one watches this).
    uint64_t writtenCommits() const;

    // All values, sorted by key.
    std::vector<Entry> entries() const;
    // Path of the file in use ("" for an in-memory store).
    const std::string& path() const;

private:
    struct Impl;
    explicit Preferences(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq
