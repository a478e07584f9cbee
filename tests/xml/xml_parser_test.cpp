// SPDX-License-Identifier: MIT
// Tests of XMLParser: loading and refusing texts, queries with 0-based
// positions, maps, building, removal, serialisation, failure lines, and
// escapeXMLText.
#include "xml/xml_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "support/fake_container.h"

namespace {

// Checks XMLParser through its public calls, looking at results, at what happens to output
// arguments and at the lines it logs. SetUp() routes the log into the test's own FakeContainer, so
// silence is checked with expectNoLines() and a failure with expectOnlyLine(). Lines pile up
// during a test, so one that provokes several failures clears the host in between. The aliases
// further down give each group of tests its own suite name on this same fixture; the escaping test
// needs no fixture.
class XmlParserTest : public ::testing::Test {
protected:
    void SetUp() override { host.installLogging(); }

    // Calling rfind with position 0 tests the start of the line and searches no further. It serves
    // for lines whose ending, after "system error:", a test does not pin down.
    [[nodiscard]] std::vector<LoggedLine> linesStartingWith(const Text& prefix) const {
        std::vector<LoggedLine> out;
        for (const LoggedLine& l : host.lines())
            if (l.text.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    // A wrong number of lines ends this helper before lines[0] is read, but the calling test
    // carries on. The component fields are the same for every parser line, so callers pass just
    // text and level.
    void expectOnlyLine(const Text& text, int32_t level) const {
        const auto lines = host.lines();
        ASSERT_EQ(lines.size(), 1u) << "expected only: " << u8(text);
        EXPECT_EQ(lines[0].text, text);
        EXPECT_EQ(lines[0].level, level);
        EXPECT_EQ(lines[0].component, u"FRAMUtils");
        EXPECT_EQ(lines[0].subComponent, u"XMLParser");
        EXPECT_EQ(lines[0].reserved, u"");
        EXPECT_EQ(lines[0].operation, u"");
    }

    // Adds one failure per line instead of comparing a count, so that the report shows the text of
    // each unexpected line.
    void expectNoLines() const {
        for (const LoggedLine& l : host.lines()) ADD_FAILURE() << "unexpected line: " << u8(l.text);
    }

    // Loads xml into p, failing the test when it does not parse.
    static void load(XMLParser& p, const Text& xml) { ASSERT_TRUE(p.initWithXMLString(xml)) << u8(xml); }

    // Uses EXPECT because the ASSERT macros work only in functions that return void; after a
    // failure the caller goes on with whatever the text then holds.
    [[nodiscard]] static Text stringOf(XMLParser& p) {
        Text xml;
        EXPECT_TRUE(p.getXMLString(xml));
        return xml;
    }

    FakeContainer host;
};

// ---------------------------------------------------------------- loading

using XmlParserInit = XmlParserTest;

TEST_F(XmlParserInit, RefusedTextsLeaveTheEarlierDocumentAndLogNothing) {
    // The last two entries are correct XML pieces, a comment and a declaration, but lack a
    // document element and so are no document.
    const Text refused[] = {
        u"",
        u"   ",
        u"Success",
        u"<a><b></a>",
        u"<a>",
        u"<a x='1></a>",
        u"<!-- only a comment -->",
        u"<?xml version=\"1.0\"?>",
    };
    for (const Text& text : refused) {
        SCOPED_TRACE(u8(text));
        XMLParser p;
        load(p, u"<root><v>1</v></root>");
        EXPECT_FALSE(p.initWithXMLString(text));
        Text value;
        EXPECT_TRUE(p.stringValueForXQuery(u"//root/v", value));
        EXPECT_EQ(value, u"1");
        // Refused before any document: still not initialised.
        XMLParser fresh;
        EXPECT_FALSE(fresh.initWithXMLString(text));
        // This query answers false on an uninitialised object without logging. Most other
        // operations would log a line here and break the expectNoLines() at the end.
        EXPECT_FALSE(fresh.nodeExistsXQuery(u"//v"));
    }
    expectNoLines();
}

TEST_F(XmlParserInit, ASuccessfulInitReplacesTheDocument) {
    XMLParser p;
    load(p, u"<a><x>1</x></a>");
    load(p, u"<b><y>2</y></b>");
    EXPECT_FALSE(p.nodeExistsXQuery(u"//x"));
    EXPECT_TRUE(p.nodeExistsXQuery(u"//b/y"));
}

TEST_F(XmlParserInit, DeclarationIsKeptWhenGivenAndNeverAdded) {
    // In the last case the tab inside c is dropped like the indentation, which leaves c without
    // children and makes it an empty element in the output.
    struct Case {
        Text input;
        Text expected;
    } cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a><b>1</b></a>",
         u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a><b>1</b></a>"},
        {u"<a><b>1</b></a>", u"<a><b>1</b></a>"},
        // Indentation does not become text nodes, and none is written.
        {u"<a>\n  <b>1</b>\n  <c>\t</c>\n</a>\n", u"<a><b>1</b><c/></a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.input));
        XMLParser p;
        load(p, c.input);
        EXPECT_EQ(stringOf(p), c.expected);
    }
}

TEST_F(XmlParserInit, DtdEntitiesAreNeverExpanded) {
    const Text internal = u"<!DOCTYPE r [<!ENTITY x \"EXPANDED\">]><r><v>&x;</v></r>";
    const Text external = u"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r><v>&x;</v></r>";
    // Each level names the one below ten times, so l9 written out in full would be ten to the
    // ninth power copies of "lol", three billion characters.
    Text bomb = u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        bomb += u"<!ENTITY l" + intToText(i) + u" \"";
        for (int k = 0; k < 10; ++k) bomb += u"&l" + intToText(i - 1) + u";";
        bomb += u"\">";
    }
    bomb += u"]><r><v>&l9;</v></r>";

    for (const Text* doc : {&internal, &external, static_cast<const Text*>(&bomb)}) {
        SCOPED_TRACE(u8(*doc));
        XMLParser p;
        if (!p.initWithXMLString(*doc)) continue;  // refusing is as safe as not expanding
        Text value;
        ASSERT_TRUE(p.stringValueForXQuery(u"//r/v", value));
        EXPECT_EQ(value.find(u"EXPANDED"), Text::npos);
        // Expanding l1 alone would already give "lollol", so this catches even a partial
        // expansion. The unexpanded references are three or four characters long, well under the
        // limit of 16.
        EXPECT_EQ(value.find(u"lollol"), Text::npos);
        EXPECT_LT(value.size(), 16u);
        // The output may still carry the declarations with their entity texts, so it is judged by
        // its length instead of being searched.
        EXPECT_LT(stringOf(p).size(), doc->size() + 16);
    }
}

TEST_F(XmlParserInit, InvalidUtf16DoesNotCrash) {
    // A high surrogate followed by x and a low one with nothing before it: both are unpaired, and
    // each turns into one U+FFFD while the x between them stays.
    const Text lone{u'<', u'a', u'>', char16_t(0xD800), u'x', char16_t(0xDC00), u'<', u'/', u'a', u'>'};
    XMLParser p;
    load(p, lone);
    Text value;
    ASSERT_TRUE(p.stringValueForXQuery(u"//a", value));
    EXPECT_EQ(value, (Text{char16_t(0xFFFD), u'x', char16_t(0xFFFD)}));
    // A lone surrogate inside markup: whatever the answer, no crash and a
    // serialisable document if it was accepted.
    const Text inName{u'<', char16_t(0xDBFF), u'/', u'>'};
    XMLParser q;
    if (q.initWithXMLString(inName)) {
        EXPECT_FALSE(stringOf(q).empty());
    }
    // Non-BMP characters survive the round trip.
    XMLParser r;
    // This character takes two UTF-16 units, a proper surrogate pair, and must not be treated like
    // the lone halves above.
    load(r, u"<a>\U0001F600</a>");
    EXPECT_EQ(stringOf(r), u"<a>\U0001F600</a>");
}

TEST_F(XmlParserInit, PathLoadsAFileAndLogsWhenItCannot) {
    // The process id in the name keeps test processes that run side by side from writing the same
    // file.
    const std::string file = ::testing::TempDir() + "xml_parser_test_config-" + std::to_string(::getpid()) + ".xml";
    {
        // The inner block closes the stream, and so flushes the file, before the parser opens it.
        std::ofstream out(file, std::ios::binary);
        // The bytes C3 A9 are the UTF-8 form of U+00E9, so the value checked below shows that the
        // file was decoded to UTF-16 and not copied byte by byte.
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Q7Config>\r\n  <v>caf\xc3\xa9</v>\r\n</Q7Config>\r\n";
    }
    XMLParser p;
    ASSERT_TRUE(p.initWithXMLPath(fromUtf8(file)));
    Text value;
    EXPECT_TRUE(p.stringValueForXQuery(u"//Q7Config/v", value));
    EXPECT_EQ(value, u"caf\u00e9");
    expectNoLines();

    const Text missing = fromUtf8(::testing::TempDir() + "no_such_dir/none.xml");
    EXPECT_FALSE(p.initWithXMLPath(missing));
    // System error 2 is ENOENT: the folder in the path does not exist.
    expectOnlyLine(u"Failed to load xml " + missing + u". system error:2", 40);
    EXPECT_TRUE(p.nodeExistsXQuery(u"//Q7Config/v"));  // the earlier document stays

    host.clear();
    {
        std::ofstream out(file, std::ios::binary);
        out << "not xml";
    }
    EXPECT_FALSE(p.initWithXMLPath(fromUtf8(file)));
    // Compares the start of the line only; which number follows for a readable file with unusable
    // content is left open.
    ASSERT_EQ(linesStartingWith(u"Failed to load xml " + fromUtf8(file) + u". system error:").size(), 1u);
    std::remove(file.c_str());

    // A folder (a container may answer with one) is no document either.
    host.clear();
    const Text folder = fromUtf8(::testing::TempDir());
    EXPECT_FALSE(p.initWithXMLPath(folder));
    expectOnlyLine(u"Failed to load xml " + folder + u". system error:" + intToText(EISDIR), 40);
    EXPECT_TRUE(p.nodeExistsXQuery(u"//Q7Config/v"));
}

// An object that never loaded a document answers every operation with its
// failure result and the line of that operation.
TEST_F(XmlParserInit, FreshObjectFailsEveryOperationWithItsLine) {
    XMLParser other;
    load(other, u"<a><b>1</b></a>");
    // A valid handle from another document goes into the calls below, so that each failure comes
    // from the missing document and not from a null node.
    XMLNodeHandle foreign;
    ASSERT_TRUE(other.getRootNode(foreign));
    ASSERT_TRUE(foreign);

    // Each function returns true when the call failed and treated its output as expected. The
    // outputs are preset to tell two habits apart: texts keep "kept", while counts go from 5 to 0.
    struct Case {
        const char* name;
        std::function<bool(XMLParser&)> failed;
        Text line;  // empty: nothing logged
        int32_t level;
    } cases[] = {
        {"nodeExistsXQuery", [](XMLParser& p) { return !p.nodeExistsXQuery(u"//a"); }, u"", 0},
        {"stringValueForXQuery",
         [](XMLParser& p) {
             Text v = u"kept";
             return !p.stringValueForXQuery(u"//a", v) && v == u"kept";
         },
         u"stringValueForXQuery ... XMLParser not Initialized ...", 20},
        {"getNodeForXQuery", [](XMLParser& p) { return p.getNodeForXQuery(u"//a").isNull(); },
         u"getNodeForXQuery ... XMLParser not Initialized ...", 20},
        {"getNodeListForXQuery",
         [](XMLParser& p) {
             int32_t n = 5;
             return !p.getNodeListForXQuery(u"//a", &n) && n == 0;
         },
         u"getNodeListForXQuery ... XMLParser not Initialized ...", 20},
        {"getNodeAtIndexFromNodeList",
         [](XMLParser& p) {
             // An empty list and not a null one, because a null list has a log line of its own and
             // this case expects silence.
             auto list = std::make_shared<const XMLNodeList>();
             return p.getNodeAtIndexFromNodeList(list, 0).isNull();
         },
         u"", 0},
        {"getChildNodeListOfNode",
         [&](XMLParser& p) {
             int32_t n = 5;
             return !p.getChildNodeListOfNode(foreign, &n) && n == 0;
         },
         u"", 0},
        {"getAttrsMapOfNode", [&](XMLParser& p) { return p.getAttrsMapOfNode(foreign).empty(); },
         u"getAttrsMapOfNode ... XMLParser not Initialized ...", 20},
        {"getMapFromNode", [&](XMLParser& p) { return p.getMapFromNode(foreign).empty(); },
         u"getMapFromNode ... XMLParser not Initialized ...", 20},
        {"getMapOfNode", [&](XMLParser& p) { return p.getMapOfNode(foreign).empty(); },
         u"getMapOfNode ... XMLParser not Initialized ...", 20},
        {"getRootNode",
         [&](XMLParser& p) {
             // Preset to a real handle, to show that a failed call leaves it alone. On a loaded
             // document that has lost its root, the same call succeeds and sets the handle to
             // null.
             XMLNodeHandle root = foreign;
             return !p.getRootNode(root) && root == foreign;
         },
         u"getRootNode ... XMLParser not Initialized ...", 20},
        {"addChildToNode", [&](XMLParser& p) { return !p.addChildToNode(u"c", u"1", foreign); },
         u"addChildToNode ... XMLParser not Initialized ...", 20},
        {"addChildToNode with child",
         [&](XMLParser& p) {
             XMLNodeHandle child;
             return !p.addChildToNode(u"c", u"1", foreign, child) && child.isNull();
         },
         u"addChildToNode ... XMLParser not Initialized ...", 20},
        {"addAttributeToNode", [&](XMLParser& p) { return !p.addAttributeToNode(foreign, u"k", u"v"); },
         u"xmldoc not initialized", 50},
        {"deleteNode", [&](XMLParser& p) { return !p.deleteNode(foreign); },
         u"deleteNode ... XMLParser not Initialized ...", 20},
        {"getXMLStringOfNode",
         [&](XMLParser& p) {
             Text xml = u"kept";
             return !p.getXMLStringOfNode(foreign, xml) && xml == u"kept";
         },
         u"getXMLStringOfNode ... XMLParser not Initialized ...", 20},
        {"getNodeXMLString",
         [&](XMLParser& p) {
             Text xml = u"kept";
             return !p.getNodeXMLString(foreign, xml) && xml == u"kept";
         },
         u"getNodeXMLString ... XMLParser not Initialized ...", 20},
        {"getXMLString",
         [](XMLParser& p) {
             Text xml = u"kept";
             return !p.getXMLString(xml) && xml == u"kept";
         },
         u"getXMLString ... XMLParser not Initialized ...", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the lines of earlier cases would still be there and expectOnlyLine() would
        // fail from the second logging case on.
        host.clear();
        XMLParser fresh;
        EXPECT_TRUE(c.failed(fresh));
        if (c.line.empty()) {
            expectNoLines();
        } else {
            expectOnlyLine(c.line, c.level);
        }
    }
    // The foreign document was not touched.
    EXPECT_EQ(stringOf(other), u"<a><b>1</b></a>");
}

// ---------------------------------------------------------------- queries

using XmlParserQuery = XmlParserTest;

TEST_F(XmlParserQuery, StringValueTakesTheFirstNodeAndItsWholeText) {
    XMLParser p;
    load(p, u"<r><a id=\"i1\">one</a><g><a>two</a></g><m>x<b>y</b><![CDATA[<z>]]></m><e/></r>");
    // The text of m joins its own x, the y of its child and the CDATA content. The query m/text()
    // selects the text nodes themselves and takes just the first, x. The empty element is found
    // and yields an empty text, which is not a failure.
    struct Case {
        Text query;
        Text expected;
    } cases[] = {
        {u"//a", u"one"},
        {u"//g/a", u"two"},
        {u"//a/@id", u"i1"},
        {u"//m", u"xy<z>"},
        {u"//m/text()", u"x"},
        {u"//e", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.query));
        // The preset value shows that the empty result for e was really written; after the loop
        // the same preset shows that a query without a match writes nothing.
        Text value = u"before";
        EXPECT_TRUE(p.stringValueForXQuery(c.query, value));
        EXPECT_EQ(value, c.expected);
    }
    Text value = u"before";
    EXPECT_FALSE(p.stringValueForXQuery(u"//missing", value));
    EXPECT_EQ(value, u"before");
    EXPECT_FALSE(p.nodeExistsXQuery(u"//missing"));
    EXPECT_TRUE(p.nodeExistsXQuery(u"//a/@id"));
    expectNoLines();
}

TEST_F(XmlParserQuery, PositionsCountFromZero) {
    XMLParser p;
    load(p, u"<Q7Config><redirections><hostRedirections>"
            u"<link><from>a</from><to>A</to></link>"
            u"<link><from>b</from><to>B</to></link>"
            u"</hostRedirections></redirections></Q7Config>");
    // XPath itself counts positions from 1, but here [0] is the first link and [1] the second, so
    // [2] already lies past the end of the two.
    const Text base = u"//Q7Config/redirections/hostRedirections/link";
    Text value;
    ASSERT_TRUE(p.stringValueForXQuery(base + u"[0]/from", value));
    EXPECT_EQ(value, u"a");
    ASSERT_TRUE(p.stringValueForXQuery(base + u"[1]/to", value));
    EXPECT_EQ(value, u"B");
    EXPECT_FALSE(p.stringValueForXQuery(base + u"[2]/from", value));

    // Carries across digits: index 9 and 10 of eleven items; the digits inside
    // a literal stay as they are.
    Text doc = u"<r>";
    for (int i = 0; i <= 10; ++i) doc += u"<i n=\"[" + intToText(i) + u"]\">" + intToText(i) + u"</i>";
    XMLParser q;
    load(q, doc + u"</r>");
    // Index 9 is position 10 in XPath's own counting, one digit longer, so the loop crosses the
    // point where the number changes its length.
    for (int i = 0; i <= 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(q.stringValueForXQuery(u"//r/i[" + intToText(i) + u"]", value));
        EXPECT_EQ(value, intToText(i));
    }
    // Eleven items end at index 10, so 11 is the first to miss. The twenty-digit number does not
    // fit into 64 bits and must simply match nothing, without wrapping round to a valid index.
    EXPECT_FALSE(q.nodeExistsXQuery(u"//r/i[11]"));
    EXPECT_FALSE(q.nodeExistsXQuery(u"//r/i[99999999999999999999]"));
    // The bracketed number stands inside a quoted literal. Shifted like a position it would read
    // [1], and the query would find the item with the text "1" instead of "0".
    ASSERT_TRUE(q.stringValueForXQuery(u"//r/i[@n='[0]']", value));
    EXPECT_EQ(value, u"0");
}

TEST_F(XmlParserQuery, QueryThatDoesNotCompileIsLoggedOnceAndFails) {
    XMLParser p;
    load(p, u"<a><b>1</b></a>");
    // The first query is broken, the second empty, and the third is correct XPath that yields a
    // number where the parser needs nodes.
    const Text bad[] = {u"//a[[", u"", u"count(//a)"};
    // All four operations below log under the name nodeExistsXQuery, whichever of them was called,
    // so one prefix fits every line.
    const Text line = u"Caught exception in ... nodeExistsXQuery. com error:80004005  system error:";
    for (const Text& query : bad) {
        SCOPED_TRACE(u8(query));
        host.clear();
        EXPECT_FALSE(p.nodeExistsXQuery(query));
        Text value = u"kept";
        EXPECT_FALSE(p.stringValueForXQuery(query, value));
        EXPECT_EQ(value, u"kept");
        EXPECT_TRUE(p.getNodeForXQuery(query).isNull());
        int32_t count = 3;
        EXPECT_FALSE(p.getNodeListForXQuery(query, &count));
        EXPECT_EQ(count, 0);
        // One line per operation: the selection's line, at level 40.
        const auto lines = host.lines();
        ASSERT_EQ(lines.size(), 4u);
        for (const LoggedLine& l : lines) {
            EXPECT_EQ(l.text.rfind(line, 0), 0u) << u8(l.text);
            EXPECT_EQ(l.level, 40);
        }
    }
    // The document still answers.
    EXPECT_TRUE(p.nodeExistsXQuery(u"//a/b"));
}

TEST_F(XmlParserQuery, NodeForQueryIsNullUnlessTheFirstNodeIsAnElement) {
    XMLParser p;
    load(p, u"<r><a id=\"1\">t</a><a>u</a></r>");
    const XMLNodeHandle a = p.getNodeForXQuery(u"//a");
    ASSERT_TRUE(a);
    EXPECT_EQ(p.getMapOfNode(a), (TextMap{{u"a", u"t"}}));
    // The attribute and the text node do match their queries, but a handle stands for an element,
    // so the answer is the same null as for no match, and no line is logged.
    EXPECT_TRUE(p.getNodeForXQuery(u"//a/@id").isNull());
    EXPECT_TRUE(p.getNodeForXQuery(u"//a/text()").isNull());
    EXPECT_TRUE(p.getNodeForXQuery(u"//none").isNull());
    expectNoLines();
}

TEST_F(XmlParserQuery, NodeListAndIndexing) {
    XMLParser p;
    load(p, u"<r><a k=\"x\">1</a><b/><a>2</a><a>3</a></r>");

    int32_t count = 7;
    // No match gives a null list, not an empty one, and sets the count to 0, which the preset 7
    // makes visible.
    EXPECT_FALSE(p.getNodeListForXQuery(u"//missing", &count));
    EXPECT_EQ(count, 0);

    const XMLNodeListHandle list = p.getNodeListForXQuery(u"//r/a", &count);
    ASSERT_TRUE(list);
    ASSERT_EQ(count, 3);
    // The b element lies between the matches in the document but takes up no index, because the
    // list holds just the selected nodes.
    const Text expected[] = {u"1", u"2", u"3"};
    for (int32_t i = 0; i < count; ++i) {
        const XMLNodeHandle node = p.getNodeAtIndexFromNodeList(list, i);
        ASSERT_TRUE(node);
        EXPECT_EQ(p.getMapOfNode(node), (TextMap{{u"a", expected[i]}}));
    }
    // An index equal to the count is one past the end. It and a negative index give a null handle
    // quietly, whereas a null list, at the end of this test, is logged.
    EXPECT_TRUE(p.getNodeAtIndexFromNodeList(list, count).isNull());
    EXPECT_TRUE(p.getNodeAtIndexFromNodeList(list, -1).isNull());

    // Without a count argument the list still comes back.
    const XMLNodeListHandle uncounted = p.getNodeListForXQuery(u"//r/a");
    ASSERT_TRUE(uncounted);
    EXPECT_EQ(uncounted->size(), 3u);

    // A list of attributes holds no elements.
    const XMLNodeListHandle attributes = p.getNodeListForXQuery(u"//@k", &count);
    ASSERT_TRUE(attributes);
    // The count covers the selected nodes of any kind, so a caller that loops up to it must still
    // check each handle for null.
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(p.getNodeAtIndexFromNodeList(attributes, 0).isNull());
    expectNoLines();

    EXPECT_TRUE(p.getNodeAtIndexFromNodeList(nullptr, 0).isNull());
    expectOnlyLine(u"getNodeAtIndexFromNodeList ... NodeList is null.", 20);
}

TEST_F(XmlParserQuery, UnionIsInDocumentOrder) {
    XMLParser p;
    // The names alternate, so a list grouped by the operands of the union, the a first, would join
    // to "213" instead of "123".
    load(p, u"<r><b>1</b><a>2</a><b>3</b></r>");
    int32_t count = 0;
    const XMLNodeListHandle list = p.getNodeListForXQuery(u"//a | //b", &count);
    ASSERT_TRUE(list);
    ASSERT_EQ(count, 3);
    Text joined;
    for (int32_t i = 0; i < count; ++i) joined += p.getMapOfNode(p.getNodeAtIndexFromNodeList(list, i)).begin()->second;
    EXPECT_EQ(joined, u"123");
}

// ---------------------------------------------------------------- maps and children

using XmlParserMaps = XmlParserTest;

TEST_F(XmlParserMaps, MapFromNodeKeepsTheFirstNonEmptyChildPerName) {
    XMLParser p;
    load(p, u"<r>\n  <b>1</b>\n  <c></c>\n  <b>2</b>\n  <d><x>in</x>ner</d>\n</r>");
    const XMLNodeHandle r = p.getNodeForXQuery(u"//r");
    // The empty c has no entry, the second b is ignored because the first has text, and d is
    // flattened to "inner", the text of its whole subtree.
    EXPECT_EQ(p.getMapFromNode(r), (TextMap{{u"b", u"1"}, {u"d", u"inner"}}));

    XMLParser q;
    // The empty e does not claim the name, so the later one with text supplies the value. Text and
    // CDATA directly under the node appear under the DOM names for such nodes.
    load(q, u"<r><e></e><b>2</b><e>late</e>text<![CDATA[cd]]></r>");
    EXPECT_EQ(q.getMapFromNode(q.getNodeForXQuery(u"//r")),
              (TextMap{{u"b", u"2"}, {u"e", u"late"}, {u"#text", u"text"}, {u"#cdata-section", u"cd"}}));
    expectNoLines();

    EXPECT_TRUE(q.getMapFromNode(XMLNodeHandle()).empty());
    expectOnlyLine(u"getMapFromNode ... Node is null.", 20);
}

TEST_F(XmlParserMaps, NamesLongerThan259CharactersAreSkipped) {
    // The two names lie on either side of the limit. The long one costs its own entry and no more:
    // its sibling still appears in the map, and the document with both names loads normally.
    const Text ok(259, u'n');
    const Text tooLong(260, u'm');
    XMLParser p;
    load(p, u"<r><" + ok + u">1</" + ok + u"><" + tooLong + u">2</" + tooLong + u"></r>");
    EXPECT_EQ(p.getMapFromNode(p.getNodeForXQuery(u"//r")), (TextMap{{ok, u"1"}}));
    EXPECT_EQ(p.getMapOfNode(p.getNodeForXQuery(u"//r/" + ok)), (TextMap{{ok, u"1"}}));
    EXPECT_TRUE(p.getMapOfNode(p.getNodeForXQuery(u"//r/" + tooLong)).empty());
}

TEST_F(XmlParserMaps, MapOfNode) {
    XMLParser p;
    load(p, u"<r><e/><t>x<i>y</i></t></r>");
    // An element without text gives an empty map and not a pair with an empty value, so code that
    // takes the first pair must check for empty before it does.
    EXPECT_TRUE(p.getMapOfNode(p.getNodeForXQuery(u"//e")).empty());
    EXPECT_EQ(p.getMapOfNode(p.getNodeForXQuery(u"//t")), (TextMap{{u"t", u"xy"}}));
    expectNoLines();
    EXPECT_TRUE(p.getMapOfNode(XMLNodeHandle()).empty());
    expectOnlyLine(u"getMapOfNode ... Node is null.", 20);
}

TEST_F(XmlParserMaps, AttributesMap) {
    XMLParser p;
    load(p, u"<r><e b=\"2\" a=\"&lt;1&gt;\" c=\"\"/><n/></r>");
    // Attributes keep their empty values, unlike children in getMapFromNode(): c is present with
    // an empty text. Escaped characters arrive decoded.
    EXPECT_EQ(p.getAttrsMapOfNode(p.getNodeForXQuery(u"//e")),
              (TextMap{{u"a", u"<1>"}, {u"b", u"2"}, {u"c", u""}}));
    EXPECT_TRUE(p.getAttrsMapOfNode(p.getNodeForXQuery(u"//n")).empty());
    // A null node gives an empty map without a log line here, whereas getMapFromNode() and
    // getMapOfNode() each log one.
    EXPECT_TRUE(p.getAttrsMapOfNode(XMLNodeHandle()).empty());
    expectNoLines();
}

TEST_F(XmlParserMaps, ChildNodeList) {
    XMLParser p;
    load(p, u"<r>\n  <font><a>1</a><b>2</b>tail</font>\n  <empty/>\n</r>");
    int32_t count = 9;
    const XMLNodeListHandle children = p.getChildNodeListOfNode(p.getNodeForXQuery(u"//font"), &count);
    ASSERT_TRUE(children);
    // The trailing text counts as a child, which makes three. It takes index 2, where the list can
    // offer no element handle.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(p.getMapOfNode(p.getNodeAtIndexFromNodeList(children, 1)), (TextMap{{u"b", u"2"}}));
    EXPECT_TRUE(p.getNodeAtIndexFromNodeList(children, 2).isNull());  // the text node

    // Indentation is not a child.
    ASSERT_TRUE(p.getChildNodeListOfNode(p.getNodeForXQuery(u"//r"), &count));
    EXPECT_EQ(count, 2);

    // Set back to 9 before each failing call, so that a 0 afterwards was written by that very
    // call.
    count = 9;
    EXPECT_FALSE(p.getChildNodeListOfNode(p.getNodeForXQuery(u"//empty"), &count));
    EXPECT_EQ(count, 0);
    count = 9;
    EXPECT_FALSE(p.getChildNodeListOfNode(XMLNodeHandle(), &count));
    EXPECT_EQ(count, 0);
    // The count argument is required here: with a null pointer the call fails even for a node with
    // children, while getNodeListForXQuery() works without one.
    EXPECT_FALSE(p.getChildNodeListOfNode(p.getNodeForXQuery(u"//font"), nullptr));
    expectNoLines();
}

// ---------------------------------------------------------------- building

using XmlParserBuild = XmlParserTest;

TEST_F(XmlParserBuild, MarkupCharactersRoundTrip) {
    // Besides the plain markup characters the value holds text that already looks escaped and the
    // sequence that closes a CDATA section. Both must come back as given, so the ampersand has to
    // be escaped once more.
    const Text value = u"a<b & c>\"d\" 'e' &amp; ]]>";
    XMLParser p;
    load(p, u"<data></data>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    ASSERT_TRUE(p.addChildToNode(u"v", value, root));
    ASSERT_TRUE(p.addAttributeToNode(root, u"at", value));
    const Text xml = stringOf(p);
    EXPECT_NE(xml.find(u"&lt;b &amp; c"), Text::npos) << u8(xml);
    EXPECT_EQ(xml.find(u"<b "), Text::npos) << u8(xml);

    XMLParser back;
    // Reading the output back with a second parser is the real check; the two searches above just
    // show that the escaping happened in the markup itself. Quotes matter for the attribute, angle
    // brackets for the child.
    load(back, xml);
    Text read;
    ASSERT_TRUE(back.stringValueForXQuery(u"//data/v", read));
    EXPECT_EQ(read, value);
    ASSERT_TRUE(back.stringValueForXQuery(u"//data/@at", read));
    EXPECT_EQ(read, value);
}

TEST_F(XmlParserBuild, ControlCharactersNeverMakeMarkupIllFormed) {
    XMLParser p;
    load(p, u"<data></data>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    // The literal is split because b is a hexadecimal digit: written in one piece, the escape
    // would swallow it and mean a different character.
    ASSERT_TRUE(p.addChildToNode(u"v", u"a\x01" u"b\x1f\tc", root));
    ASSERT_TRUE(p.addAttributeToNode(root, u"at", u"x\x02y"));
    XMLParser back;
    ASSERT_TRUE(back.initWithXMLString(stringOf(p))) << u8(stringOf(p));
    Text read;
    ASSERT_TRUE(back.stringValueForXQuery(u"//data/v", read));
    // XML 1.0 allows the tab among the control characters, so it stays, while 01 and 1F are each
    // replaced by one U+FFFD.
    EXPECT_EQ(read, u"a\uFFFDb\uFFFD\tc");
    ASSERT_TRUE(back.stringValueForXQuery(u"//data/@at", read));
    EXPECT_EQ(read, u"x\uFFFDy");
}

// Whatever a document holds, its serialisation carries only XML characters,
// read or built: one rule, U+FFFD for each character XML does not allow.
TEST_F(XmlParserBuild, CharactersXmlLacksBecomeReplacementCharacters) {
    XMLParser p;
    // The forbidden characters come both as references and as raw units. Inside CDATA a reference
    // is plain text, so it stays as written, and the tab in the attribute turns into a space, as
    // XML normalises attribute values.
    load(p, u"<data a=\"&#1;\uFFFE\t\"><r>&#31;\uFFFF</r><![CDATA[\x01\uFFFE&#01;]]></data>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    // Each offending unit is replaced on its own: 02 and the unpaired D800 give two U+FFFD, b
    // stays, and FFFF and the unpaired DFFF give two more.
    ASSERT_TRUE(p.addChildToNode(u"v", Text{u'\x02', char16_t(0xD800), u'b', char16_t(0xFFFF), char16_t(0xDFFF)}, root));
    const Text expected =
        u"<data a=\"\uFFFD\uFFFD \"><r>\uFFFD\uFFFD</r><![CDATA[\uFFFD\uFFFD&#01;]]><v>\uFFFD\uFFFDb\uFFFD\uFFFD</v></data>";
    EXPECT_EQ(stringOf(p), expected);
    Text node;
    ASSERT_TRUE(p.getXMLStringOfNode(root, node));
    // The document has no declaration, so the markup of its root and that of the whole document
    // are the same text.
    EXPECT_EQ(node, expected);
    XMLParser back;
    EXPECT_TRUE(back.initWithXMLString(expected));
}

TEST_F(XmlParserBuild, ChildrenAreAppendedInOrderAndEmptyValueMeansEmptyElement) {
    XMLParser p;
    load(p, u"<data></data>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    XMLNodeHandle group;
    // This overload hands back the new element, so that further children can be added below it.
    // The overload without the last argument serves for leaves.
    ASSERT_TRUE(p.addChildToNode(u"group", u"", root, group));
    ASSERT_TRUE(group);
    ASSERT_TRUE(p.addChildToNode(u"first", u"1", group));
    ASSERT_TRUE(p.addChildToNode(u"second", u"2", group));
    ASSERT_TRUE(p.addChildToNode(u"after", u"3", root));
    EXPECT_EQ(stringOf(p), u"<data><group><first>1</first><second>2</second></group><after>3</after></data>");

    XMLNodeHandle empty;
    ASSERT_TRUE(p.addChildToNode(u"e", u"", root, empty));
    int32_t count = 5;
    // An empty value creates no text node, so the new element has no child list at all, the same
    // as an empty element that was read from markup.
    EXPECT_FALSE(p.getChildNodeListOfNode(empty, &count));
    EXPECT_EQ(count, 0);
    expectNoLines();
}

TEST_F(XmlParserBuild, InvalidChildNamesAreRefusedWithTheDomLine) {
    XMLParser p;
    load(p, u"<data/>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    // XML names cannot be empty, contain a space or an angle bracket, or begin with a digit or a
    // hyphen; each entry breaks one of these rules.
    const Text names[] = {u"", u"a b", u"1a", u"<x", u"a>", u"-a"};
    for (const Text& name : names) {
        SCOPED_TRACE(u8(name));
        host.clear();
        XMLNodeHandle child;
        EXPECT_FALSE(p.addChildToNode(name, u"v", root, child));
        EXPECT_TRUE(child.isNull());
        const auto lines = linesStartingWith(u"Caught exception in ... addChildToNode. com error:80004005  system error:");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 40);
        EXPECT_FALSE(p.addAttributeToNode(root, name, u"v"));
        // The attribute call reports the same kind of refusal with its own wording, at level 50
        // instead of 40, and with a newline that is part of the logged text.
        const auto attrLines = linesStartingWith(u"Error Occured. com error:80004005 system error:");
        ASSERT_EQ(attrLines.size(), 1u);
        EXPECT_EQ(attrLines[0].level, 50);
        EXPECT_EQ(attrLines[0].text.back(), u'\n');
    }
    // Twelve refused calls, two for each of six names, have left the document as it was loaded,
    // with no half-made child or attribute.
    EXPECT_EQ(stringOf(p), u"<data/>");
    // Names beyond ASCII are names too.
    EXPECT_TRUE(p.addChildToNode(u"\u00e9l\u00e9ment", u"1", root));
}

TEST_F(XmlParserBuild, NullParentIsLogged) {
    XMLParser p;
    load(p, u"<data/>");
    XMLNodeHandle child;
    EXPECT_FALSE(p.addChildToNode(u"c", u"1", XMLNodeHandle(), child));
    EXPECT_FALSE(p.addChildToNode(u"c", u"1", XMLNodeHandle()));
    const auto lines = host.lines();
    // One line from each overload: both check the parent and log the same text.
    ASSERT_EQ(lines.size(), 2u);
    for (const LoggedLine& l : lines) {
        EXPECT_EQ(l.text, u"addChildToNode ... node is null!");
        EXPECT_EQ(l.level, 20);
    }
}

TEST_F(XmlParserBuild, AttributeValueIsReplaced) {
    XMLParser p;
    load(p, u"<propertyBindings a=\"old\"/>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    ASSERT_TRUE(p.addAttributeToNode(root, u"a", u"new"));
    ASSERT_TRUE(p.addAttributeToNode(root, u"targetID", u"FontsPanel_BL"));
    // Setting an existing name overwrites its value, so the map has two entries and not three, and
    // in the markup the old attribute keeps its place before the new one.
    EXPECT_EQ(p.getAttrsMapOfNode(root), (TextMap{{u"a", u"new"}, {u"targetID", u"FontsPanel_BL"}}));
    EXPECT_EQ(stringOf(p), u"<propertyBindings a=\"new\" targetID=\"FontsPanel_BL\"/>");
    // A null node fails without a line here, unlike in addChildToNode(), so a caller learns of it
    // from the return value alone.
    EXPECT_FALSE(p.addAttributeToNode(XMLNodeHandle(), u"a", u"b"));
    expectNoLines();
}

// ---------------------------------------------------------------- removal

using XmlParserDelete = XmlParserTest;

TEST_F(XmlParserDelete, RemovedNodesLeaveQueriesAndMarkup) {
    XMLParser p;
    load(p, u"<request><id>1</id></request>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    // Add, serialise, remove: every text carries exactly the one child.
    for (const Text font : {u"f1", u"f2", u"f3"}) {
        XMLNodeHandle child;
        ASSERT_TRUE(p.addChildToNode(u"fontId", font, root, child));
        EXPECT_EQ(stringOf(p), u"<request><id>1</id><fontId>" + font + u"</fontId></request>");
        ASSERT_TRUE(p.deleteNode(child));
        EXPECT_FALSE(p.deleteNode(child));  // already removed
    }
    EXPECT_EQ(stringOf(p), u"<request><id>1</id></request>");
    EXPECT_FALSE(p.nodeExistsXQuery(u"//fontId"));
    // Searches by local name as well as by the plain path above, so that a removed node does not
    // turn up through another form of query.
    EXPECT_FALSE(p.getNodeListForXQuery(u"//*[local-name()='fontId']"));
    int32_t count = 0;
    ASSERT_TRUE(p.getNodeListForXQuery(u"//*", &count));
    // The request and its id are the two elements left; a removed font element that was still
    // listed would raise the number.
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(p.getChildNodeListOfNode(root, &count));
    EXPECT_EQ(count, 1);
    Text whole;
    // The query selects the document node, whose text is all text below it. A font id left behind
    // would show up after the "1".
    ASSERT_TRUE(p.stringValueForXQuery(u"/", whole));
    EXPECT_EQ(whole, u"1");
    expectNoLines();
}

TEST_F(XmlParserDelete, DocumentElementCanBeRemovedOnce) {
    XMLParser p;
    load(p, u"<?xml version=\"1.0\"?><a><b>1</b></a>");
    XMLNodeHandle root;
    ASSERT_TRUE(p.getRootNode(root));
    // Fetched before the removal, because no query reaches b afterwards; the handle is used again
    // at the end.
    const XMLNodeHandle b = p.getNodeForXQuery(u"//b");
    ASSERT_TRUE(p.deleteNode(root));
    EXPECT_FALSE(p.deleteNode(root));
    // Preset to the old root to show that the call succeeds and writes a null handle. The object
    // still counts as initialised, so callers have to check the handle as well as the result.
    XMLNodeHandle after = root;
    ASSERT_TRUE(p.getRootNode(after));
    EXPECT_TRUE(after.isNull());
    // Removing the root leaves the rest of the document, here the declaration, in place.
    EXPECT_EQ(stringOf(p), u"<?xml version=\"1.0\"?>");
    EXPECT_FALSE(p.nodeExistsXQuery(u"//b"));
    // Handles into the removed subtree stay usable.
    EXPECT_EQ(p.getMapOfNode(b), (TextMap{{u"b", u"1"}}));
    expectNoLines();
}

TEST_F(XmlParserDelete, FailuresOfDeleteNode) {
    XMLParser p;
    load(p, u"<a><b/></a>");
    EXPECT_FALSE(p.deleteNode(XMLNodeHandle()));
    expectOnlyLine(u"Error in deleteNode node is null!", 20);

    // A node of another document is not this object's to remove.
    host.clear();
    XMLParser other;
    load(other, u"<x><y/></x>");
    // The node is valid but belongs to the other parser. The call must fail and log, and both
    // documents are compared afterwards to show that neither has changed.
    EXPECT_FALSE(p.deleteNode(other.getNodeForXQuery(u"//y")));
    EXPECT_EQ(linesStartingWith(u"Caught exception in ... deleteNode. com error:80004005  system error:").size(), 1u);
    EXPECT_EQ(stringOf(other), u"<x><y/></x>");
    EXPECT_EQ(stringOf(p), u"<a><b/></a>");
}

// A removal must not make later listings of a deeply nested document cost
// depth times the number of nodes: timed against the same listing before it.
TEST_F(XmlParserDelete, ListingAfterARemovalStaysLinearInDepth) {
    constexpr int32_t kDepth = 20000;
    Text doc;
    // Each level takes seven characters, three to open and four to close, and the innermost
    // element takes four more, so the text is built without reallocation.
    doc.reserve(kDepth * 7 + 8);
    for (int32_t i = 0; i < kDepth; ++i) doc += u"<a>";
    doc += u"<x/>";
    for (int32_t i = 0; i < kDepth; ++i) doc += u"</a>";
    XMLParser p;
    load(p, doc);
    // Times the query alone and hands the count back through the reference. The same listing runs
    // before and after the removal, so the speed of the machine enters both figures.
    auto listAll = [&p](int32_t& count) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.getNodeListForXQuery(u"//a", &count));
        return std::chrono::steady_clock::now() - started;
    };
    int32_t before = 0;
    const auto unremoved = listAll(before);
    // The removed element is the innermost one, below all 20000 levels, and is not an a, so both
    // listings must find the same number.
    ASSERT_TRUE(p.deleteNode(p.getNodeForXQuery(u"//x")));
    int32_t after = 0;
    const auto removed = listAll(after);
    EXPECT_EQ(before, kDepth);
    EXPECT_EQ(after, kDepth);
    // Generous for loaded machines; the depth-times-nodes walk took seconds here.
    EXPECT_LT(removed, unremoved * 20 + std::chrono::milliseconds(1000));
}

// ---------------------------------------------------------------- serialising

using XmlParserSerialize = XmlParserTest;

TEST_F(XmlParserSerialize, NodeAndFirstChildMarkup) {
    XMLParser p;
    load(p, u"<r>\n  <fontsInfo a=\"1\">\n    <font>x &amp; y</font>\n  </fontsInfo>\n  <leaf/>\n</r>");
    const XMLNodeHandle info = p.getNodeForXQuery(u"//fontsInfo");
    Text xml;
    ASSERT_TRUE(p.getXMLStringOfNode(info, xml));
    EXPECT_EQ(xml, u"<fontsInfo a=\"1\"><font>x &amp; y</font></fontsInfo>");
    // This call writes the first child of the node and not the node itself, so the surrounding
    // element and its attribute are missing from the result.
    ASSERT_TRUE(p.getNodeXMLString(info, xml));
    EXPECT_EQ(xml, u"<font>x &amp; y</font>");

    xml = u"kept";
    // The leaf has no child to write, so the call fails, but quietly, and leaves the text alone. A
    // null node passed to the same call is logged, as the last lines of the test show.
    EXPECT_FALSE(p.getNodeXMLString(p.getNodeForXQuery(u"//leaf"), xml));
    EXPECT_FALSE(p.getXMLStringOfNode(XMLNodeHandle(), xml));
    EXPECT_EQ(xml, u"kept");
    expectNoLines();

    EXPECT_FALSE(p.getNodeXMLString(XMLNodeHandle(), xml));
    expectOnlyLine(u"getNodeXMLString ... node is null!", 20);
}

// A message of the size the sync agent sends: every step stays linear.
TEST_F(XmlParserSerialize, LargeMessageIsHandledInLinearTime) {
    constexpr int32_t kFonts = 100000;
    Text doc = u"<push>";
    // The longest entry, with a five-digit number in both places, takes 61 characters, so 64 for
    // each font covers the whole text.
    doc.reserve(kFonts * 64);
    for (int32_t i = 0; i < kFonts; ++i) {
        doc += u"<font id=\"" + intToText(i) + u"\"><name>F" + intToText(i) + u"</name><status>1</status></font>";
    }
    doc += u"</push>";
    XMLParser p;
    load(p, doc);
    int32_t count = 0;
    const XMLNodeListHandle fonts = p.getNodeListForXQuery(u"//push/font", &count);
    ASSERT_TRUE(fonts);
    ASSERT_EQ(count, kFonts);
    // Counts the fonts that match and compares once, so that a general fault gives one failure and
    // not 100000. A missing field makes at() throw, which ends the test at that font.
    int32_t checked = 0;
    for (int32_t i = 0; i < count; ++i) {
        const XMLNodeHandle font = p.getNodeAtIndexFromNodeList(fonts, i);
        const TextMap fields = p.getMapFromNode(font);
        if (fields.at(u"name") == u"F" + intToText(i) && p.getAttrsMapOfNode(font).at(u"id") == intToText(i))
            ++checked;
    }
    // No time is measured; a step that visited every font for each font would make ten thousand
    // million visits and show up as a very long run.
    EXPECT_EQ(checked, kFonts);
    // The input has no indentation, no declaration and no empty elements, so the output must have
    // exactly the same length.
    EXPECT_EQ(stringOf(p).size(), doc.size());
}

// ---------------------------------------------------------------- escaping

TEST(XmlParserEscape, EscapesTheFiveCharactersInOnePass) {
    // The last case shows that text which already looks escaped gets no special treatment: its
    // ampersand is escaped again. The mixed case would show an ampersand replaced after the
    // others, because the entities written for them would then be escaped a second time.
    struct Case {
        Text input;
        Text expected;
    } cases[] = {
        {u"", u""},
        {u"plain caf\u00e9 \U0001F600", u"plain caf\u00e9 \U0001F600"},
        {u"&", u"&amp;"},
        {u"\"", u"&quot;"},
        {u"'", u"&apos;"},
        {u"<", u"&lt;"},
        {u">", u"&gt;"},
        {u"A&B <\"x\"> 'y'", u"A&amp;B &lt;&quot;x&quot;&gt; &apos;y&apos;"},
        {u"&amp;", u"&amp;amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.input));
        // The function changes its argument in place, so it works on a copy and the const case
        // keeps its input.
        Text text = c.input;
        EXPECT_TRUE(escapeXMLText(text));
        EXPECT_EQ(text, c.expected);
    }
}

}  // namespace
