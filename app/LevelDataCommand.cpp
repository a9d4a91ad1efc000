/*
 * Works in one pass: check the arguments, read the input whole, parse it into a container, print
 * each record as a JSON line, then write the container back if asked. The first failure ends the
 * run, with 2 for bad arguments and 1 for a file that cannot be read, parsed or written. The
 * records are printed before the write, so they are on out even when the write fails. The two file
 * helpers only hand back the system's reason; the command puts it into a message.
 */
#include "app/LevelDataCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "game/LevelData.h"
#include "platform/storage/JsonWrite.h"

namespace tq {

namespace {

constexpr std::string_view kUsage = "usage: tumble leveldata FILE [--resave OUT]";
constexpr std::string_view kPrefix = "tumble leveldata: ";

// An empty file gives a present but empty text; only an absent text means failure.
struct FileText {
    std::optional<std::string> text;
    std::string failure;  // the system's reason when text is empty
};

FileText readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {std::nullopt, std::strerror(errno)};
    std::string text;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // A directory opens but fails on the first read.
    const bool failed = std::ferror(f) != 0;
    // Kept before fclose, which may set errno itself and hide why the read failed.
    const int readErrno = errno;
    std::fclose(f);
    if (failed) return {std::nullopt, std::strerror(readErrno)};
    return {std::move(text), {}};
}

// The system's reason when the file cannot be written, nothing on success.
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::strerror(errno);
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int writeErrno = errno;
    // Buffered bytes may be flushed only here, so a full disk can show up at the close although
    // fwrite took everything.
    if (std::fclose(f) != 0) return std::strerror(errno);
    if (!wrote) return std::strerror(writeErrno);
    return std::nullopt;
}

// Keeps absent and empty apart: an absent string prints as a bare null, an empty one as a quoted
// empty string.
std::string jsonOptional(const std::optional<std::string>& s) { return s ? jsonQuote(*s) : "null"; }

std::string recordJson(const LevelData& d) {
    std::string j = "{\"LevelCounter\":" + std::to_string(d.LevelCounter) +
                    ",\"LevelType\":" + jsonQuote(levelTypeName(d.LevelType)) +
                    ",\"Environment\":" + jsonOptional(d.Environment) +
                    ",\"Obstacle\":" + jsonOptional(d.Obstacle) + ",\"Obstacles\":";
    // The same distinction for the list: absent prints null, present but empty prints [].
    if (!d.Obstacles) {
        j += "null";
    } else {
        j += '[';
        for (size_t i = 0; i < d.Obstacles->size(); ++i) {
            if (i > 0) j += ',';
            j += jsonQuote((*d.Obstacles)[i]);
        }
        j += ']';
    }
    return j + '}';
}

int usageError(std::ostream& err, std::string_view why) {
    err << kPrefix << why << "; " << kUsage << '\n';
    return 2;
}

}  // namespace

int runLevelDataCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> file, resavePath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--resave") {
            if (resavePath) return usageError(err, "--resave given twice");
            if (i + 1 >= args.size()) return usageError(err, "--resave needs a file");
            // Taken as it stands, even when it begins with a dash.
            resavePath = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" has size 1, so it does not come here and counts as a file name.
            return usageError(err, "unknown option '" + a + "'");
        } else if (file) {
            return usageError(err, "more than one FILE");
        } else {
            file = a;
        }
    }
    if (!file) return usageError(err, "no FILE");

    const FileText bytes = readWholeFile(*file);
    if (!bytes.text) {
        err << kPrefix << "cannot read " << *file << ": " << bytes.failure << '\n';
        return 1;
    }
    auto read = readLevelDataContainer(*bytes.text, *file);
    if (!read.ok()) {
        err << kPrefix << read.error().describe() << '\n';
        return 1;
    }
    // A successful read can still hold no container, so this is tested apart from the error above.
    if (!read.value()) {
        err << kPrefix << *file << ": the root element is not LevelDataContainer\n";
        return 1;
    }
    const LevelDataContainer& container = *read.value();
    if (container.LevelDataList)
        for (const LevelData& d : *container.LevelDataList) out << recordJson(d) << '\n';

    if (resavePath) {
        if (auto failure = writeWholeFile(*resavePath, writeLevelDataContainer(container))) {
            err << kPrefix << "cannot write " << *resavePath << ": " << *failure << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace tq
