// SPDX-License-Identifier: MIT
// Requests to the container applet: addressing, the alert and jump URL
// documents, and how the replies are read.
#include "container/container_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

class ContainerClientTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        ASSERT_NE(panel().context.container(), nullptr);
        container.clear();
    }
    ContainerClient& client() { return *panel().context.container(); }

    // The only message sent since clear(), which must be `message`.
    MessageRecord onlySent(const Text& message) {
        const auto all = container.sent();
        EXPECT_EQ(all.size(), 1u);
        if (all.empty()) return {};
        EXPECT_EQ(u8(all.front().message), u8(message));
        return all.front();
    }
};

Text textAt(XMLParser& xml, const Text& query) {
    Text value;
    EXPECT_TRUE(xml.nodeExistsXQuery(query)) << u8(query);
    (void)xml.stringValueForXQuery(query, value);
    return value;
}

// Names of the element children of the node selected by `query`, in order.
std::vector<std::string> childNames(XMLParser& xml, const Text& query) {
    std::vector<std::string> names;
    const XMLNodeHandle node = xml.getNodeForXQuery(query);
    Text markup;
    if (!node || !xml.getXMLStringOfNode(node, markup)) return names;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(toUtf8(markup).c_str()));
    for (const pugi::xml_node& child : doc.document_element().children()) {
        if (child.type() == pugi::node_element) names.emplace_back(child.name());
    }
    return names;
}

