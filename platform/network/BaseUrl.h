#pragma once
// The parts of an address that the report-address check looks at, read by the platform's
// own parser (curl's on the desktop, the browser's on the web).
#include <string>

namespace tq {

struct UrlParts {
    std::string host, port, user, password;  // "" when absent
};

// Fills parts from an absolute url; false with why (one line) when the parser refuses it.
bool parseUrlParts(const std::string& url, UrlParts& parts, std::string& why);

}  // namespace tq
