// SPDX-License-Identifier: MIT
// The text writer against the wrapper: the same elements, texts and
// attributes give the same bytes, for hostile texts as for plain ones.
#include "xml/xml_text_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_container.h"
#include "xml/xml_parser.h"

namespace {

// Both tests draw on these texts, so a case added here runs through the wrapper comparison and, in
// both positions, through the pieces test.
std::vector<Text> hostileTexts() {
    // The two texts with U+0000 pass an explicit length, since the constructor that takes only a
    // pointer would stop at the first zero unit and lose the tail.
    std::vector<Text> texts = {
        u"",
        u"plain",
        u"<a href=\"x\">&amp; 'q' > </a>",
        u"]]> <![CDATA[ x ]]>",
        u"caf\u00e9 \u4e2d\U0001F600",
        u"tab\tline\ncarriage\rend",
        Text(u"nul\0cut", 7),
        Text(u"\0first", 6),
        {u'a', char16_t(0xD800), u'b'},              // lone high surrogate
        {u'a', char16_t(0xDC00)},                    // lone low surrogate at the end
        {char16_t(0xDC00), char16_t(0xD800), u'z'},  // reversed pair
        {u'x', char16_t(0xD83D)},                    // high surrogate at the end
        u"\uFFFE\uFFFF\uE000",
    };
    Text controls;
    // Starts at 1 because U+0000 has its own entries above; "after" then shows whether writing
    // goes on past the controls.
    for (char16_t c = 1; c < 0x20; ++c) controls.push_back(c);
    controls += u"after";
    texts.push_back(controls);
    return texts;
}

TEST(XMLTextWriter, WritesTheWrappersBytes) {
    FakeContainer container;
    for (const Text& value : hostileTexts()) {
        SCOPED_TRACE(u8(value));
        XMLParser xml;
        ASSERT_TRUE(xml.initWithXMLString(u"<data></data>"));
        XMLNodeHandle root;
        ASSERT_TRUE(xml.getRootNode(root));
        XMLNodeHandle row;
        ASSERT_TRUE(xml.addChildToNode(u"row", {}, root, row));
        ASSERT_TRUE(xml.addAttributeToNode(row, u"name", value));
        ASSERT_TRUE(xml.addAttributeToNode(row, u"other", u"1"));
        ASSERT_TRUE(xml.addChildToNode(u"text", value, row));
        ASSERT_TRUE(xml.addChildToNode(u"empty", {}, row));
        XMLNodeHandle nested;
        ASSERT_TRUE(xml.addChildToNode(u"nested", {}, row, nested));
        // Joining the value to itself puts its edge units mid-text: a trailing lone surrogate now
        // meets "&", and a U+0000 has more text behind it.
        ASSERT_TRUE(xml.addChildToNode(u"inner", value + u"&" + value, nested));
        ASSERT_TRUE(xml.addChildToNode(u"emptyParent", {}, root));
        Text expected;
        ASSERT_TRUE(xml.getXMLString(expected));

        XMLTextWriter writer;
        writer.open(u"data");
        writer.open(u"row");
        writer.attribute(u"name", value);
        writer.attribute(u"other", u"1");
        writer.element(u"text", value);
        writer.element(u"empty", {});
        writer.open(u"nested");
        writer.element(u"inner", value + u"&" + value);
        writer.close(u"nested");
        writer.close(u"row");
        writer.open(u"emptyParent");
        writer.close(u"emptyParent");
        writer.close(u"data");
        // The UTF-8 comparison comes first for a readable failure message; the next one compares
        // the UTF-16 units themselves, so nothing lost in conversion goes unnoticed.
        EXPECT_EQ(u8(writer.text()), u8(expected));
        EXPECT_EQ(writer.text(), expected);
    }
}

// A text written in pieces reads as the same text written whole: a U+0000
// in one piece ends the rest, and the escaped pieces are taken as they are.
TEST(XMLTextWriter, TextInPiecesIsTheWholeText) {
    const TextView fixedMarkup = u"&lt;span class=\"a\"&gt;";
    for (const Text& first : hostileTexts()) {
        // Runs all ordered pairs, 14 by 14.
        for (const Text& second : hostileTexts()) {
            SCOPED_TRACE(u8(first) + " | " + u8(second));
            XMLTextWriter whole;
            whole.element(u"e", u"<span class=\"a\">" + first + second + u"</span>");
            XMLTextWriter pieces;
            pieces.open(u"e");
            pieces.escapedPiece(fixedMarkup);
            pieces.textPiece(first);
            pieces.textPiece(second);
            // If an earlier piece held U+0000, this markup has to vanish too: with "nul\0cut" the
            // whole text ends after "nul", leaving just the closing tag.
            pieces.escapedPiece(u"&lt;/span&gt;");
            pieces.close(u"e");
            // A pair split across pieces is exempt: 0xD83D then 0xDC00 is U+1F400 when joined but
            // two lone surrogates when written apart. The empty checks must come first, as back()
            // and front() are undefined on an empty text.
            const bool splitsPair = !first.empty() && !second.empty() && first.back() >= 0xD800 &&
                                    first.back() <= 0xDBFF && second.front() >= 0xDC00 && second.front() <= 0xDFFF;
            if (!splitsPair) {
                EXPECT_EQ(pieces.text(), whole.text());
            }
        }
    }
    // Empty pieces must not count as content, or the element would lose its self-closing form.
    XMLTextWriter empty;
    empty.open(u"e");
    empty.textPiece({});
    empty.escapedPiece({});
    empty.close(u"e");
    EXPECT_EQ(empty.text(), u"<e/>");
}

}  // namespace
