/*
 * Gathers facts about the machine once and hands them over in a Device. detect() fills a
 * DeviceFacts from the identifier file, the DMI product name, uname, the cpuinfo text and the
 * locale variables, in that order; a source that gives nothing leaves a fallback in place. The
 * parsing helpers take text rather than paths, so they can run without the real machine. Only the
 * identifier is kept on disk: loadOrMakeId reads it back, or makes a fresh one and stores it, and
 * a failed write costs only its persistence.
 */
#include "platform/network/Device.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/core/Log.h"

#ifndef TQ_VERSION
#define TQ_VERSION "0.0.0"
#endif

namespace tq {

namespace {

namespace fs = std::filesystem;

// Narrows [b, e) from both ends; text of nothing but white space ends with b == e and gives "".
// The casts matter because std::isspace is undefined for negative values.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Reads a small text file whole; false when it cannot be read.
bool readFile(const std::string& path, std::string& out, size_t limit = 1 << 20) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string data;
    char buf[4096];
    // Reads until the stream ends rather than asking for a size, since files under /proc report a
    // size of 0. The limit is tested before each chunk, so it cuts exactly only when it is a
    // multiple of 4096, as both limits used here are.
    while (in && data.size() < limit) {
        in.read(buf, sizeof buf);
        // The last, short read sets the fail bit, yet gcount() still tells how many bytes arrived,
        // so the tail is kept.
        data.append(buf, static_cast<size_t>(in.gcount()));
    }
    // Only bad() means a real read error; the end of the file sets eof and fail and is the normal
    // way out. out is left untouched on failure.
    if (in.bad()) return false;
    out = std::move(data);
    return true;
}

// DMI fields that firmware vendors leave as placeholders say nothing about the model.
bool isPlaceholderModel(const std::string& s) {
    // Entries must be lowercase, because the text is lowered before the comparison. The match is
    // on the whole string, so a model that merely contains "none" is kept.
    static const char* const kPlaceholders[] = {"",
                                                "to be filled by o.e.m.",
                                                "system product name",
                                                "default string",
                                                "not applicable",
                                                "none",
                                                "unknown",
                                                "product name",
                                                "o.e.m"};
    const std::string l = lower(s);
    return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders), [&](const char* p) { return l == p; });
}

// Language subtags (ISO 639-1, and the old codes still met) to the report's names.
struct LanguageEntry {
    const char* code;
    const char* name;
};
constexpr LanguageEntry kLanguages[] = {
    {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},         {"be", "Belarusian"},
    {"bg", "Bulgarian"},     {"ca", "Catalan"},       {"cs", "Czech"},          {"da", "Danish"},
    {"nl", "Dutch"},         {"en", "English"},       {"et", "Estonian"},       {"fo", "Faroese"},
    {"fi", "Finnish"},       {"fr", "French"},        {"de", "German"},         {"el", "Greek"},
    {"he", "Hebrew"},        {"iw", "Hebrew"},        {"hu", "Hungarian"},      {"is", "Icelandic"},
    {"id", "Indonesian"},    {"in", "Indonesian"},    {"it", "Italian"},        {"ja", "Japanese"},
    {"ko", "Korean"},        {"lv", "Latvian"},       {"lt", "Lithuanian"},     {"no", "Norwegian"},
    {"nb", "Norwegian"},     {"nn", "Norwegian"},     {"pl", "Polish"},         {"pt", "Portuguese"},
    {"ro", "Romanian"},      {"mo", "Romanian"},      {"ru", "Russian"},        {"sr", "SerboCroatian"},
    {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"}, {"sh", "SerboCroatian"},  {"sk", "Slovak"},
    {"sl", "Slovenian"},     {"es", "Spanish"},       {"sv", "Swedish"},        {"th", "Thai"},
    {"tr", "Turkish"},       {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
};

}  // namespace

std::string Device::languageName(std::string_view locale) {
    // language[_territory][.codeset][@modifier], or a BCP 47 tag with '-'.
    std::string s = trim(locale);
    // Drops codeset and modifier first: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C",
    // which the test for "c" below then catches.
    const size_t cut = s.find_first_of(".@");
    if (cut != std::string::npos) s.resize(cut);
    const size_t sep = s.find_first_of("_-");
    // Without a separator sep is npos, and substr then takes the whole string as the language.
    const std::string lang = lower(s.substr(0, sep));
    std::string rest = sep == std::string::npos ? "" : lower(s.substr(sep + 1));
    if (lang.empty() || lang == "c" || lang == "posix") return "Unknown";
    if (lang == "zh") {
        // Territory or script subtag decides the script: "zh_TW", "zh-Hant-HK", "zh_CN".
        std::replace(rest.begin(), rest.end(), '_', '-');
        std::stringstream ss(rest);
        // The first subtag that matches wins, so "zh-Hant-CN" is traditional. "mo" is a territory
        // here, while in kLanguages it is a language; the two never meet, as this branch returns.
        for (std::string t; std::getline(ss, t, '-');) {
            if (t == "hant" || t == "tw" || t == "hk" || t == "mo") return "ChineseTraditional";
            if (t == "hans" || t == "cn" || t == "sg" || t == "my") return "ChineseSimplified";
        }
        return "Chinese";
    }
    for (const LanguageEntry& e : kLanguages)
        if (lang == e.code) return e.name;
    return "Unknown";
}

std::string Device::languageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
    // The order of the list is the precedence. An unset variable (null) and one set to "" are both
    // passed over.
    for (const char* v : {lcAll, lcMessages, lang})
        if (v && *v) return v;
    return "";
}

