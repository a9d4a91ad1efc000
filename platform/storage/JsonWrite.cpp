/*
 * Turns strings and floats into JSON or plain text. jsonQuote walks the bytes, checking non-ASCII
 * ones with utf8SequenceLength, and jsonFloat adds only the null case to floatText.
 */
#include "platform/storage/JsonWrite.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tq {

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 if it is not one (overlong forms,
// surrogates and code points past U+10FFFF are not valid).
size_t utf8SequenceLength(std::string_view s) {
    // Reads the first byte unchecked, so s must not be empty.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid.
    const auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const uint8_t b1 = byte(1);
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const uint8_t b1 = byte(1);
        if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::string jsonQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const size_t n = utf8SequenceLength(text.substr(i));
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Moves on one byte only: E2 82 followed by "A" gives two replacement characters,
                // and the "A" survives.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string floatText(float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    // std::to_chars writes no closing NUL, so r.ptr marks the end.
    return std::string(buf, r.ptr);
}

std::string jsonFloat(float value) {
    if (!std::isfinite(value)) return "null";
    return floatText(value);
}

}  // namespace tq
