#pragma once
// Small pieces for writing JSON text by hand, for code outside platform/ that prints JSON.
#include <string>
#include <string_view>

namespace tq {

// text as a JSON string literal, quotes included. Quote, backslash and control characters are
// escaped; valid UTF-8 passes through; each byte that is not part of valid UTF-8 becomes
// U+FFFD, so the output is always valid JSON.
std::string jsonQuote(std::string_view text);

// value as a JSON number with the fewest digits that read back as the same float ("0.1",
// "-0", "1e+30"). JSON has no NaN or infinity: those print as null.
std::string jsonFloat(float value);

// value with the fewest digits that read back as the same float, for plain text output
// ("0.1", "-0", "nan", "inf", "-inf").
std::string floatText(float value);

}  // namespace tq