std::string Device::cpuModelFromCpuinfo(std::string_view cpuinfo) {
    std::stringstream ss{std::string(cpuinfo)};
    for (std::string line; std::getline(ss, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key is trimmed because cpuinfo pads it with tabs before the colon. Comparing the
        // whole key keeps the separate "model" line from matching.
        if (trim(std::string_view(line).substr(0, colon)) != "model name") continue;
        std::string value = trim(std::string_view(line).substr(colon + 1));
        if (!value.empty()) return value;
    }
    return "";
}

std::string Device::osName(std::string_view sysname, std::string_view release) {
    std::string name = trim(sysname);
    if (name.empty()) name = "Unknown";
    // Keep "major.minor" of a release such as "6.1.0-18-amd64"; other shapes stay whole.
    std::string rel = trim(release);
    size_t i = 0;
    auto digits = [&] {
        const size_t b = i;
        while (i < rel.size() && std::isdigit(static_cast<unsigned char>(rel[i]))) ++i;
        return i > b;
    };
    // digits() moves i past a run of digits and tells whether there was one; the comma steps over
    // the dot before the second run. For "6.1.0-18-amd64" i goes 1, 2, 3 and the text is cut to
    // "6.1". "6" and "6.x" fail a test and stay whole.
    if (digits() && i < rel.size() && rel[i] == '.' && (++i, digits())) rel.resize(i);
    return rel.empty() ? name : name + " " + rel;
}

// Uppercase digits pass as well; loadOrMakeId lowers them before use.
bool Device::isValidId(std::string_view id) {
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string Device::makeId() {
    std::array<unsigned char, 16> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may fill only part of the buffer or be interrupted by a signal, so the loop
        // goes on from got until all 16 bytes are there or a real error ends it.
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    if (got < bytes.size()) {
        // No getrandom (old kernel, seccomp): the standard library's device source.
        std::random_device rd;
        // Starts at got, so bytes already drawn from the kernel are kept.
        for (size_t i = got; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(rd());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char b : bytes) {
        // The high half goes first: byte 0x3f gives "3f", and 16 bytes give the 32 digits
        // isValidId asks for.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

int64_t Device::utcNowSec() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

std::string loadOrMakeId(const DeviceOptions& opt, Log& log) {
    // The override is taken as it stands, without the isValidId check; that is what lets "0"
    // through.
    if (!opt.idOverride.empty()) return opt.idOverride;
    if (opt.dataDir.empty()) {
        log.info("device identifier kept in memory only (no data dir)");
        return Device::makeId();
    }
    const fs::path path = fs::path(opt.dataDir) / "device-id";
    std::error_code ec;
    // With an error code the test does not throw; a path that cannot be examined counts as absent,
    // and a new identifier is made.
    const bool exists = fs::exists(path, ec);
    if (exists) {
        std::string text;
        if (!readFile(path.string(), text, 4096)) {
            log.error("device-id file " + path.string() + " cannot be read; making a new identifier");
        } else {
            // The file is written with a trailing newline; untrimmed, the text would be 33
            // characters long and fail the check.
            const std::string id = trim(text);
            if (Device::isValidId(id)) return lower(id);
            log.error("device-id file " + path.string() + " is malformed; replacing it with a new identifier");
        }
    }
    const std::string id = Device::makeId();
    // Write beside, then rename over: a crash never leaves a half-written identifier.
    fs::create_directories(opt.dataDir, ec);
    // The temporary file sits in the same folder, because a rename replaces its target in one step
    // only within one file system.
    const fs::path tmp = fs::path(opt.dataDir) / "device-id.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << id << '\n';
        // Closing flushes the buffer, so a full disk shows in the stream state tested next. A
        // folder that could not be created shows there too, as the open has then failed.
        out.close();
        if (!out) {
            log.error("device-id file " + path.string() + " cannot be written; identifier kept for this run only");
            fs::remove(tmp, ec);
            return id;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        // The message has to be read before remove() below overwrites ec.
        log.error("device-id file " + path.string() + " cannot be written (" + ec.message() +
                  "); identifier kept for this run only");
        fs::remove(tmp, ec);
    }
    return id;
}

}  // namespace

std::unique_ptr<Device> Device::detect(const DeviceOptions& opt, Log& log) {
    DeviceFacts f;
    f.uniqueId = loadOrMakeId(opt, log);

    std::string text;
    if (readFile(opt.dmiProductNamePath, text, 4096)) {
        const std::string model = trim(text);
        // A placeholder leaves the default model from DeviceFacts in place.
        if (!isPlaceholderModel(model)) f.model = model;
    }

    struct utsname u {};
    const bool haveUname = uname(&u) == 0;
    if (haveUname) f.operatingSystem = osName(u.sysname, u.release);

    // The text may hold no model name, and the empty result then overwrites the default "Unknown".
    // The two lines below fill the gap, first with the machine name from uname, such as "x86_64".
    if (readFile(opt.cpuinfoPath, text)) f.processorType = cpuModelFromCpuinfo(text);
    if (f.processorType.empty() && haveUname) f.processorType = trim(u.machine);
    if (f.processorType.empty()) f.processorType = "Unknown";

    f.systemLanguage = languageName(
        languageFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    f.appVersion = TQ_VERSION;
    return std::make_unique<Device>(std::move(f));
}

}  // namespace tq
