// Report addresses from the command line: the option takes exactly the addresses the URL
// check takes, an accepted one has no character that could change what the request does,
// and a refusal is one printable line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/CommandLine.h"
#include "fuzz/FuzzSupport.h"
#include "platform/network/Http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tq;
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string why = checkBaseUrl(url);
    auto options = parseRunOptions({"--headless", "--report-url", url});
    fuzz::check(options.ok() == why.empty(), "the command line and the URL check disagree");
    if (!options) {
        fuzz::check(fuzz::printableLine(options.error().describe()),
                    "an error that is not one printable line");
        for (unsigned char c : options.error().describe())
            fuzz::check(c < 0x80, "a raw byte echoed in an error");
        return 0;
    }
    fuzz::check(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0, "a scheme other than http(s)");
    for (unsigned char c : url) {
        fuzz::check(c > 0x20 && c != 0x7F, "a space or control character accepted");
        fuzz::check(c != '?' && c != '#' && c != '@', "a query, fragment or user accepted");
    }
    fuzz::check(options.value().reportUrl == url, "the address was changed");
    return 0;
}
