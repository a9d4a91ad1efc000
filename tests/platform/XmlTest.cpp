/*
 * Pins down the XML reader and writer by parsing literal documents, building trees by hand and
 * comparing text, trees and error places exactly. Malformed documents go through parseXml, whose
 * result holds either a root element or an error with file, place and message. Accepted ones are
 * walked from that root to check namespaces, text and positions. Trees built with addChild and
 * addAttribute go through writeXml, whose bytes are compared literally or parsed again and matched
 * node by node. No state is shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/storage/Xml.h"

namespace tq {
namespace {

// One refused document and the error it must give. An empty place means the exact position is not
// pinned, and an empty message matches any message text.
struct MalformedCase {
    const char* what;
    // A std::string rather than a char pointer, because two cases hold NUL bytes and pass an
    // explicit length; a plain literal would be cut at the first NUL.
    std::string doc;
    const char* place;    // "line L, column C"
    const char* message;  // part of the message
};

// Builds depth elements inside one another, so nested(2) is "<e><e></e></e>". Each opening tag
// takes three columns, which puts tag number d at column 3 * (d - 1) + 1; the first tag past a
// limit of 256 is number 257, at column 769.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

TEST(XmlParse, RefusesMalformedShapesWithTheirPlace) {
    // Places follow a pattern. Raw bad bytes and faults in text are reported where they stand, but
    // a bad reference, a '<' or a duplicate in an attribute is reported at the start of its
    // element. CR LF and a lone CR each count as one line end. In "far too deep" the place is the
    // same as in "too deep", so reading must stop at the limit and not after the whole input.
    const MalformedCase cases[] = {
        {"several roots", "<a/>\n<b/>", "line 2, column 1", "more than one root element"},
        {"duplicate attribute", "<a>\n  <b x=\"1\" y=\"2\" x=\"3\"/></a>", "line 2, column 3",
         "duplicate attribute 'x'"},
        {"duplicate through two prefixes", "<a xmlns:p=\"urn:u\" xmlns:q=\"urn:u\" p:x=\"1\" q:x=\"2\"/>",
         "line 1, column 1", "duplicate attribute 'q:x'"},
        {"document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE   a [<!ENTITY e \"x\">]>\n<a>&e;</a>",
         "line 2, column 1", "document type declarations are not accepted"},
        {"unknown entity", "<a>\n  x &nbsp; y</a>", "line 2, column 5", "unknown entity '&nbsp;'"},
        {"unknown entity in attribute", "<a v=\"&copy;\"/>", "line 1, column 1", "unknown entity '&copy;'"},
        {"bare ampersand", "<a>AT&T</a>", "line 1, column 6", "'&' that does not start a reference"},
        {"surrogate reference", "<a>&#xD800;</a>", "line 1, column 4", "bad character reference '&#xD800;'"},
        {"reference past the last code point", "<a>&#x110000;</a>", "line 1, column 4",
         "bad character reference"},
        {"upper-case hex marker", "<a>&#X41;</a>", "line 1, column 4", "bad character reference"},
        {"'<' in an attribute", "<a x=\"<\"/>", "line 1, column 1", "'<' in an attribute value"},
        {"too deep", nested(kXmlMaxDepth + 1), "line 1, column 769", "nested deeper than 256"},
        {"far too deep", nested(100000), "line 1, column 769", "nested deeper than 256"},
        {"text after the root", "<a/>\r\n  x", "line 2, column 3", "text outside the root element"},
        {"CDATA before the root", "\n <![CDATA[x]]><a/>", "line 2, column 2",
         "text outside the root element"},
        {"empty document", "", "line 1, column 1", "no root element"},
        {"only a comment", "<!-- nothing -->\n", "line 2, column 1", "no root element"},
        {"declaration after white space", " <?xml version=\"1.0\"?><a/>", "line 1, column 2",
         "XML declaration not at the start"},
        {"declaration after the root", "<a/><?xml version=\"1.0\"?>", "line 1, column 5",
         "XML declaration not at the start"},
        {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "line 1, column 1",
         "encoding 'ISO-8859-1' is not supported"},
        {"UTF-16 byte order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), "line 1, column 1",
         "only UTF-8 documents are read"},
        {"bytes that are not UTF-8", "<a>\n caf\xE9</a>", "line 2, column 5", "bytes that are not UTF-8"},
        {"overlong UTF-8", "<a>\xC0\xBC</a>", "line 1, column 4", "bytes that are not UTF-8"},
        {"UTF-8 cut short at the end", "<a/>\xE2\x82", "line 1, column 5", "bytes that are not UTF-8"},
        {"undeclared prefix", "<a>\n<p:b/></a>", "line 2, column 1", "undeclared namespace prefix 'p'"},
        {"prefix bound to nothing", "<a xmlns:p=\"\"/>", "line 1, column 1", "bound to an empty name"},
        {"mismatched end tag", "<a>\n<b></c></a>", "line 2, column 6", "mismatch"},
        {"unclosed root", "<a><b/>", "", ""},
        {"CR LF line ends", "<a>\r\n\r\n &x;</a>", "line 3, column 2", "unknown entity '&x;'"},
        {"lone CR line ends", "<a>\r\r &x;</a>", "line 3, column 2", "unknown entity '&x;'"},
        {"entity name quoted on one line", "<a>&a\nb;</a>", "line 1, column 4", "unknown entity '&a\\nb;'"},
        {"raw control character in text", "<a>\n x\x01</a>", "line 2, column 3",
         "character U+0001 is not allowed"},
        {"raw escape in an attribute", "<a v=\"\x1b[2J\"/>", "line 1, column 7",
         "character U+001B is not allowed"},
        {"raw NUL", std::string("<a>\0</a>", 8), "line 1, column 4", "character U+0000 is not allowed"},
        {"raw U+FFFF", "<a>\xEF\xBF\xBF</a>", "line 1, column 4", "character U+FFFF is not allowed"},
        {"control character reference", "<a>&#x1;</a>", "line 1, column 4",
         "bad character reference '&#x1;'"},
        {"escape reference in an attribute", "<a v=\"&#27;\"/>", "line 1, column 1",
         "bad character reference"},
    };
    for (const MalformedCase& c : cases) {
        // Names the row in failure output, since all rows share the same assertion lines.
        SCOPED_TRACE(c.what);
        const auto r = parseXml(c.doc, "levels.xml");
        // An assertion and not an expectation, because the checks below read the error. A document
        // that is wrongly accepted therefore ends the loop, and later rows do not run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().file, "levels.xml");
        if (*c.place) EXPECT_EQ(r.error().place, c.place);
        else EXPECT_NE(r.error().place.find("line 1, column"), std::string::npos) << r.error().place;
        // Searching for a part of the message leaves the wording around it free to change.
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
        // The byte offset must be in the message as well as line and column.
        EXPECT_NE(r.error().message.find("(byte "), std::string::npos) << r.error().message;
        // Document text quoted in an error must not break the line. The row with "&a\nb;" has a
        // real line feed in the entity name, and it has to come out as a backslash and an n.
        EXPECT_EQ(r.error().describe().find('\n'), std::string::npos) << r.error().describe();
    }
}

// The partner of the "too deep" row: exactly kXmlMaxDepth levels are accepted and one more is
// refused, so a change of the comparison by one breaks one of the two tests.
TEST(XmlParse, AcceptsTheDeepestAllowedNesting) {
    const auto r = parseXml(nested(kXmlMaxDepth), "deep.xml");
    ASSERT_TRUE(r.ok()) << r.error().describe();
    const XmlElement* e = &r.value();
    // The root counts as the first level, so the loop adds one for each step down the single chain
    // of children.
    int depth = 1;
    while (!e->children.empty()) {
        e = &e->children.front();
        ++depth;
    }
    EXPECT_EQ(depth, kXmlMaxDepth);
}

TEST(XmlParse, ResolvesNamespacesInScope) {
    // The prefix p is bound twice and the default namespace is switched off for one child, so the
    // siblings that follow show whether a binding ends with the element that made it.
    const std::string doc =
        "<root xmlns=\"urn:default\" xmlns:p=\"urn:p\" plain=\"1\" p:tagged=\"2\">\n"
        "  <p:child xmlns:p=\"urn:inner\" p:x=\"3\"/>\n"
        "  <child xmlns=\"\"/>\n"
        "  <p:child/>\n"
        "  <child xml:lang=\"en\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>\n"
        "</root>";
    const auto r = parseXml(doc, "ns.xml");
    ASSERT_TRUE(r.ok()) << r.error().describe();
    const XmlElement& root = r.value();
    EXPECT_EQ(root.namespaceUri, "urn:default");
    EXPECT_EQ(root.localName(), "root");
    ASSERT_NE(root.findAttribute("plain"), nullptr);
    EXPECT_EQ(root.findAttribute("plain")->namespaceUri, "");  // the default namespace is not for attributes
    ASSERT_NE(root.findAttribute("urn:p", "tagged"), nullptr);
    EXPECT_EQ(root.findAttribute("urn:p", "tagged")->value, "2");
    // Namespace declarations stay in the attribute list and can be found by their written name.
    ASSERT_NE(root.findAttribute("xmlns:p"), nullptr);
    EXPECT_EQ(root.findAttribute("xmlns:p")->namespaceUri, kXmlnsNamespace);
    EXPECT_EQ(root.findAttribute("xmlns")->namespaceUri, kXmlnsNamespace);

    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[0].namespaceUri, "urn:inner");  // redeclared prefix
    EXPECT_EQ(root.children[0].localName(), "child");
    // The prefix is used in the tag name before its new declaration appears in the same tag, so
    // declarations have to be collected before names are resolved.
    EXPECT_NE(root.children[0].findAttribute("urn:inner", "x"), nullptr);
    EXPECT_EQ(root.children[0].findAttribute("urn:p", "x"), nullptr);
    EXPECT_EQ(root.children[1].namespaceUri, "");      // default undeclared
    EXPECT_EQ(root.children[2].namespaceUri, "urn:p");  // outer binding back in scope
    // The xmlns="" on the second child held for that child alone.
    EXPECT_EQ(root.children[3].namespaceUri, "urn:default");
    const XmlAttribute* nil = root.children[3].findAttribute(kXmlSchemaInstanceNamespace, "nil");
    ASSERT_NE(nil, nullptr);
    EXPECT_EQ(nil->value, "true");
    // The xml prefix is found under its fixed namespace although the document never declares it.
    EXPECT_NE(root.children[3].findAttribute("http://www.w3.org/XML/1998/namespace", "lang"), nullptr);
}

TEST(XmlParse, ReadsTextAndPlaces) {
    // Starts with a byte order mark and mixes LF with CR LF, so text, line numbers and byte
    // offsets are all tested against input where they could drift apart.
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- header -->\n"
        "<a>\n"
        "  <t>x &lt;&amp;&gt; &quot;&apos; &#233;&#x20AC;</t>\n"
        "  <c>one<![CDATA[<two>&]]><!-- gone --><?pi data?>three</c>\n"
        "  <w> </w>\n"
        "  <v k=\"a&#xA;b\tc\r\nd\"/>\n"
        "  <e></e>\n"
        "  <n>line1\r\nline2</n>\n"
        "</a>\n";
    const auto r = parseXml(doc, "text.xml");
    ASSERT_TRUE(r.ok()) << r.error().describe();
    const XmlElement& a = r.value();
    EXPECT_EQ(a.text, "");  // white space between elements is not kept
    EXPECT_EQ(a.place.describe(), "line 3, column 1");
    EXPECT_EQ(a.place.offset, 3u + 39u + 16u);
    ASSERT_EQ(a.children.size(), 6u);
    EXPECT_EQ(a.children[0].text, "x <&> \"' \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(a.children[0].place.describe(), "line 4, column 3");
    // CDATA joins the text around it unescaped, and the comment and processing instruction leave
    // no gap.
    EXPECT_EQ(a.children[1].text, "one<two>&three");
    // White space is the whole content of a leaf here, so it is kept, unlike the indentation
    // inside the root.
    EXPECT_EQ(a.children[2].text, " ");
    // Raw white space in an attribute becomes a space; a reference keeps the character.
    EXPECT_EQ(a.children[3].findAttribute("k")->value, "a\nb c d");
    EXPECT_EQ(a.children[4].text, "");
    EXPECT_TRUE(a.children[4].children.empty());
    // CR LF in text is read as a single line feed.
    EXPECT_EQ(a.children[5].text, "line1\nline2");
    EXPECT_EQ(a.children[5].place.describe(), "line 10, column 3");  // <v> spans two lines
}

TEST(XmlWrite, WritesTheExactLayout) {
    XmlElement root;
    root.name = "Root";
    root.addAttribute("xmlns:xsd", std::string(kXmlSchemaNamespace));
    // Tab, line feed and CR must be written as references in an attribute, because the reader
    // turns the raw characters into spaces.
    root.addAttribute("note", "a \"q\" & <b>\t\n\r");
    // Neither this reference nor inner is used after its parent gets another child, so the test
    // does not depend on where addChild keeps earlier siblings. Keep that order when adding nodes.
    XmlElement& list = root.addChild("List");
    list.addChild("Item", "1 < 2 && 3 > 2 \"quoted\" 'single'");
    list.addChild("Empty");
    list.addChild("Space", " ");
    // The line feed stays raw, but the CR needs a reference: read back raw, "\r\n" would shrink to
    // "\n".
    list.addChild("Lines", "a\nb\r\nc");
    XmlElement& inner = list.addChild("Inner");
    inner.addChild("Deep").addAttribute("k", "v");
    root.addChild("Tail", "t");

    // Two spaces of indent per level, a space before "/>" and no line feed after the root. Quotes
    // are escaped in attributes but stay plain in text.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Root xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" note=\"a &quot;q&quot; &amp; &lt;b&gt;&#x9;&#xA;&#xD;\">\n"
        "  <List>\n"
        "    <Item>1 &lt; 2 &amp;&amp; 3 &gt; 2 \"quoted\" 'single'</Item>\n"
        "    <Empty />\n"
        "    <Space> </Space>\n"
        "    <Lines>a\nb&#xD;\nc</Lines>\n"
        "    <Inner>\n"
        "      <Deep k=\"v\" />\n"
        "    </Inner>\n"
        "  </List>\n"
        "  <Tail>t</Tail>\n"
        "</Root>";
    EXPECT_EQ(writeXml(root), expected);

    XmlElement lone;
    lone.name = "Lone";
    EXPECT_EQ(writeXml(lone), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Lone />");
}

// Names, attributes, text and children, ignoring places and namespaces.
void expectSameTree(const XmlElement& a, const XmlElement& b) {
    // Traces stack up through the recursion, so a failure deep down lists the names from the root
    // to the element that differs.
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.text, b.text);
    // The sizes must match before the loop indexes both lists. A failed assertion leaves only this
    // call, and the caller goes on with the next sibling. Order counts for attributes and children
    // alike.
    ASSERT_EQ(a.attributes.size(), b.attributes.size());
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        EXPECT_EQ(a.attributes[i].name, b.attributes[i].name);
        EXPECT_EQ(a.attributes[i].value, b.attributes[i].value);
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) expectSameTree(a.children[i], b.children[i]);
}

TEST(XmlWrite, ReadsBackWhatItWrote) {
    XmlElement root;
    root.name = "x:Doc";
    root.addAttribute("xmlns:x", "urn:x");
    root.addAttribute("attr", " lead\ttab\nlf\r\ncrlf\rcr \"q\" 'a' &<> ");
    root.addChild("Plain", "text with \"quotes\", 'apostrophes' & <markup>");
    root.addChild("Lines", "one\ntwo\r\nthree\rfour");
    root.addChild("Spaces", "   ");
    root.addChild("Unicode", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB2");
    root.addChild("Empty");
    root.addChild("x:Prefixed").addChild("Child", "c");
    XmlElement* e = &root.addChild("Nest");
    // Gives six levels of Nest, each holding just the next, to run the indentation deeper than the
    // other children do.
    for (int i = 0; i < 5; ++i) e = &e->addChild("Nest");
    {
        // Text beside child elements: nothing the writer adds may join it.
        XmlElement& mixed = root.addChild("Mixed", "\n  words  ");
        mixed.addChild("A", "a");
        mixed.addChild("B").addChild("C");
    }
    // White space between elements is normally dropped on reading, so the writer has to put this
    // text in a form that survives.
    root.addChild("WhiteBesideChildren", " \t\n").addChild("D");

    const std::string written = writeXml(root);
    const auto back = parseXml(written, "written.xml");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    expectSameTree(root, back.value());
    EXPECT_EQ(back.value().namespaceUri, "urn:x");
    // Writing what was read gives the same bytes.
    EXPECT_EQ(writeXml(back.value()), written);
}

// A hostile file with a huge number of attributes: the duplicate check must stay linear.
// 200,000 attributes once took over a minute; a plain build reads them in well under a second.
TEST(XmlParse, ManyAttributesAreCheckedForDuplicatesInLinearTime) {
    std::string doc = "<a";
    for (int i = 0; i < 200000; ++i) doc += " a" + std::to_string(i) + "=\"\"";
    // Made before doc is closed. The repeated name is the last of all, so the check has to
    // remember every earlier one to find it.
    const std::string dup = doc + " a199999=\"x\"/>";
    doc += "/>";
    const auto good = parseXml(doc, "many.xml");
    ASSERT_TRUE(good.ok()) << good.error().describe();
    EXPECT_EQ(good.value().attributes.size(), 200000u);
    const auto bad = parseXml(dup, "many.xml");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("duplicate attribute 'a199999'"), std::string::npos);
    // Both prefixes mean urn:u, so p:a99999 and q:a99999 clash only once the prefixes are
    // resolved. This drives the namespace form of the check at a large size too.
    std::string prefixed = "<a xmlns:p=\"urn:u\" xmlns:q=\"urn:u\"";
    for (int i = 0; i < 100000; ++i) prefixed += " p:a" + std::to_string(i) + "=\"\"";
    prefixed += " q:a99999=\"\"/>";
    const auto twoPrefixes = parseXml(prefixed, "many.xml");
    ASSERT_FALSE(twoPrefixes.ok());
    EXPECT_NE(twoPrefixes.error().message.find("duplicate attribute 'q:a99999'"), std::string::npos);
}

TEST(XmlWrite, ControlCharactersInABuiltTreeAreNeverWrittenRaw) {
    XmlElement root;
    root.name = "Doc";
    root.addAttribute("v", std::string("a\x01b\x1b", 4));
    root.addChild("T", std::string("x\0y", 3));
    const std::string written = writeXml(root);
    // Read as unsigned char, so bytes of multi-byte UTF-8 sequences count as 128 or more and not
    // as negative numbers. The line feed is let through because the layout uses it.
    for (unsigned char c : written) EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw byte " << int(c);
    const auto back = parseXml(written, "written.xml");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    // The NUL comes back as U+FFFD, the bytes EF BF BD. A reference to it would not do, since the
    // reader refuses references to control characters.
    EXPECT_EQ(back.value().children[0].text, "x\xEF\xBF\xBDy");
}

TEST(XmlMessage, QuotesDocumentTextOnOneShortLine) {
    // Line feed, CR and tab get a readable escape, and other control characters such as U+0001
    // become a question mark.
    EXPECT_EQ(quoteForMessage("a\nb\r\tc\x01"), "'a\\nb\\r\\tc?'");
    const std::string longText(50, 'x');
    EXPECT_EQ(quoteForMessage(longText), "'" + std::string(40, 'x') + "...'");
    // A cut never splits a UTF-8 sequence.
    const std::string accents = std::string(39, 'x') + "\xC3\xA9" + "tail";
    // The accented letter fills bytes 40 and 41, so a cut at 40 would halve it; the cut moves back
    // to 39.
    EXPECT_EQ(quoteForMessage(accents), "'" + std::string(39, 'x') + "...'");
}

}  // namespace
}  // namespace tq
