// SPDX-License-Identifier: MIT
// The direct walk over a parsed document: what it accepts, how it moves from
// node to node, the two ways of reading a text, fixed-name comparison, and
// markup that matches the DOM wrapper's.
#include "xml/xml_walk.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_parser.h"

namespace {

// The table holds no expected outcomes: XMLParser's own answer for each string is the expectation,
// so the tree must agree with it on empty input, bare text, mismatched or unclosed tags, two top
// elements and trailing text alike.
TEST(XmlWalkLoad, AcceptsAndRefusesWhatTheParserDoes) {
    const struct {
        const char16_t* text;
    } cases[] = {{u""}, {u"Success"}, {u"<a><b></a>"}, {u"<a>"}, {u"<a/>"}, {u"<a/><b/>"}, {u"<a>x</a>trailing"},
                 {u"<?xml version=\"1.0\"?><a/>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        // A fresh tree for each case keeps a root loaded by an earlier string from satisfying the
        // root check below.
        XMLTree tree;
        XMLParser parser;
        const bool parsed = parser.initWithXMLString(c.text);
        EXPECT_EQ(tree.load(c.text), parsed);
        // The root must convert to false after a refused load, so callers can test it instead of
        // keeping the result of load.
        EXPECT_EQ(static_cast<bool>(tree.root()), parsed);
    }
}

TEST(XmlWalkNodes, PartsGiveNameValueAndNeighbours) {
    XMLTree tree;
    ASSERT_TRUE(tree.load(u"<list><font>Quill</font><font/>tail<!--c--></list>"));
    const XMLWalkNode root = tree.root();
    const XMLWalkParts list = root.parts();
    EXPECT_EQ(list.kind, XMLWalkNode::Kind::Element);
    EXPECT_STREQ(list.name, "list");
    // The climb through parents ends at the top element, which yields a false node.
    EXPECT_FALSE(root.parentElement());

    const XMLWalkParts first = list.firstChild.parts();
    EXPECT_STREQ(first.name, "font");
    EXPECT_STREQ(first.value, "Quill");  // an element's own first text
    // Going down to a child and back up must give a node that compares equal to the starting one.
    EXPECT_EQ(list.firstChild.parentElement(), root);

    const XMLWalkParts second = first.nextSibling.parts();
    EXPECT_STREQ(second.name, "font");
    EXPECT_FALSE(second.firstChild);
    const XMLWalkParts tail = second.nextSibling.parts();
    EXPECT_EQ(tail.kind, XMLWalkNode::Kind::Text);
    EXPECT_STREQ(tail.value, "tail");
    // EXPECT_STREQ tells a null pointer from an empty string, so a text node's name has to be a
    // real empty string.
    EXPECT_STREQ(tail.name, "");
    EXPECT_FALSE(tail.nextSibling);  // comments are not kept
}

// Both readings join text, CDATA and the text of nested elements in document order. They differ
// only on characters XML forbids: U+0001, U+0002, U+FFFE and U+FFFF survive in Direct, and each
// becomes one U+FFFD in Reparsed. Inside CDATA, &#01; is five literal characters, so both readings
// keep it.
TEST(XmlWalkText, DirectAndReparsedReadings) {
    const struct {
        const char16_t* xml;
        const char* direct;
        const char* reparsed;
    } cases[] = {
        {u"<a>plain</a>", "plain", "plain"},
        // What XML cannot carry comes back as U+FFFD, so a text of it is not empty.
        {u"<a>x&#1;y</a>", "x\x01y", "x\xEF\xBF\xBDy"},
        {u"<a>&#1;</a>", "\x01", "\xEF\xBF\xBD"},
        {u"<a>\uFFFE <![CDATA[\x02\uFFFF&#01;]]>\uFFFD\uFF21</a>", "\xEF\xBF\xBE \x02\xEF\xBF\xBF&#01;\xEF\xBF\xBD\xEF\xBC\xA1",
         "\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD&#01;\xEF\xBF\xBD\xEF\xBC\xA1"},
        {u"<a>one<![CDATA[two]]><b>three</b></a>", "onetwothree", "onetwothree"},
        {u"<a>&lt;&amp;&gt;</a>", "<&>", "<&>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.xml));
        XMLTree tree;
        ASSERT_TRUE(tree.load(c.xml));
        const XMLWalkNode a = tree.root();
        const XMLWalkParts parts = a.parts();
        std::string storage, scratch;
        // The result is copied into a std::string at once, because the next call is handed the
        // same two buffers.
        EXPECT_EQ(std::string(a.text(parts, TextReading::Direct, storage, scratch)), c.direct);
        EXPECT_EQ(std::string(a.text(parts, TextReading::Reparsed, storage, scratch)), c.reparsed);
        // hasText must agree with text for the same reading; a first byte other than the
        // terminator means the expected text is not empty.
        EXPECT_EQ(a.hasText(TextReading::Direct), *c.direct != '\0');
        EXPECT_EQ(a.hasText(TextReading::Reparsed), *c.reparsed != '\0');
    }
}

TEST(XmlWalkNames, FixedNamesMatchWholeNamesOnly) {
    XMLTree tree;
    ASSERT_TRUE(tree.load(u"<root><font/><fonts/><fon/><properties/><propertiesX/></root>"));
    std::string seen;
    for (XMLWalkNode n = tree.root().parts().firstChild; n; n = n.nextSibling()) {
        const XMLWalkParts p = n.parts();
        seen += elementNameIs<"font">(p.name) ? "F" : "-";
        seen += elementNameIs<"properties">(p.name) ? "P" : "-";
    }
    // Each child adds two characters, font test first: font gives F-, fonts and fon give -- each,
    // properties gives -P and propertiesX gives --. A prefix match in either direction would
    // change the string.
    EXPECT_EQ(seen, "F------P--");
}

TEST(XmlWalkMarkup, IsTheParsersMarkupOfTheSameNode) {
    // The sample mixes an attribute, an escaped ampersand, an empty element and a CRLF, places
    // where two serializers could easily differ.
    const Text xml = u"<r><f id=\"1\">a &amp; b<x/>\r\n</f></r>";
    XMLTree tree;
    ASSERT_TRUE(tree.load(xml));
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLString(xml));
    Text expected;
    ASSERT_TRUE(parser.getXMLStringOfNode(parser.getNodeForXQuery(u"/r/f"), expected));
    EXPECT_EQ(tree.markup(tree.root().parts().firstChild), expected);
    // The root's markup must be the child's markup wrapped in its own tags, with no declaration,
    // indentation or line break added.
    EXPECT_EQ(tree.markup(tree.root()), u"<r>" + expected + u"</r>");
}

}  // namespace
