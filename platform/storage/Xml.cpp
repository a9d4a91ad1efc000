#include "platform/storage/Xml.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>
#include <unordered_set>
#include <utility>

namespace tq {

std::string XmlPlace::describe() const {
    if (line == 0) return {};
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string_view XmlElement::localName() const {
    std::string_view n = name;
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const XmlAttribute* XmlElement::findAttribute(std::string_view qualifiedName) const {
    for (const XmlAttribute& a : attributes)
        if (a.name == qualifiedName) return &a;
    return nullptr;
}

const XmlAttribute* XmlElement::findAttribute(std::string_view nsUri, std::string_view local) const {
    for (const XmlAttribute& a : attributes) {
        const size_t colon = a.name.find(':');
        const std::string_view l =
            colon == std::string::npos ? std::string_view(a.name) : std::string_view(a.name).substr(colon + 1);
        if (a.namespaceUri == nsUri && l == local) return &a;
    }
    return nullptr;
}

XmlElement& XmlElement::addChild(std::string childName, std::string childText) {
    XmlElement& c = children.emplace_back();
    c.name = std::move(childName);
    c.text = std::move(childText);
    return c;
}

void XmlElement::addAttribute(std::string attrName, std::string attrValue) {
    attributes.push_back({std::move(attrName), std::move(attrValue), {}});
}

std::string quoteForMessage(std::string_view s) {
    constexpr size_t kMaxShown = 40;
    std::string out = "'";
    size_t shown = std::min(s.size(), kMaxShown);
    while (shown < s.size() && shown > 0 && (static_cast<unsigned char>(s[shown]) & 0xC0) == 0x80) --shown;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) out += '?';
        else out += static_cast<char>(c);
    }
    if (shown < s.size()) out += "...";
    return out + "'";
}

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Maps byte offsets of the source to lines and columns.
class LineTable {
public:
    explicit LineTable(std::string_view src) {
        starts_.push_back(0);
        for (size_t i = 0; i < src.size(); ++i) {
            if (src[i] == '\n') {
                starts_.push_back(i + 1);
            } else if (src[i] == '\r') {
                if (i + 1 < src.size() && src[i + 1] == '\n') ++i;
                starts_.push_back(i + 1);
            }
        }
    }

    XmlPlace at(size_t offset) const {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
        const size_t line = static_cast<size_t>(it - starts_.begin());  // >= 1
        return {static_cast<int>(line), static_cast<int>(offset - starts_[line - 1] + 1), offset};
    }

    // Place of index `index` inside character data that starts at `start` and has had its
    // line ends turned into LF (so it has the same lines and columns as the source).
    XmlPlace inText(size_t start, std::string_view normalised, size_t index) const {
        const std::string_view before = normalised.substr(0, index);
        const size_t lastLf = before.rfind('\n');
        if (lastLf == std::string_view::npos) return at(start + index);
        const XmlPlace first = at(start);
        const size_t line = static_cast<size_t>(first.line) +
                            static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
        if (line > starts_.size()) return at(start + index);  // cannot happen; stay in range
        const size_t offset = starts_[line - 1] + (index - lastLf - 1);
        return {static_cast<int>(line), static_cast<int>(offset - starts_[line - 1] + 1), offset};
    }

private:
    std::vector<size_t> starts_;
};

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included), or nothing.
std::optional<size_t> firstInvalidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: sequence length and the range its second byte must fall in.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
        } else {
            return i;
        }
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        i += len;
    }
    return std::nullopt;
}

// XML 1.0 allows TAB, LF and CR of the C0 controls, and neither U+FFFE nor U+FFFF; other
// readers refuse a document that holds them raw or as references.
bool isXmlChar(uint32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Offset of the first character XML does not allow, in bytes already checked as UTF-8.
std::optional<size_t> firstNonXmlChar(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && !isXmlChar(c)) return i;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF))
            return i;
    }
    return std::nullopt;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Resolves the predefined entities and character references of raw character data.
// pugixml leaves unknown references as they stand and takes a bare '&'; both are faults
// in XML, so escapes are resolved here. Returns the index of the fault on failure.
struct Unescaped {
    std::string text;
    std::optional<size_t> faultIndex;
    std::string fault;
};

