/*
 * Runs one command on the preference store: check the words, open the store, act, commit. Whatever
 * the arguments alone can show to be wrong is refused before Preferences::open. A value to set
 * travels as a Preferences::Value, whose held type later picks the setter. One Log serves both the
 * opening and the commit and is cleared between them, so an error found at the end belongs to the
 * work after opening. All commands that get that far pass through the same commit and the same
 * test for unsaved changes.
 */
#include "app/PrefsCommand.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/JsonWrite.h"
#include "platform/storage/Preferences.h"

namespace tq {

namespace {

constexpr const char* kUsage =
    "usage: tumble prefs [--data-dir DIR] dump | get KEY | set KEY int|float|string VALUE | delete KEY";

int usageError(std::ostream& err, const std::string& why) {
    err << "prefs: " << why << "; " << kUsage << "\n";
    return 2;
}

// These are the words that set accepts, so a type shown by dump can be typed back. The switch has
// no default, which lets a compiler warn about an enumerator without a case.
const char* typeName(Preferences::Type type) {
    switch (type) {
        case Preferences::Type::Int: return "int";
        case Preferences::Type::Float: return "float";
        case Preferences::Type::String: return "string";
    }
    return "?";
}

// The whole text must be the number: "12abc", " 12" and "" are refused, not read as 12 or 0.
std::optional<int32_t> parseInt(std::string_view text) {
    // from_chars takes "-5" but not "+5", and reports 2147483648 as out of range instead of
    // wrapping it.
    int32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// Finite floats only: the dump is JSON, which has no NaN or infinity.
std::optional<float> parseFloat(std::string_view text) {
    // from_chars reads "inf" and "nan" as valid numbers, so isfinite has to refuse them; "1e39"
    // already fails as out of range for a float.
    float v = 0.0f;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The form for get: a string comes out raw, without quotes or escapes, so a script can use it
// directly.
std::string valueText(const Preferences::Value& value) {
    if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
    if (const float* f = std::get_if<float>(&value)) return floatText(*f);
    return std::get<std::string>(value);
}

// The form for dump: numbers stay bare and strings are quoted, so each value is valid JSON.
std::string valueJson(const Preferences::Value& value) {
    if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
    if (const float* f = std::get_if<float>(&value)) return jsonFloat(*f);
    return jsonQuote(std::get<std::string>(value));
}

// Returns nothing only for a missing key; a stored 0 or empty string comes back as a value. That
// is how get and delete tell the two apart.
std::optional<Preferences::Value> find(const Preferences& prefs, const std::string& key) {
    for (const auto& e : prefs.entries())
        if (e.key == key) return e.value;
    return std::nullopt;
}

}  // namespace

int runPrefsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    size_t at = 0;
    std::optional<std::string> dataDir;
    // Recognised only ahead of the command. After it, the words count as arguments, so "dump
    // --data-dir X" is refused for having 2 instead of 0.
    if (at < args.size() && args[at] == "--data-dir") {
        if (at + 1 >= args.size() || args[at + 1].empty()) return usageError(err, "--data-dir needs a folder");
        dataDir = args[at + 1];
        at += 2;
    }
    if (at >= args.size()) return usageError(err, "no command given");
    const std::string& command = args[at++];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());

    size_t wanted = 0;
    if (command == "dump") {
        wanted = 0;
    } else if (command == "get" || command == "delete") {
        wanted = 1;
    } else if (command == "set") {
        wanted = 3;
    } else {
        return usageError(err, "unknown command " + jsonQuote(command));
    }
    // The exact count is what makes the rest[0] to rest[2] lookups below valid. A string value
    // with spaces must therefore arrive as one word.
    if (rest.size() != wanted)
        return usageError(err, command + " takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") +
                                   ", got " + std::to_string(rest.size()));

    // Checked before the store is opened, so a typo changes nothing on disk.
    std::optional<Preferences::Value> newValue;
    if (command == "set") {
        const std::string& type = rest[1];
        const std::string& text = rest[2];
        if (type == "int") {
            const auto v = parseInt(text);
            if (!v) {
                err << "prefs: " << jsonQuote(text) << " is not a 32-bit integer\n";
                return 2;
            }
            newValue = *v;
        } else if (type == "float") {
            const auto v = parseFloat(text);
            if (!v) {
                err << "prefs: " << jsonQuote(text) << " is not a finite 32-bit float\n";
                return 2;
            }
            newValue = *v;
        } else if (type == "string") {
            // Taken unchanged, so an empty string can be stored.
            newValue = text;
        } else {
            return usageError(err, "unknown type " + jsonQuote(type) + " (int, float or string)");
        }
    }

    const std::string dir = dataDir ? *dataDir : defaultDataDir();
    const std::string path = prefsPathIn(dir);
    Log log(false);
    std::unique_ptr<Preferences> prefs = Preferences::open(path, log);
    for (const LogLine& line : log.lines()) err << (line.isError ? "prefs: error: " : "prefs: ") << line.text << "\n";
    // A store that fell back to memory would print nothing and forget every change:
    // that must not look like success.
    if (prefs->path().empty()) {
        err << "prefs: cannot use the store at " << (path.empty() ? "(no data folder)" : path) << "\n";
        return 1;
    }
    // The opening's lines are already printed. Left in the log, an old error could be taken below
    // for the reason a commit failed.
    log.clear();

    if (command == "dump") {
        std::string text = "{";
        bool first = true;
        // Nothing here sorts: the order of the dump is the order entries() gives.
        for (const auto& e : prefs->entries()) {
            if (!first) text += ", ";
            first = false;
            text += jsonQuote(e.key) + ": {\"type\": \"" + typeName(e.type()) + "\", \"value\": " +
                    valueJson(e.value) + "}";
        }
        out << text << "}\n";
    } else if (command == "get" || command == "delete") {
        const std::string& key = rest[0];
        // Looked up for delete too, so deleting a key that does not exist ends with code 1 and a
        // message.
        const auto value = find(*prefs, key);
        if (!value) {
            err << "prefs: no key " << key << "\n";
            return 1;
        }
        if (command == "get")
            out << valueText(*value) << "\n";
        else
            prefs->deleteKey(key);
    } else {
        const std::string& key = rest[0];
        // newValue is set on this path, as each other outcome of the checks above has returned.
        // The held type decides: "set KEY float 1" goes to setFloat, not setInt.
        if (const int32_t* i = std::get_if<int32_t>(&*newValue))
            prefs->setInt(key, *i);
        else if (const float* f = std::get_if<float>(&*newValue))
            prefs->setFloat(key, *f);
        else
            prefs->setString(key, std::get<std::string>(*newValue));
    }

    // Must come before the pending test: a change still pending after it was not saved, and the
    // command then ends with 1.
    prefs->commit();
    if (prefs->pendingCount() > 0) {
        // The store logged why (naming the file); that line is the one-line reason.
        std::string why = "could not save the change to " + path;
        // Has no break, so the last error logged is the one reported; the text above stands only
        // when no error was logged.
        for (const LogLine& line : log.lines())
            if (line.isError) why = line.text;
        err << "prefs: error: " << why << "\n";
        return 1;
    }
    return 0;
}

}  // namespace tq
