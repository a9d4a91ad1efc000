#pragma once
// Usage reporting: fire-and-forget GET requests to the reporting server carrying the device
// identifier, a few device facts and the player's progress counters.
//
// Threads: configure, unconfigure and the send operations run on the frame loop. A send
// builds its address, hands it to Http and returns at once; the answer is only logged, by a
// handler on the HTTP worker thread that touches nothing but the log.
//
// Lifetime: the composition root wires the shared instance with configure() and calls
// unconfigure() before the wired objects die; until then (and after) every send does
// nothing. The log must outlive the Http object, since handlers still in flight log into it.
#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

class Device;
class Http;
class Log;
class Preferences;

// The reporting server's base address this build was made with (an https address ending
// in "/"); the app passes --report-url instead when it is given.
const char* defaultReportBaseUrl();

class ZUVANetworking {
public:
    // The shared instance, created on first use.
    static ZUVANetworking& getInstance();

    // Wiring from the composition root. An empty baseUrl means defaultReportBaseUrl(); a
    // base that does not end in "/" gets one. The pointers must stay valid until
    // unconfigure(); log must also outlive http.
    void configure(Preferences* prefs, Http* http, const Device* device, Log* log, std::string baseUrl);
    // Drops the wiring; sends are no-ops again. Call before the wired objects die.
    void unconfigure();
    bool configured() const { return http_ != nullptr; }
    // Configured, and the player has not switched the reports off (stored "usageReportsOn"
    // 0). Off, every send does nothing.
    bool reportsOn() const;

    // The battle-status report (play started, level won or lost, level left), then "data
    // send" in the log. The flags are counts (0 or 1 from the game); ObstacleId is the level id.
    void send_unpaid_user_battle_status(int p_attempt, int p_win, int p_loose, const std::string& ObstacleId,
                                        int exits);
    // The current-status report; no game event sends it, and it logs nothing of its own.
    void sendUnPaidUserCurrentStatus();
    // Starts the request serverLink() + tableName + "?udid=" + udid + "&" + allDataString.
    // allDataString is a run of key=value pairs joined by "&" whose values are already made
    // with queryValue(); its spaces are removed, and udid is encoded here. A udid of "0"
    // sends nothing and logs nothing.
    void sendDataToServer(const std::string& tableName, const std::string& udid, const std::string& allDataString);

    // "tumblequarry": the game's folder on the reporting server.
    static std::string serverFolderName;
    // Base address + serverFolderName + "/".
    std::string serverLink() const { return serverLink_; }

    // Every byte other than an RFC 3986 unreserved character (A-Z a-z 0-9 - . _ ~) written
    // as %XX (UTF-8 text is thus encoded byte by byte), so a value cannot end its pair or add
    // a field.
    static std::string percentEncode(std::string_view text);
    // A data-part value as it goes into a report address: spaces removed, then encoded.
    static std::string queryValue(std::string_view text);

private:
    ZUVANetworking();

    Preferences* prefs_ = nullptr;
    Http* http_ = nullptr;
    const Device* device_ = nullptr;
    Log* log_ = nullptr;
    std::string serverLink_;
};

}  // namespace tq
