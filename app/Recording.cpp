/*
 * Turns a recorded run into lines of text and back. recordingHeader writes the settings, the
 * stored preferences and an optional script, ending in "begin"; recordingFrame writes a frame's
 * inputs and then the "f" line that closes it; parseRecording reads both, and readRecording hands
 * it a file's bytes. Fields are split at spaces, so free text passes through escape and unescape,
 * and fractions are hex floats so that they come back exactly. A frame's length may be given as
 * "same as before", so frames must be written and read in order.
 */
#include "app/Recording.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

namespace tq {

namespace {

constexpr std::string_view kMagic = "tumble-replay 1";

// With no precision given, to_chars writes enough digits to read back the very same double; a
// decimal rounded for print could drift in a replay. There is no 0x prefix, so 0.5 becomes "1p-1".
std::string hex(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
    return std::string(buf, r.ptr);
}

// Refuses trailing text, and infinity and NaN as well, which from_chars would accept. Frame
// lengths and positions go through here; stored floats, which may hold those values, do not.
bool fromHex(std::string_view s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::hex);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// The type of out sets the range: an int32_t refuses 2147483648, and an unsigned type refuses a
// minus sign.
template <typename T>
bool fromInt(std::string_view s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Makes any text a single word on a single line: "a b" becomes "a\sb". An empty text needs a mark
// of its own, since words() would drop it and the field count would be wrong. Bytes from 0x80 up
// pass unchanged, so UTF-8 text stays as it is.
std::string escape(std::string_view s) {
    if (s.empty()) return "\\e";
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test
        // below; the cast prevents that.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case ' ': out += "\\s"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    // High half first, always two digits: byte 0x1b is written as \x1b.
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// The reverse of escape. False means a malformed word, and out may then hold part of the text.
bool unescape(std::string_view s, std::string& out) {
    out.clear();
    // The empty mark counts only as the whole word; inside a longer one, \e reaches the default
    // case and is refused.
    if (s == "\\e") return true;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                unsigned v = 0;
                // i stands on the x, so the two digits are at i + 1 and i + 2. The end test below
                // then refuses a pair such as "1g", where only one digit is read.
                if (i + 2 >= s.size()) return false;
                auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
                if (r.ec != std::errc() || r.ptr != s.data() + i + 3) return false;
                out += static_cast<char>(v);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    // An empty text has to be spelled \e, so an empty word is an error.
    return !out.empty();
}

// The results are views into line and live only as long as the text behind it. A run of spaces
// counts as one break, so no word is ever empty.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::string recordingHeader(const Recording& r) {
    std::ostringstream out;
    out << kMagic << "\n";
    out << "seed " << r.seed << "\n";
    out << "screen " << r.screenWidthPx << " " << r.screenHeightPx << "\n";
    out << "windowed " << (r.windowed ? 1 : 0) << "\n";
    out << "autoplay " << (r.autoplay ? 1 : 0) << "\n";
    out << "assets " << escape(r.assetsDir) << "\n";
    for (const Preferences::Entry& e : r.store) {
        out << "store ";
        // Widening a float to double loses nothing, so hex gives its exact value.
        if (const auto* i = std::get_if<int32_t>(&e.value))
            out << "int " << escape(e.key) << " " << *i;
        else if (const auto* f = std::get_if<float>(&e.value))
            out << "float " << escape(e.key) << " " << hex(*f);
        else
            out << "string " << escape(e.key) << " " << escape(std::get<std::string>(e.value));
        out << "\n";
    }
    // The script is written raw, with its length in bytes ahead of it, so its own newlines need no
    // escaping. The newline after it is not part of that length.
    if (!r.scriptName.empty()) out << "script " << escape(r.scriptName) << " " << r.script.size() << "\n" << r.script << "\n";
    out << "begin\n";
    return out.str();
}

// Input lines come first and the "f" line last, because the parser gathers inputs until an "f"
// closes the frame. For the first frame, previousDtSec must differ from its length: the parser
// refuses "f =" when no length has been given yet.
std::string recordingFrame(const RecordedFrame& f, double previousDtSec) {
    std::string out;
    for (const InputFeed& e : f.feeds) {
        const std::string at = " " + std::to_string(e.finger) + " " + hex(e.position.x) + " " + hex(e.position.y) + "\n";
        switch (e.kind) {
            case InputFeed::Kind::Down: out += "d" + at; break;
            case InputFeed::Kind::Move: out += "m" + at; break;
            case InputFeed::Kind::Up: out += "u" + at; break;
            // A cancel has no position, so only the finger is written.
            case InputFeed::Kind::Cancel: out += "c " + std::to_string(e.finger) + "\n"; break;
            case InputFeed::Kind::Key: out += "k " + escape(e.key) + "\n"; break;
        }
    }
    // Frame lengths repeat (always, headless): one character for those.
    out += f.dtSec == previousDtSec ? std::string("f =") : "f " + hex(f.dtSec);
    out += f.sceneSwitch ? " s\n" : "\n";
    return out;
}

Result<Recording> parseRecording(std::string_view text, const std::string& file) {
    Recording rec;
    size_t pos = 0;
    int lineNo = 0;
    // Only lines that end in a newline were written whole.
    auto nextLine = [&](std::string_view& line) {
        const size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) return false;
        line = text.substr(pos, eol - pos);
        // pos is left on the first byte of the next line; the script branch relies on this to find
        // the script's bytes.
        pos = eol + 1;
        ++lineNo;
        return true;
    };
    auto fail = [&](const std::string& why) { return Error{file, "line " + std::to_string(lineNo), why}; };

    std::string_view line;
    if (!nextLine(line) || line != kMagic) {
        lineNo = 1;
        return fail("not a replay recording (it must begin with \"" + std::string(kMagic) + "\")");
    }
    bool begun = false;
    while (!begun) {
        // A header that breaks off is an error, while frames that break off are not: without
        // "begin" there is nothing to replay.
        if (!nextLine(line)) return Error{file, "", "the recording was cut off before its first frame"};
        auto w = words(line);
        if (w.empty()) return fail("an empty line in the header");
        const std::string_view key = w[0];
        auto flag = [&](bool& out) {
            if (w.size() != 2 || (w[1] != "0" && w[1] != "1")) return false;
            out = w[1] == "1";
            return true;
        };
        if (key == "begin" && w.size() == 1) {
            begun = true;
        } else if (key == "seed") {
            if (w.size() != 2 || !fromInt(w[1], rec.seed)) return fail("seed takes a whole number");
        } else if (key == "screen") {
            if (w.size() != 3 || !fromInt(w[1], rec.screenWidthPx) || !fromInt(w[2], rec.screenHeightPx) ||
                rec.screenWidthPx < 16 || rec.screenHeightPx < 16 || rec.screenWidthPx > 16384 || rec.screenHeightPx > 16384)
                return fail("screen takes a width and a height in pixels (16 to 16384)");
        } else if (key == "windowed") {
            if (!flag(rec.windowed)) return fail("windowed takes 0 or 1");
        } else if (key == "autoplay") {
            if (!flag(rec.autoplay)) return fail("autoplay takes 0 or 1");
        } else if (key == "assets") {
            if (w.size() != 2 || !unescape(w[1], rec.assetsDir)) return fail("assets takes one folder");
        } else if (key == "store") {
            Preferences::Entry e;
            std::string value;
            // Always four words, since an empty key or an empty string value is written as \e.
            if (w.size() != 4 || !unescape(w[2], e.key)) return fail("store takes a type, a key and a value");
            if (w[1] == "int") {
                int32_t v;
                if (!fromInt(w[3], v)) return fail("store int: the value is not a whole number");
                e.value = v;
            } else if (w[1] == "float") {
                // A stored float may be anything a float holds, infinities and NaN too.
                double v;
                auto r = std::from_chars(w[3].data(), w[3].data() + w[3].size(), v, std::chars_format::hex);
                if (r.ec != std::errc() || r.ptr != w[3].data() + w[3].size())
                    return fail("store float: the value is not a number");
                // The value was widened from a float when written, so narrowing gives the same
                // float back.
                e.value = static_cast<float>(v);
            } else if (w[1] == "string") {
                if (!unescape(w[3], value)) return fail("store string: the value is badly escaped");
                e.value = value;
            } else {
                return fail("store: the type must be int, float or string");
            }
            rec.store.push_back(std::move(e));
        } else if (key == "script") {
            size_t bytes = 0;
            if (w.size() != 3 || !unescape(w[1], rec.scriptName) || !fromInt(w[2], bytes))
                return fail("script takes a name and a length in bytes");
            if (text.size() - pos < bytes + 1) return Error{file, "", "the recording was cut off before its first frame"};
            // The byte after the counted ones must be the newline that the writer adds, which
            // catches a script whose length no longer matches its header.
            if (text[pos + bytes] != '\n') return fail("the script is not as long as its header says");
            rec.script = std::string(text.substr(pos, bytes));
            // Keeps later error messages on the right line: a script "a\nb" fills two lines, one
            // counted here and one by the increment for its closing newline.
            for (char c : rec.script) lineNo += c == '\n';
            pos += bytes + 1;
            ++lineNo;
        } else {
            return fail("unknown header line \"" + std::string(key) + "\"");
        }
    }

    // Collects input lines until an "f" line completes the frame and moves it into the list.
    RecordedFrame frame;
    // This starting value never reaches a frame, because the first "f" line must give a length of
    // its own.
    double lastDt = 1.0 / 60.0;
    bool haveDt = false;
    while (nextLine(line)) {
        auto w = words(line);
        if (w.empty()) return fail("an empty line");
        const std::string_view key = w[0];
        // Only this line marks the recording as complete, and nothing after it is read.
        if (key == "end" && w.size() == 1) {
            rec.complete = true;
            break;
        }
        if (key == "f") {
            if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "s"))
                return fail("f takes a frame length and an optional s");
            // fromHex writes straight into lastDt, so a length that is given becomes the one later
            // "=" lines repeat: "f 1p-6" then "f =" gives two frames of 0.015625 seconds.
            if (w[1] == "=") {
                if (!haveDt) return fail("the first frame must give its length");
            } else if (!fromHex(w[1], lastDt) || lastDt < 0) {
                return fail("f: the frame length is not a number of seconds");
            }
            haveDt = true;
            frame.dtSec = lastDt;
            frame.sceneSwitch = w.size() == 3;
            rec.frames.push_back(std::move(frame));
            // A moved-from frame has unspecified contents; the reset makes sure the next one
            // starts with no inputs.
            frame = {};
            continue;
        }
        InputFeed e;
        // The index is tested first, so a missing word gives false instead of a read past the end.
        auto fingerAt = [&](size_t i) { return i < w.size() && fromInt(w[i], e.finger) && e.finger >= 0 && e.finger < 10; };
        if (key == "d" || key == "m" || key == "u") {
            e.kind = key == "d" ? InputFeed::Kind::Down : key == "m" ? InputFeed::Kind::Move : InputFeed::Kind::Up;
            double x, y;
            if (w.size() != 4 || !fingerAt(1) || !fromHex(w[2], x) || !fromHex(w[3], y))
                return fail(std::string(key) + " takes a finger (0 to 9) and a position");
            e.position = {static_cast<float>(x), static_cast<float>(y)};
        } else if (key == "c") {
            e.kind = InputFeed::Kind::Cancel;
            if (w.size() != 2 || !fingerAt(1)) return fail("c takes a finger (0 to 9)");
        } else if (key == "k") {
            e.kind = InputFeed::Kind::Key;
            if (w.size() != 2 || !unescape(w[1], e.key)) return fail("k takes one key name");
        } else {
            return fail("unknown line \"" + std::string(key) + "\"");
        }
        frame.feeds.push_back(std::move(e));
    }
    // Also reached when the text stops without "end". The whole frames are kept, and inputs not
    // yet closed by an "f" line are dropped.
    return rec;
}

Result<Recording> readRecording(const std::string& path) {
    // With an error code passed in, a missing path gives false here instead of throwing.
    std::error_code ec;
    // Not a FIFO or a folder: reading those would block or read nothing.
    if (!std::filesystem::is_regular_file(path, ec)) return Error{path, "", "the recording is not a readable file"};
    // Binary, so no newline is translated and the script's byte count still fits.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{path, "", "the recording cannot be read"};
    std::ostringstream buf;
    buf << in.rdbuf();
    // An empty file does not set bad() on in; it goes on to the parser, which reports that it is
    // not a recording.
    if (in.bad()) return Error{path, "", "the recording cannot be read"};
    return parseRecording(buf.str(), path);
}

}  // namespace tq