Unescaped unescape(std::string_view raw, bool isAttribute) {
    Unescaped r;
    r.text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '<' && isAttribute) {
            r.faultIndex = i;
            r.fault = "'<' in an attribute value";
            return r;
        }
        if (c != '&') {
            r.text += c;
            continue;
        }
        const size_t semi = raw.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            r.faultIndex = i;
            r.fault = "'&' that does not start a reference";
            return r;
        }
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt") r.text += '<';
        else if (ref == "gt") r.text += '>';
        else if (ref == "amp") r.text += '&';
        else if (ref == "quot") r.text += '"';
        else if (ref == "apos") r.text += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool good = !digits.empty();
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                else { good = false; break; }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                if (cp > 0x10FFFF) { good = false; break; }
            }
            if (!good || !isXmlChar(cp) || (cp >= 0xD800 && cp <= 0xDFFF)) {
                r.faultIndex = i;
                r.fault = "bad character reference " + quoteForMessage("&" + std::string(ref) + ";");
                return r;
            }
            appendUtf8(r.text, cp);
        } else {
            r.faultIndex = i;
            r.fault = "unknown entity " + quoteForMessage("&" + std::string(ref) + ";");
            return r;
        }
        i = semi;
    }
    return r;
}

// Namespace declarations in scope while walking down the tree.
struct NsScope {
    std::vector<std::pair<std::string, std::string>> bindings;  // prefix ("" = default) -> URI

    const std::string* lookup(std::string_view prefix) const {
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
            if (it->first == prefix) return &it->second;
        return nullptr;
    }
};

class Converter {
public:
    Converter(std::string_view src, const std::string& sourceName) : lines_(src), sourceName_(sourceName) {
        scope_.bindings.push_back({"xml", std::string(kXmlNamespace)});
        scope_.bindings.push_back({"xmlns", std::string(kXmlnsNamespace)});
    }

    Error errorAt(const XmlPlace& place, const std::string& message) const {
        return Error{sourceName_, place.describe(), message + " (byte " + std::to_string(place.offset) + ")"};
    }
    XmlPlace placeAt(size_t offset) const { return lines_.at(offset); }
    XmlPlace placeInText(size_t start, std::string_view normalised, size_t index) const {
        return lines_.inText(start, normalised, index);
    }

