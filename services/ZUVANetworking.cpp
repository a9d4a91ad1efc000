#include "services/ZUVANetworking.h"

#include <utility>

#include "platform/core/Log.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/storage/Preferences.h"

#ifndef TQ_REPORT_BASE_URL_DEFAULT
#define TQ_REPORT_BASE_URL_DEFAULT "https://reports.tumblequarry.invalid/"
#endif

namespace tq {

namespace {

// Stored keys the reports read (the game's key table owns their meaning).
const std::string kLevelCounterKey = "LevelCounter";
const std::string kSessionsKey = "numberOfSessionPlayed";
const std::string kTotalCoinsKey = "TotalCoinsCount";
const std::string kDomainIdKey = "DomainId";
const std::string kFirstPlayedDateKey = "fristTimePlayedDateStr";
// The player's switch: 0 sends nothing at all.
const std::string kUsageReportsOnKey = "usageReportsOn";

const std::string kBattleStatusTable = "send_unpaid_user_battle_status";
const std::string kCurrentStatusTable = "send_unpaid_user_current_status";

// The data part of a report: key=value pairs joined by "&", values encoded as they go in.
class DataPart {
public:
    DataPart& add(std::string_view key, std::string_view value) {
        if (!text_.empty()) text_ += '&';
        text_ += key;
        text_ += '=';
        text_ += ZUVANetworking::queryValue(value);
        return *this;
    }
    DataPart& add(std::string_view key, int64_t value) { return add(key, std::to_string(value)); }
    DataPart& add(std::string_view key, int value) { return add(key, int64_t{value}); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// A server's body may hold line breaks or terminal controls; the log keeps one entry a
// line, so those are written as escapes.
std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Runs on the HTTP worker thread (or on the caller's when the request is refused at once).
void logOutcome(Log& log, const HttpResponse& response) {
    if (response.status > 0 && response.error.empty()) {
        log.info("response type --> " + printable(response.body));
        if (response.bodyTruncated)
            log.info("response body cut after " + std::to_string(response.body.size()) + " bytes");
        if (response.status == 200) log.info("Link hit is successfull");
        else if (response.status == 404) log.info("NotFound");
        else log.info("404");
        return;
    }
    // No answer (refused, timed out, dropped at the bound): the report is lost, not retried.
    std::string line = "usage report not delivered";
    if (response.status > 0) line += " (status " + std::to_string(response.status) + ")";
    log.info(line + ": " + response.error);
}

}  // namespace

const char* defaultReportBaseUrl() { return TQ_REPORT_BASE_URL_DEFAULT; }

std::string ZUVANetworking::serverFolderName = "tumblequarry";

ZUVANetworking::ZUVANetworking() : serverLink_(std::string(defaultReportBaseUrl()) + serverFolderName + "/") {}

ZUVANetworking& ZUVANetworking::getInstance() {
    static ZUVANetworking sharedInstance;
    return sharedInstance;
}

void ZUVANetworking::configure(Preferences* prefs, Http* http, const Device* device, Log* log,
                               std::string baseUrl) {
    if (!prefs || !http || !device || !log) {
        if (log) log->error("usage reporting left off: configure() got a missing service");
        unconfigure();
        return;
    }
    if (baseUrl.empty()) baseUrl = defaultReportBaseUrl();
    if (baseUrl.back() != '/') baseUrl += '/';
    prefs_ = prefs;
    http_ = http;
    device_ = device;
    log_ = log;
    serverLink_ = std::move(baseUrl) + serverFolderName + "/";
}

void ZUVANetworking::unconfigure() {
    prefs_ = nullptr;
    http_ = nullptr;
    device_ = nullptr;
    log_ = nullptr;
}

std::string ZUVANetworking::percentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string ZUVANetworking::queryValue(std::string_view text) { return percentEncode(withoutSpaces(text)); }

bool ZUVANetworking::reportsOn() const { return configured() && prefs_->getInt(kUsageReportsOnKey, 1) != 0; }

void ZUVANetworking::send_unpaid_user_battle_status(int p_attempt, int p_win, int p_loose,
                                                    const std::string& ObstacleId, int exits) {
    // Switched off, not even "data send" is logged: nothing was sent.
    if (!reportsOn()) return;
    // Widened so a corrupt counter at the top of the range reads as a number, not overflow.
    const int64_t level = int64_t{prefs_->getInt(kLevelCounterKey, 0)} + 1;
    DataPart data;
    data.add("Battle_Id", level)
        .add("Attempt", p_attempt)
        .add("Loose", p_loose)
        .add("Win", p_win)
        .add("Total_Sessions", prefs_->getInt(kSessionsKey, 0))
        .add("User_Bucks", 0)
        .add("User_Coins", prefs_->getInt(kTotalCoinsKey, 0))
        .add("User_Energy", 0)
        .add("User_Foods", exits)
        .add("User_Level", level)
        .add("c1", device_->appVersion())
        .add("c2", ObstacleId)
        .add("c3", "")
        .add("c4", "")
        .add("c5", "")
        .add("c6", "")
        .add("c7", "")
        .add("c8", "")
        .add("c9", device_->processorType())
        .add("Domain_Id", prefs_->getInt(kDomainIdKey, 0));
    sendDataToServer(kBattleStatusTable, device_->uniqueId(), data.text());
    log_->info("data send");
}

void ZUVANetworking::sendUnPaidUserCurrentStatus() {
    if (!reportsOn()) return;
    DataPart data;
    data.add("Play_Start_Date", prefs_->getString(kFirstPlayedDateKey, "0"))
        .add("Last_Played", Device::utcNowSec())
        .add("Total_Sessions", prefs_->getInt(kSessionsKey, 0))
        .add("Last_Purchase_Time", "0")
        .add("Last_Purchase_Item", "0")
        .add("Last_Purchase_Price", "0")
        .add("User_Level", int64_t{prefs_->getInt(kLevelCounterKey, 0)} + 1)
        .add("User_Coins", prefs_->getInt(kTotalCoinsKey, 0))
        .add("User_Foods", 0)
        .add("User_Bucks", 0)
        .add("User_Energy", 0)
        .add("Country", "0")
        .add("Language", device_->systemLanguage())
        .add("Currency", "0")
        .add("c1", "0")
        .add("c2", "0")
        .add("c3", 0)
        .add("c4", 0)
        .add("c5", device_->model())
        .add("c6", device_->operatingSystem())
        .add("c7", device_->appVersion())
        .add("c8", 0)
        .add("c9", device_->processorType())
        .add("domain_id", prefs_->getInt(kDomainIdKey, 0));
    sendDataToServer(kCurrentStatusTable, device_->uniqueId(), data.text());
}

void ZUVANetworking::sendDataToServer(const std::string& tableName, const std::string& udid,
                                      const std::string& allDataString) {
    if (!reportsOn()) return;
    const std::string data = withoutSpaces(allDataString);
    if (udid == "0") return;  // a device that reports nothing, by choice (QA, opted out)
    const std::string url = serverLink_ + tableName + "?udid=" + percentEncode(udid) + "&" + data;
    // The handler logs into log_ by pointer: the log outlives the Http object, which calls
    // every handler before it is gone.
    Log* log = log_;
    http_->get(url, [log](const HttpResponse& response) { logOutcome(*log, response); });
}

}  // namespace tq
