// SPDX-License-Identifier: MIT
// Readers of recorded traffic shared by the tests: values out of message
// documents, and what the panel asked the container, the agent and the user
// interface to do.
#pragma once

#include <vector>

#include "support/fake_container.h"
#include "xml/xml_parser.h"

namespace traffic {

// Text of the first node the query selects; "<missing>" when there is none
// or the document does not parse.
inline Text xmlValue(const Text& document, const Text& query) {
    XMLParser xml;
    Text value = u"<missing>";
    if (!xml.initWithXMLString(document)) return value;
    (void)xml.stringValueForXQuery(query, value);
    return value;
}

// Number of nodes the query selects; 0 when the document does not parse.
inline int32_t xmlCount(const Text& document, const Text& query) {
    XMLParser xml;
    int32_t count = 0;
    if (xml.initWithXMLString(document)) (void)xml.getNodeListForXQuery(query, &count);
    return count;
}

// redirectURI of every jump-URL request, in order.
inline std::vector<Text> openedPages(const FakeContainer& container) {
    std::vector<Text> pages;
    for (const MessageRecord& m : container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL"))
        pages.push_back(xmlValue(m.payload, u"//redirectURI"));
    return pages;
}

// eventCode of every analytics event, in order.
inline std::vector<Text> analyticsCodes(const FakeContainer& container) {
    std::vector<Text> codes;
    for (const MessageRecord& m : container.sentTo(u"Analytics_CoreExt", u"velx.analytics.qds.sendEvent"))
        codes.push_back(xmlValue(m.payload, u"//eventCode"));
    return codes;
}

// requestId of every UpdatePreferencesRequest to the sync agent with this syncStatus, in order.
inline std::vector<Text> preferenceRequests(const FakeContainer& container, const Text& status) {
    std::vector<Text> ids;
    for (const MessageRecord& m : container.sentTo(u"VESK", u"vesk.fonts.UpdatePreferencesRequest"))
        if (xmlValue(m.payload, u"//preferences/syncStatus") == status) ids.push_back(xmlValue(m.payload, u"//requestId"));
    return ids;
}

// Screen of every SWITCH_SCREEN, in order.
inline std::vector<Text> screens(const FakeContainer& container) {
    std::vector<Text> out;
    for (const MessageRecord& m : container.sentTo(u"FontsPanel_UI", u"SWITCH_SCREEN"))
        out.push_back(xmlValue(m.payload, u"//screen"));
    return out;
}

// Texts of every logged line, in order.
inline std::vector<Text> lineTexts(const FakeContainer& container) {
    std::vector<Text> out;
    for (const LoggedLine& l : container.lines()) out.push_back(l.text);
    return out;
}

}  // namespace traffic