    std::optional<Error> convert(const pugi::xml_node& node, XmlElement& out, int depth) {
        // offset_debug() is the offset of the name; the tag starts one byte before it.
        const size_t nameOffset = static_cast<size_t>(node.offset_debug());
        out.place = lines_.at(nameOffset > 0 ? nameOffset - 1 : 0);
        if (depth > kXmlMaxDepth)
            return errorAt(out.place, "elements nested deeper than " + std::to_string(kXmlMaxDepth));
        out.name = node.name();

        const size_t scopeMark = scope_.bindings.size();
        // Hashed, so an element with a huge number of attributes costs linear time.
        std::unordered_set<std::string_view> seenNames;
        for (const pugi::xml_attribute& a : node.attributes()) {
            Unescaped v = unescape(a.value(), true);
            if (v.faultIndex) return errorAt(out.place, v.fault + " in attribute '" + a.name() + "'");
            if (!seenNames.insert(a.name()).second)
                return errorAt(out.place, std::string("duplicate attribute '") + a.name() + "'");
            const std::string_view an = a.name();
            if (an == "xmlns") {
                scope_.bindings.push_back({"", v.text});
            } else if (an.substr(0, 6) == "xmlns:") {
                if (v.text.empty())
                    return errorAt(out.place, std::string("namespace prefix '") + std::string(an.substr(6)) +
                                                  "' bound to an empty name");
                scope_.bindings.push_back({std::string(an.substr(6)), v.text});
            }
            out.attributes.push_back({a.name(), std::move(v.text), {}});
        }

        auto resolved = resolve(out.name, true, out.place);
        if (!resolved.ok()) return resolved.error();
        out.namespaceUri = std::move(resolved.value());
        std::unordered_set<std::string> seenExpanded;
        for (size_t i = 0; i < out.attributes.size(); ++i) {
            XmlAttribute& a = out.attributes[i];
            auto ns = resolve(a.name, false, out.place);
            if (!ns.ok()) return ns.error();
            a.namespaceUri = std::move(ns.value());
            // Two prefixes for one namespace still make the same attribute. A NUL cannot be in
            // a name or a namespace, so it keeps the two parts of the key apart.
            if (a.name.find(':') != std::string::npos) {
                const std::string_view local = std::string_view(a.name).substr(a.name.find(':') + 1);
                std::string key = a.namespaceUri;
                key += '\0';
                key += local;
                if (!seenExpanded.insert(std::move(key)).second)
                    return errorAt(out.place, "duplicate attribute '" + a.name + "'");
            }
        }

        for (const pugi::xml_node& c : node.children()) {
            switch (c.type()) {
                case pugi::node_element: {
                    XmlElement& child = out.children.emplace_back();
                    if (auto err = convert(c, child, depth + 1)) return err;
                    break;
                }
                case pugi::node_pcdata: {
                    Unescaped v = unescape(c.value(), false);
                    if (v.faultIndex)
                        return errorAt(lines_.inText(static_cast<size_t>(c.offset_debug()), c.value(), *v.faultIndex),
                                       v.fault);
                    out.text += v.text;
                    break;
                }
                case pugi::node_cdata:
                    out.text += c.value();
                    break;
                case pugi::node_declaration:
                    return errorAt(lines_.at(static_cast<size_t>(c.offset_debug()) - 2), "XML declaration inside an element");
                default:
                    break;  // comments and processing instructions carry no data
            }
        }
        scope_.bindings.resize(scopeMark);
        return std::nullopt;
    }

private:
    Result<std::string> resolve(const std::string& qname, bool isElement, const XmlPlace& place) const {
        const size_t colon = qname.find(':');
        if (colon == std::string::npos) {
            if (!isElement) return std::string(qname == "xmlns" ? kXmlnsNamespace : "");
            const std::string* def = scope_.lookup("");
            return def ? *def : std::string();
        }
        if (colon == 0 || colon + 1 == qname.size() || qname.find(':', colon + 1) != std::string::npos)
            return errorAt(place, "bad qualified name '" + qname + "'");
        const std::string prefix = qname.substr(0, colon);
        const std::string* uri = scope_.lookup(prefix);
        if (!uri) return errorAt(place, "undeclared namespace prefix '" + prefix + "'");
        return *uri;
    }

    LineTable lines_;
    const std::string& sourceName_;
    NsScope scope_;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

Result<XmlElement> parseXml(std::string_view bytes, const std::string& sourceName) {
    Converter conv(bytes, sourceName);
    if (startsWith(bytes, "\xFE\xFF") || startsWith(bytes, "\xFF\xFE") ||
        startsWith(bytes, std::string_view("\0\0\xFE\xFF", 4)))
        return conv.errorAt(conv.placeAt(0), "only UTF-8 documents are read");
    const size_t bomSize = startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    // pugixml passes any bytes through; text that is not UTF-8 would reach every reader.
    if (const auto bad = firstInvalidUtf8(bytes)) return conv.errorAt(conv.placeAt(*bad), "bytes that are not UTF-8");
    if (const auto bad = firstNonXmlChar(bytes)) {
        const auto c = static_cast<unsigned char>(bytes[*bad]);
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", c < 0x20 ? c : 0xFFFE + (bytes[*bad + 2] & 1));
        return conv.errorAt(conv.placeAt(*bad), std::string("character ") + code + " is not allowed in XML");
    }

    // parse_fragment keeps text outside the root and several roots visible, so that they
    // can be refused below; escapes are resolved by unescape() for the same reason.
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_declaration |
                             pugi::parse_doctype | pugi::parse_ws_pcdata_single | pugi::parse_fragment;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!parsed) {
        std::string what = parsed.description();
        if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        return conv.errorAt(conv.placeAt(std::min(static_cast<size_t>(parsed.offset), bytes.size())), what);
    }