TEST_F(ContainerClientTest, EveryRequestIsAddressedToTheContainerAppletFromThePanel) {
    struct Case {
        const char16_t* message;
        uint8_t async;
        std::function<void(ContainerClient&)> call;
    };
    const Case cases[] = {
        {u"ShowProxyDialog", 1, [](ContainerClient& c) { c.showProxyDialog(); }},
        {u"ChangeNotificationIcon", 1, [](ContainerClient& c) { c.changeNotificationIcon({}); }},
        {u"ShowAlertWithList", 1,
         [](ContainerClient& c) {
             AlertWithListData data;
             c.showAlertWithList(data);
         }},
        {u"OpenKTXJumpURL", 0, [](ContainerClient& c) { (void)c.openJumpURL({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.message));
        container.clear();
        c.call(client());
        const MessageRecord sent = onlySent(c.message);
        EXPECT_EQ(u8(sent.targetType), "Applet");
        EXPECT_EQ(u8(sent.targetID), "Q7Container_BL");
        EXPECT_EQ(u8(sent.targetVersion), "1.0");
        EXPECT_EQ(u8(sent.sourceID), "FontsPanel_BL");
        EXPECT_EQ(u8(sent.sourceVersion), "1.0");
        EXPECT_EQ(u8(sent.sourceInstanceID), "inst-1");
        EXPECT_EQ(sent.async, c.async);
        EXPECT_EQ(sent.flagC, 0);
    }
}

TEST_F(ContainerClientTest, ProxyDialogAndIconPayloads) {
    client().showProxyDialog();
    EXPECT_EQ(u8(onlySent(u"ShowProxyDialog").payload), "<container/>");

    container.clear();
    NotificationIconData icon;
    icon.iconType = 0;
    client().changeNotificationIcon(icon);
    EXPECT_EQ(u8(onlySent(u"ChangeNotificationIcon").payload), u8(buildNotificationIconDocument(icon)));
}

TEST_F(ContainerClientTest, AcknowledgedRequestsAreTrueOnlyForExactlyTrue) {
    const auto results = [this] {
        AlertWithListData alert;
        return std::vector<bool>{client().showProxyDialog(), client().changeNotificationIcon({}),
                                 client().showAlertWithList(alert)};
    };
    // Nothing scripted: the container answers with no text at all.
    EXPECT_EQ(results(), (std::vector<bool>{false, false, false}));

    const struct {
        const char16_t* reply;
        bool expected;
    } cases[] = {{u"true", true}, {u"TRUE", false}, {u"true ", false}, {u"", false}, {u"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.reply));
        for (const char16_t* m : {u"ShowProxyDialog", u"ChangeNotificationIcon", u"ShowAlertWithList"}) {
            container.reply(u"Q7Container_BL", m, c.reply);
        }
        EXPECT_EQ(results(), (std::vector<bool>(3, c.expected)));
    }
    EXPECT_EQ(container.outstandingReplies(), 0);
}

TEST(ContainerClientNoCallback, EveryReplyIsEmpty) {
    FakeContainer container;
    const CallbackBlock none;  // no send callback at all
    ContainerClient client(&none, u"FontsPanel_BL", u"1.0", u"i", u"Q7Container_BL", u"1.0");
    AlertWithListData alert;
    EXPECT_FALSE(client.showProxyDialog());
    EXPECT_FALSE(client.changeNotificationIcon({}));
    EXPECT_FALSE(client.showAlertWithList(alert));
    EXPECT_EQ(client.openJumpURL({}), 0);
    Text reply = u"stale";
    EXPECT_TRUE(client.sendRequest(reply, u"X", {}, 0, 0).empty());
    EXPECT_TRUE(container.sent().empty());
}

TEST(ContainerClientAddressing, NamedTargetTypeAndFlagsPassThrough) {
    FakeContainer container;
    const HostCallbacks host = container.callbacks();
    CallbackBlock block;
    block.sendCallback = host.sendCallback;
    ContainerClient client(&block, u"Src", u"2.0", u"inst-9", u"Other_BL", u"3.0", u"Core");
    container.reply(u"Other_BL", u"Ping", u"pong");
    Text reply;
    EXPECT_EQ(u8(client.sendRequest(reply, u"Ping", u"<p/>", 1, 1)), "pong");
    EXPECT_EQ(u8(reply), "pong");
    const auto sent = container.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(u8(sent[0].targetType), "Core");
    EXPECT_EQ(u8(sent[0].targetID), "Other_BL");
    EXPECT_EQ(u8(sent[0].targetVersion), "3.0");
    EXPECT_EQ(u8(sent[0].sourceID), "Src");
    EXPECT_EQ(u8(sent[0].sourceVersion), "2.0");
    EXPECT_EQ(u8(sent[0].sourceInstanceID), "inst-9");
    EXPECT_EQ(u8(sent[0].payload), "<p/>");
    EXPECT_EQ(sent[0].async, 1);
    EXPECT_EQ(sent[0].flagC, 1);
    EXPECT_EQ(container.outstandingReplies(), 0);
}

TEST_F(ContainerClientTest, AlertDocumentHasEveryElementInOrder) {
    AlertWithListData data;
    data.type = 0;
    data.title = u"T";
    data.heading = u"H <b>&";
    data.subHeading = u"S";
    data.picture = u"P";
    data.iconType = 1;
    data.onActionMessage = u"ErrorDialogCallBack";
    data.context = u"ctx";
    data.sendViaMainThread = true;
    data.okText = u"OK";
    data.cancelText = u"Cancel";
    data.tertiatyButtonText = u"Third";
    data.linkText = u"Link";
    data.receiverId = u"Someone_BL";  // overwritten: the panel receives the actions
    data.receiverVersion = u"9";
    data.receiverInstanceId = u"x";
    data.items.push_back({u"h1", u"s1", u"l1", u"c1", u"m1", true});
    data.items.push_back({u"h2", u"s2", u"l2", u"c2", u"m2", false});
    client().showAlertWithList(data);

    EXPECT_EQ(u8(data.receiverId), "FontsPanel_BL");
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(onlySent(u"ShowAlertWithList").payload));
    EXPECT_EQ(childNames(xml, u"/AlertWithList"),
              (std::vector<std::string>{"type", "title", "heading", "subHeading", "picture", "linkText", "iconType",
                                        "onActionMessage", "sendViaMainThread", "context", "ActionReceiverClientInfo",
                                        "okText", "cancelText", "tertiatyButtonText", "messages"}));
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/type")), "float");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/title")), "T");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/heading")), "H <b>&");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/subHeading")), "S");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/picture")), "P");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/linkText")), "Link");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/iconType")), "FontsError");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/onActionMessage")), "ErrorDialogCallBack");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/sendViaMainThread")), "true");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/context")), "ctx");
    EXPECT_EQ(childNames(xml, u"/AlertWithList/ActionReceiverClientInfo"),
              (std::vector<std::string>{"id", "version", "instanceId"}));
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/id")), "FontsPanel_BL");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/version")), "1.0");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/instanceId")), "inst-1");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/okText")), "OK");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/cancelText")), "Cancel");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/tertiatyButtonText")), "Third");

    EXPECT_EQ(childNames(xml, u"/AlertWithList/messages"), (std::vector<std::string>{"message", "message"}));
    EXPECT_EQ(
        childNames(xml, u"/AlertWithList/messages/message[0]"),
        (std::vector<std::string>{"heading", "subHeading", "linkText", "iconType", "context", "onActionMessage"}));
    const struct {
        int index;
        const char* heading;
        const char* icon;
        const char* context;
        const char* action;
    } items[] = {{0, "h1", "warning", "c1", "m1"}, {1, "h2", "none", "c2", "m2"}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.index);
        const Text base = u"/AlertWithList/messages/message[" + intToText(item.index) + u"]/";
        EXPECT_EQ(u8(textAt(xml, base + u"heading")), item.heading);
        EXPECT_EQ(u8(textAt(xml, base + u"iconType")), item.icon);
        EXPECT_EQ(u8(textAt(xml, base + u"context")), item.context);
        EXPECT_EQ(u8(textAt(xml, base + u"onActionMessage")), item.action);
    }
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/messages/message[0]/subHeading")), "s1");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/messages/message[1]/linkText")), "l2");
}

