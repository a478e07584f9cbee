// SPDX-License-Identifier: MIT
// The XML wrapper alone. The input is a document (lenient UTF-8, so lone
// surrogates can be reached), optionally followed by a 0x01 byte and a query.
// Every operation must fail quietly, and a document that loads must survive
// a round trip: its serialisation loads again, and settles on one text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fuzz_support.h"
#include "xml/xml_parser.h"

namespace {

bool hasSurrogateOrControl(const Text& t) {
    for (const char16_t c : t) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c < 0x20 || c == 0xFFFE || c == 0xFFFF) return true;
    }
    return false;
}

void walk(XMLParser& xml, const XMLNodeHandle& node, int depth) {
    if (depth > 64) return;
    (void)xml.getAttrsMapOfNode(node);
    (void)xml.getMapFromNode(node);
    (void)xml.getMapOfNode(node);
    Text out;
    (void)xml.getNodeXMLString(node, out);
    int32_t count = 0;
    const XMLNodeListHandle children = xml.getChildNodeListOfNode(node, &count);
    for (int32_t i = 0; i < count && i < 16; ++i) walk(xml, xml.getNodeAtIndexFromNodeList(children, i), depth + 1);
}

void query(XMLParser& xml, const Text& q) {
    Text value;
    (void)xml.nodeExistsXQuery(q);
    (void)xml.stringValueForXQuery(q, value);
    (void)xml.getNodeForXQuery(q);
    int32_t count = 0;
    const XMLNodeListHandle list = xml.getNodeListForXQuery(q, &count);
    for (int32_t i = -1; i <= count && i < 8; ++i) (void)xml.getNodeAtIndexFromNodeList(list, i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 1, size));
    const size_t docSize = split ? static_cast<size_t>(split - data) : size;
    const Text document = fuzz::decodeLoose(data, docSize);
    const Text fuzzedQuery = split ? fuzz::decodeLoose(split + 1, size - docSize - 1) : Text();

    XMLParser xml;
    if (!xml.initWithXMLString(document)) {
        // A failed load keeps no document: queries and edits fail quietly.
        if (xml.nodeExistsXQuery(u"/*")) fuzz::fail("a document that did not load answers a query");
        XMLNodeHandle root;
        if (xml.getRootNode(root)) fuzz::fail("a document that did not load has a root");
        return 0;
    }
    XMLNodeHandle root;
    if (!xml.getRootNode(root)) fuzz::fail("a loaded document without a root");
    walk(xml, root, 0);
    for (const char16_t* q : {u"//*", u"/*/*[0]", u"//font[1]/id", u"//@*", u"//text()", u"/*/*/*"}) query(xml, q);
    if (!fuzzedQuery.empty()) query(xml, fuzzedQuery);

    // Serialising may normalise once (characters XML lacks become U+FFFD,
    // references are resolved); after that a document must come back as it
    // went out.
    Text once;
    if (!xml.getXMLString(once)) fuzz::fail("a loaded document does not serialise");
    Text twice = once;
    for (int pass = 0; pass < 2; ++pass) {
        XMLParser again;
        if (!again.initWithXMLString(twice)) fuzz::fail("a serialised document does not load again", twice);
        Text next;
        if (!again.getXMLString(next)) fuzz::fail("a reloaded document does not serialise", twice);
        if (pass == 1 && next != twice) fuzz::fail("serialisation is not stable", twice + u"\n----\n" + next);
        twice = std::move(next);
    }

    // What the library would forward: a peer's parser reads it.
    Text element;
    if (xml.serialisesWellFormed(root) && xml.getXMLStringOfNode(root, element)) {
        fuzz::requireWellFormed("a serialisation said to be well-formed is not", u"document element", element);
    }

    // Edits: a child with escaped text, an attribute, removal of the first child.
    Text value = document.substr(0, 64);
    if (!escapeXMLText(value)) fuzz::fail("escaping failed");
    XMLNodeHandle child;
    if (!xml.addChildToNode(u"fuzzChild", document.substr(0, 64), root, child)) fuzz::fail("adding a child failed");
    (void)xml.addAttributeToNode(child, u"a", document.substr(0, 32));
    Text childValue;
    const Text plain = document.substr(0, 64);
    if (document.find(u"fuzzChild") == Text::npos && xml.stringValueForXQuery(u"//fuzzChild", childValue) &&
        !hasSurrogateOrControl(plain) && plain.find_first_not_of(u" \t\n\r") != Text::npos && childValue != plain) {
        fuzz::fail("a child's text reads back changed", plain);
    }
    int32_t count = 0;
    const XMLNodeListHandle children = xml.getChildNodeListOfNode(root, &count);
    if (count > 0) (void)xml.deleteNode(xml.getNodeAtIndexFromNodeList(children, 0));
    Text edited;
    if (!xml.getXMLString(edited)) fuzz::fail("an edited document does not serialise");
    XMLParser third;
    if (!third.initWithXMLString(edited)) fuzz::fail("an edited document does not load again", edited);
    // Built from any text, a document is well-formed as long as its names are.
    if (xml.serialisesWellFormed(root) && xml.getXMLStringOfNode(root, element)) {
        fuzz::requireWellFormed("an edited serialisation said to be well-formed is not", u"edited element", element);
    }
    return 0;
}
