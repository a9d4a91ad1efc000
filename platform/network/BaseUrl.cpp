// The report-address rules, one place for every platform; only the parsing differs.
#include "platform/network/BaseUrl.h"

#include "platform/network/Http.h"

namespace tq {

std::string checkBaseUrl(const std::string& url) {
    // The bytes are read as unsigned, since as a negative char a UTF-8 byte such as 0xC3 would
    // count as below 0x20 and be refused.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return "an address may not hold spaces or control characters";
    const size_t schemeEnd = url.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "" : url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") return "an address must start with http:// or https://";
    if (url.find_first_of("?#") != std::string::npos)
        return "an address may not hold a query (?) or fragment (#)";
    UrlParts parts;
    std::string why;
    if (!parseUrlParts(url, parts, why)) return why;
    if (parts.host.empty()) return "an address needs a host";
    if (!parts.user.empty() || !parts.password.empty() || url.find('@') != std::string::npos)
        return "an address may not carry a user name or password";
    // Ports up to 65535 are sent; 0 reaches no server.
    const std::string& port = parts.port;
    // The length is tested first, so std::stol never meets a number too big for a long; "65536"
    // passes that test and fails the last.
    if (!port.empty() && (port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535))
        return "port " + port + " is not 1 to 65535";
    return "";
}

}  // namespace tq