TEST_F(ContainerClientTest, AlertNamesFallBackAndEmptyListKeepsMessages) {
    const struct {
        int32_t type;
        int32_t iconType;
        const char* typeName;
        const char* iconName;
    } cases[] = {
        {0, 0, "float", "AppsError"},         {1, 1, "modal", "FontsError"}, {2, 2, "modal_noTitle", "FilesError"},
        {3, 4, "modal_noTitle_float", "App"}, {7, 3, "modal", "AppsError"},  {-1, -1, "modal", "AppsError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        AlertWithListData data;
        data.type = c.type;
        data.iconType = c.iconType;
        XMLParser xml;
        ASSERT_TRUE(xml.initWithXMLString(buildAlertWithListDocument(data)));
        EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/type")), c.typeName);
        EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/iconType")), c.iconName);
        EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/sendViaMainThread")), "false");
        EXPECT_TRUE(xml.nodeExistsXQuery(u"/AlertWithList/messages"));
        EXPECT_TRUE(childNames(xml, u"/AlertWithList/messages").empty());
    }
}

TEST_F(ContainerClientTest, ReceiverLeftAloneWhenNotFilled) {
    client().fillAlertReceiver = false;
    AlertWithListData data;
    data.receiverId = u"Other_BL";
    data.receiverVersion = u"2";
    data.receiverInstanceId = u"o";
    client().showAlertWithList(data);
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(onlySent(u"ShowAlertWithList").payload));
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/id")), "Other_BL");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/version")), "2");
    EXPECT_EQ(u8(textAt(xml, u"/AlertWithList/ActionReceiverClientInfo/instanceId")), "o");
}

TEST_F(ContainerClientTest, JumpUrlDocumentInFieldOrder) {
    JumpUrlData data{u"client", u"https://x.test/?a=1&b=<2>", u"openid", u"token", u"user", u"p&ss", u"TRUE"};
    (void)client().openJumpURL(data);
    const Text payload = onlySent(u"OpenKTXJumpURL").payload;
    EXPECT_EQ(u8(payload),
              "<JumpUrlData><clientId>client</clientId><redirectURI>https://x.test/?a=1&amp;b=&lt;2&gt;</redirectURI>"
              "<scope>openid</scope><responseType>token</responseType><proxyUserName>user</proxyUserName>"
              "<proxyPassword>p&amp;ss</proxyPassword><errorHandlingEnabled>TRUE</errorHandlingEnabled>"
              "</JumpUrlData>");
}

TEST_F(ContainerClientTest, JumpUrlResultIsTheReplysLeadingNumber) {
    const struct {
        const char16_t* reply;
        int32_t expected;
    } cases[] = {
        {u"0", 0},
        {u"190", 190},
        {u"191", 191},
        {u"12abc", 12},
        {u"", 0},
        {u"abc", 0},
        {u"true", 0},
        {u"99999999999999999999", INT32_MAX},  // saturates, never wraps into another code
        {u"4294967486", INT32_MAX},            // 2^32 + 190 would wrap to 190
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.reply));
        container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", c.reply);
        EXPECT_EQ(client().openJumpURL({}), c.expected);
    }
    EXPECT_EQ(container.outstandingReplies(), 0);
}

}  // namespace
