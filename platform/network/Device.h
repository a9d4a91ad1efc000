#pragma once
// Facts about the machine the game runs on, as the usage reports send them.
//
// detect() reads everything once (identifier file, DMI, uname, /proc/cpuinfo, locale
// variables); afterwards every getter is a plain read and safe from any thread. Where the
// machine does not say, each fact has a fixed fallback, so no getter is ever empty.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tq {

class Log;

struct DeviceFacts {
    std::string uniqueId = "0";  // 32 lowercase hex digits, or an override ("0": reports are off)
    std::string model = "Desktop";       // DMI product name
    std::string operatingSystem = "Unknown";  // "Linux 6.1"
    std::string processorType = "Unknown";    // "AMD EPYC 7B13" or "x86_64"
    std::string systemLanguage = "Unknown";   // a name from languageNames()
    std::string appVersion = "0.0.0";         // TQ_VERSION
};

struct DeviceOptions {
    // Folder holding the "device-id" file; "" keeps the identifier in memory only.
    std::string dataDir;
    // Non-empty: use this identifier (--device-id) and leave the file alone.
    std::string idOverride;
    // Where the facts are read from; tests point these at fixtures.
    std::string dmiProductNamePath = "/sys/devices/virtual/dmi/id/product_name";
    std::string cpuinfoPath = "/proc/cpuinfo";
};

class Device {
public:
    // Reads the machine. The identifier comes from idOverride, else from
    // "<dataDir>/device-id"; a missing, unreadable or malformed file is replaced by a new
    // random identifier (128 bits from the kernel's random source), logged. Never fails.
    static std::unique_ptr<Device> detect(const DeviceOptions& options, Log& log);

    // A device with given facts (tests, tools).
    explicit Device(DeviceFacts facts) : facts_(std::move(facts)) {}

    const std::string& uniqueId() const { return facts_.uniqueId; }
    const std::string& model() const { return facts_.model; }
    const std::string& operatingSystem() const { return facts_.operatingSystem; }
    const std::string& processorType() const { return facts_.processorType; }
    const std::string& systemLanguage() const { return facts_.systemLanguage; }
    const std::string& appVersion() const { return facts_.appVersion; }
    const DeviceFacts& facts() const { return facts_; }

    // Current UTC time in whole seconds since 1970-01-01 (read at each call).
    static int64_t utcNowSec();

    // --- pure helpers, exposed for tests ---

    // A locale name ("de_DE.UTF-8", "zh_TW", "sr_RS@latin", "pt-BR", "C") to its language
    // name from the fixed list; "Unknown" for C, POSIX, empty and unlisted languages.
    static std::string languageName(std::string_view locale);
    // The locale the messages use: first non-empty of LC_ALL, LC_MESSAGES, LANG.
    static std::string languageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang);
    // The "model name" of the first processor in /proc/cpuinfo text, "" when absent.
    static std::string cpuModelFromCpuinfo(std::string_view cpuinfo);
    // "Linux" + "6.1.0-18-amd64" -> "Linux 6.1".
    static std::string osName(std::string_view sysname, std::string_view release);
    // True for an identifier this class would have made: 32 hex digits.
    static bool isValidId(std::string_view id);
    // A fresh identifier: 32 lowercase hex digits from 128 random bits.
    static std::string makeId();

private:
    DeviceFacts facts_;
};

}  // namespace tq
