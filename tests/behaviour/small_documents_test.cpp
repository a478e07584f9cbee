// SPDX-License-Identifier: MIT
// The small documents the library sends are written as text; each must be
// byte for byte what the wrapper builds from the same fields, whatever the
// fields hold.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "container/analytics_event.h"
#include "container/container_client.h"
#include "support/fake_container.h"
#include "xml/xml_parser.h"

namespace {

std::vector<Text> hostileTexts() {
    Text controls;
    for (char16_t c = 1; c < 0x20; ++c) controls.push_back(c);
    return {
        u"",
        u"plain",
        u"https://fonts.example.test/i?url=a&b=\"c\"&locale=fr_FR",
        u"<tag attr='x'>&amp;</tag> ]]>",
        controls + u"end",
        Text(u"cut\0here", 8),
        {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)},
        u"caf\u00e9 \u4e2d\U0001F600",
    };
}

// The wrapper's document: a root, then (name, value) children in order.
Text wrapperDocument(const char16_t* root, const std::vector<std::pair<Text, Text>>& children) {
    XMLParser xml;
    EXPECT_TRUE(xml.initWithXMLString(Text(u"<") + root + u"/>"));
    XMLNodeHandle node;
    EXPECT_TRUE(xml.getRootNode(node));
    for (const auto& [name, value] : children) EXPECT_TRUE(xml.addChildToNode(name, value, node));
    Text out;
    EXPECT_TRUE(xml.getXMLString(out));
    return out;
}

TEST(SmallDocuments, JumpUrlIsTheWrappersDocument) {
    FakeContainer container;
    for (const Text& text : hostileTexts()) {
        SCOPED_TRACE(u8(text));
        JumpUrlData data;
        data.clientId = u"GlyphOn2";
        data.redirectURI = text;
        data.scope = u"cirrus_suite,xpo.glyphon,openid";
        data.responseType = u"code";
        data.proxyUserName = text;
        data.proxyPassword = text + text;
        data.errorHandlingEnabled = u"TRUE";
        const Text expected = wrapperDocument(u"JumpUrlData", {{u"clientId", data.clientId},
                                                               {u"redirectURI", data.redirectURI},
                                                               {u"scope", data.scope},
                                                               {u"responseType", data.responseType},
                                                               {u"proxyUserName", data.proxyUserName},
                                                               {u"proxyPassword", data.proxyPassword},
                                                               {u"errorHandlingEnabled", data.errorHandlingEnabled}});
        EXPECT_EQ(u8(buildJumpUrlDocument(data)), u8(expected));
    }
}

TEST(SmallDocuments, AnalyticsEventIsTheWrappersDocument) {
    FakeContainer container;
    for (const Text& text : hostileTexts()) {
        SCOPED_TRACE(u8(text));
        AnalyticsEvent event;
        event.eventCode = u"VELX_FONTS_RETRY";
        event.eventSubCode = text;
        event.userTID = u"tid";
        event.params = {{u"Product_ID", text}, {text.empty() ? u"n" : text, u"v"}, {u"empty", u""}};

        XMLParser xml;
        ASSERT_TRUE(xml.initWithXMLString(u"<event/>"));
        XMLNodeHandle root;
        ASSERT_TRUE(xml.getRootNode(root));
        xml.addChildToNode(u"eventCode", event.eventCode, root);
        if (!text.empty()) xml.addChildToNode(u"eventSubCode", text, root);
        xml.addChildToNode(u"userTID", event.userTID, root);
        XMLNodeHandle params;
        xml.addChildToNode(u"eventParamData", {}, root, params);
        for (const auto& [name, value] : event.params) {
            XMLNodeHandle param;
            xml.addChildToNode(u"eventParam", value, params, param);
            xml.addAttributeToNode(param, u"name", name);
        }
        Text expected;
        ASSERT_TRUE(xml.getXMLString(expected));

        Text document;
        ASSERT_TRUE(buildEventDocument(event, document));
        EXPECT_EQ(u8(document), u8(expected));
    }
}

// An element of a document the wrapper builds: text or children.
struct Element {
    Element(Text n, Text v, std::vector<Element> c = {})
        : name(std::move(n)), value(std::move(v)), children(std::move(c)) {}
    Text name;
    Text value;
    std::vector<Element> children;
};

void addElement(XMLParser& xml, const XMLNodeHandle& parent, const Element& element) {
    XMLNodeHandle node;
    ASSERT_TRUE(xml.addChildToNode(element.name, element.value, parent, node));
    for (const Element& child : element.children) addElement(xml, node, child);
}

TEST(SmallDocuments, AlertWithListIsTheWrappersDocument) {
    FakeContainer container;
    for (const Text& text : hostileTexts()) {
        SCOPED_TRACE(u8(text));
        AlertWithListData data;
        data.heading = text;
        data.context = text;
        data.receiverId = u"FontsPanel_BL";
        AlertListItem item;
        item.heading = text;
        item.warning = true;
        data.items = {item, AlertListItem{}};

        const auto message = [](const AlertListItem& i) {
            return Element{u"message",
                           {},
                           {{u"heading", i.heading},
                            {u"subHeading", i.subHeading},
                            {u"linkText", i.linkText},
                            {u"iconType", i.warning ? u"warning" : u"none"},
                            {u"context", i.context},
                            {u"onActionMessage", i.onActionMessage}}};
        };
        const std::vector<Element> children = {
            {u"type", u"modal"},
            {u"title", data.title},
            {u"heading", data.heading},
            {u"subHeading", data.subHeading},
            {u"picture", data.picture},
            {u"linkText", data.linkText},
            {u"iconType", u"AppsError"},
            {u"onActionMessage", data.onActionMessage},
            {u"sendViaMainThread", u"false"},
            {u"context", data.context},
            {u"ActionReceiverClientInfo",
             {},
             {{u"id", data.receiverId}, {u"version", data.receiverVersion}, {u"instanceId", data.receiverInstanceId}}},
            {u"okText", data.okText},
            {u"cancelText", data.cancelText},
            {u"tertiatyButtonText", data.tertiatyButtonText},
            {u"messages", {}, {message(data.items[0]), message(data.items[1])}},
        };
        XMLParser xml;
        ASSERT_TRUE(xml.initWithXMLString(u"<AlertWithList/>"));
        XMLNodeHandle root;
        ASSERT_TRUE(xml.getRootNode(root));
        for (const Element& child : children) addElement(xml, root, child);
        Text expected;
        ASSERT_TRUE(xml.getXMLString(expected));
        EXPECT_EQ(u8(buildAlertWithListDocument(data)), u8(expected));
    }
}

}  // namespace
