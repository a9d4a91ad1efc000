#pragma once
// A small XML facility: parse a document into a plain element tree and write a tree back
// as indented text. Game code reads and writes its XML files through this header only.
//
// The parser is strict about the document's shape (one root, no text outside it, no
// duplicate attributes, only the five predefined entities and character references, no
// document type declaration, UTF-8 only) and resolves namespaces, so that a reader can
// compare element names by namespace and local name. Comments and processing
// instructions are dropped. Pure functions: safe on any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace tq {

inline constexpr std::string_view kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Where something starts in the source text. All zero for trees built in code.
struct XmlPlace {
    int line = 0;        // 1-based; CR LF, LF and a lone CR each end a line
    int column = 0;      // 1-based, counted in bytes
    size_t offset = 0;   // 0-based byte offset from the start of the bytes given to parseXml

    // "line 7, column 5", or "" for a built tree.
    std::string describe() const;
};

struct XmlAttribute {
    std::string name;          // qualified name as written ("xmlns:xsi", "xsi:nil", "id")
    std::string value;         // entities and character references resolved
    std::string namespaceUri;  // set by parseXml ("" for an unprefixed attribute); writeXml ignores it
};

struct XmlElement {
    std::string name;          // qualified name as written ("LevelData", "x:Item")
    std::string namespaceUri;  // set by parseXml from the declarations in scope; writeXml ignores it
    std::vector<XmlAttribute> attributes;  // in document order
    // Character data directly inside this element (text and CDATA sections, joined in
    // order). Whitespace between child elements is not kept; whitespace that is an
    // element's only content is (so " " survives a write and a read).
    std::string text;
    std::vector<XmlElement> children;  // child elements in document order
    XmlPlace place;                    // of the start tag's '<'

    // The part of name after the prefix.
    std::string_view localName() const;
    // First attribute with this qualified name, or nullptr.
    const XmlAttribute* findAttribute(std::string_view qualifiedName) const;
    // First attribute with this namespace and local name (after parseXml), or nullptr.
    const XmlAttribute* findAttribute(std::string_view nsUri, std::string_view local) const;

    // Building helpers for writers: add a child and return it (the reference is valid
    // until the next child is added).
    XmlElement& addChild(std::string childName, std::string childText = {});
    void addAttribute(std::string attrName, std::string attrValue);
};

// Elements nested deeper than this are refused (keeps a hostile file from exhausting the stack).
inline constexpr int kXmlMaxDepth = 256;

// Parses bytes (UTF-8, optional byte order mark, LF or CR LF) into the root element.
// Errors carry sourceName as the file and "line L, column C" as the place; the message
// ends with the byte offset of the fault.
Result<XmlElement> parseXml(std::string_view bytes, const std::string& sourceName);

// Text taken from a document, in single quotes for a one-line error message: line ends and
// tabs shown as \n \r \t, other control characters as '?', cut after 40 bytes with "...".
std::string quoteForMessage(std::string_view text);

// Writes `<?xml version="1.0" encoding="utf-8"?>`, then the tree with two-space indents
// and LF line ends, no newline after the root's end tag. An element with neither children
// nor text is written `<Name />`; attributes in order; `&`, `<`, `>` escaped in text,
// and `"` too in attribute values. A CR in text and TAB/LF/CR in attribute values are
// written as character references so that reading gives them back. An element with both
// text and children writes its text right after the start tag and its children with no
// white space between them (white-space-only text as references), so that reading gives
// the same text back. Control characters other than TAB, LF and CR, which XML cannot hold,
// are written as U+FFFD.
std::string writeXml(const XmlElement& root);

}  // namespace tq