    pugi::xml_node root;
    bool first = true;
    for (const pugi::xml_node& n : doc.children()) {
        const size_t off = static_cast<size_t>(n.offset_debug());
        switch (n.type()) {
            case pugi::node_declaration: {
                // The name follows "<?"; the declaration must be the very first thing.
                if (!first || off != bomSize + 2)
                    return conv.errorAt(conv.placeAt(off >= 2 ? off - 2 : 0), "XML declaration not at the start");
                const pugi::xml_attribute enc = n.attribute("encoding");
                if (enc && !equalsNoCase(enc.value(), "utf-8") && !equalsNoCase(enc.value(), "us-ascii"))
                    return conv.errorAt(conv.placeAt(off - 2),
                                        "encoding " + quoteForMessage(enc.value()) + " is not supported");
                break;
            }
            case pugi::node_doctype: {
                // The offset is that of the declaration's body; point at its "<!".
                const size_t start = bytes.rfind("<!", off);
                return conv.errorAt(conv.placeAt(start == std::string_view::npos ? 0 : start),
                                    "document type declarations are not accepted");
            }
            case pugi::node_element:
                if (root) return conv.errorAt(conv.placeAt(off - 1), "more than one root element");
                root = n;
                break;
            case pugi::node_cdata:
                // The offset is that of the section's body; point at its "<![CDATA[".
                return conv.errorAt(conv.placeAt(off >= 9 ? off - 9 : 0), "text outside the root element");
            case pugi::node_pcdata: {
                const std::string_view text = n.value();
                const size_t firstMark = text.find_first_not_of(" \t\n\r");
                if (firstMark != std::string_view::npos)
                    return conv.errorAt(conv.placeInText(off, text, firstMark), "text outside the root element");
                break;
            }
            default:
                break;
        }
        first = false;
    }
    if (!root) return conv.errorAt(conv.placeAt(bytes.size()), "no root element");

    XmlElement out;
    if (auto err = conv.convert(root, out, 1)) return *err;
    return out;
}

namespace {

void appendEscaped(std::string& out, std::string_view s, bool isAttribute) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (isAttribute) out += "&quot;";
                else out += c;
                break;
            // A reader turns raw CR LF into LF, and raw whitespace in an attribute into a
            // space; references keep these characters.
            case '\r': out += "&#xD;"; break;
            case '\n':
                if (isAttribute) out += "&#xA;";
                else out += c;
                break;
            case '\t':
                if (isAttribute) out += "&#x9;";
                else out += c;
                break;
            default:
                // No reader takes other control characters, raw or as references: a
                // replacement character keeps the document readable.
                if (static_cast<unsigned char>(c) < 0x20)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
        }
    }
}

bool allWhitespace(std::string_view s) { return s.find_first_not_of(" \t\n\r") == std::string_view::npos; }

// indented: the element starts its own line. Inside an element that has text as well as
// children, nothing may be added between them: a reader would take it as more text.
void writeElement(std::string& out, const XmlElement& e, int depth, bool indented) {
    assert(!e.name.empty() && "an XML element needs a name");
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (indented) out += indent;
    out += '<';
    out += e.name;
    for (const XmlAttribute& a : e.attributes) {
        out += ' ';
        out += a.name;
        out += "=\"";
        appendEscaped(out, a.value, true);
        out += '"';
    }
    if (e.children.empty() && e.text.empty()) {
        out += " />";
        return;
    }
    out += '>';
    const bool mixed = !e.text.empty() && !e.children.empty();
    if (mixed && allWhitespace(e.text)) {
        // Raw, white space beside child elements is dropped by a reader; references are kept.
        for (char c : e.text)
            out += c == ' ' ? "&#x20;" : c == '\t' ? "&#x9;" : c == '\n' ? "&#xA;" : "&#xD;";
    } else {
        appendEscaped(out, e.text, false);
    }
    if (!e.children.empty()) {
        for (const XmlElement& c : e.children) {
            if (!mixed) out += '\n';
            writeElement(out, c, depth + 1, !mixed);
        }
        if (!mixed) {
            out += '\n';
            out += indent;
        }
    }
    out += "</";
    out += e.name;
    out += '>';
}

}  // namespace

std::string writeXml(const XmlElement& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    writeElement(out, root, 0, true);
    return out;
}

}  // namespace tq
