// SPDX-License-Identifier: MIT
// Analytics: the <event> document of an AnalyticsEvent, how it is sent, and
// the panel's own events with their fields and their place after the action.
#include <gtest/gtest.h>

#include <functional>

#include "container/analytics_event.h"
#include "support/panel_fixture.h"

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because an ASSERT may only stand in a function returning
// void. When building fails, the text in out is still returned, so the caller's comparison reports
// as well.
std::string document(const AnalyticsEvent& event) {
    Text out;
    EXPECT_TRUE(buildEventDocument(event, out));
    return u8(out);
}

TEST(AnalyticsEventTest, OnlyTheCodeGivesTheCodeAndAnEmptyParameterList) {
    AnalyticsEvent event;
    event.eventCode = u"VELX_FONTS_GET_MORE";
    EXPECT_EQ(document(event), "<event><eventCode>VELX_FONTS_GET_MORE</eventCode><eventParamData/></event>");

    // Even the default event keeps its two fixed elements: eventCode is written empty, while the
    // other fields are left out when they are empty.
    EXPECT_EQ(document(AnalyticsEvent{}), "<event><eventCode/><eventParamData/></event>");
}

TEST(AnalyticsEventTest, OptionalFieldsAppearInFieldOrderWhenSet) {
    AnalyticsEvent event;
    event.eventCode = u"C";
    event.eventSubCode = u"S";
    event.userTID = u"T";  // userGuid and eventReqActionCode stay empty
    // Both characters are special in XML, so b&< must arrive as b&amp;&lt;.
    event.blob = u"b&<";
    EXPECT_EQ(document(event),
              "<event><eventCode>C</eventCode><eventSubCode>S</eventSubCode><userTID>T</userTID>"
              "<blob>b&amp;&lt;</blob><eventParamData/></event>");

    // These two are assigned after blob and yet must come out before userTID: the order is that of
    // the document, not that of the assignments.
    event.userGuid = u"G";
    event.eventReqActionCode = u"R";
    EXPECT_EQ(document(event),
              "<event><eventCode>C</eventCode><eventSubCode>S</eventSubCode><userGuid>G</userGuid>"
              "<eventReqActionCode>R</eventReqActionCode><userTID>T</userTID><blob>b&amp;&lt;</blob>"
              "<eventParamData/></event>");
}

TEST(AnalyticsEventTest, ParametersKeepTheirOrderAndDuplicates) {
    AnalyticsEvent event;
    event.eventCode = u"C";
    EXPECT_TRUE(event.addEventParam(u"b", u"2"));
    EXPECT_TRUE(event.addEventParam(u"a", u"1"));
    // A second b must stay an entry of its own after a and not replace the first. The quotes stay
    // as they are, since they need no escape in element text.
    EXPECT_TRUE(event.addEventParam(u"b", u"\"3\""));
    // An empty string counts as a value and gives an element without text, unlike the null pointer
    // in the next test.
    EXPECT_TRUE(event.addEventParam(u"empty", u""));
    EXPECT_EQ(document(event),
              "<event><eventCode>C</eventCode><eventParamData>"
              "<eventParam name=\"b\">2</eventParam><eventParam name=\"a\">1</eventParam>"
              "<eventParam name=\"b\">\"3\"</eventParam><eventParam name=\"empty\"/>"
              "</eventParamData></event>");
}

TEST(AnalyticsEventTest, AnAbsentNameOrValueAddsNothing) {
    AnalyticsEvent event;
    // One good parameter goes in first, so the comparison at the end would show both an entry
    // wrongly added and an entry wrongly dropped.
    ASSERT_TRUE(event.addEventParam(u"kept", u"1"));
    EXPECT_FALSE(event.addEventParam(u"name", nullptr));
    EXPECT_FALSE(event.addEventParam(nullptr, u"value"));
    EXPECT_FALSE(event.addEventParam(nullptr, nullptr));
    const std::vector<std::pair<Text, Text>> expected = {{u"kept", u"1"}};
    EXPECT_EQ(event.params, expected);
}

class AnalyticsPanelTest : public PanelTest {
protected:
    // The record is emptied after start(), so that the tests see just what they raise themselves
    // and can compare whole lists and counts.
    void SetUp() override {
        start();
        container.clear();
    }

    // Reads the container's record anew on each call and keeps the order of sending. Filtering by
    // target and name means that an event sent elsewhere would be missing here.
    [[nodiscard]] std::vector<std::string> eventDocuments() const {
        std::vector<std::string> docs;
        for (const MessageRecord& m : container.sentTo(u"Analytics_CoreExt", u"velx.analytics.qds.sendEvent"))
            docs.push_back(u8(m.payload));
        return docs;
    }
};

TEST_F(AnalyticsPanelTest, AnEventGoesToTheAnalyticsExtensionAsItsDocument) {
    AnalyticsEvent event;
    event.eventCode = u"X";
    (void)panel().analytics.sendAnalyticsEvent(event);

    const auto sent = container.sent();
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, u"velx.analytics.qds.sendEvent");
    EXPECT_EQ(sent[0].targetType, u"Applet");
    EXPECT_EQ(sent[0].targetID, u"Analytics_CoreExt");
    EXPECT_EQ(sent[0].targetVersion, u"1.0");
    EXPECT_EQ(sent[0].async, 0);
    EXPECT_EQ(u8(sent[0].payload), "<event><eventCode>X</eventCode><eventParamData/></event>");
}

TEST_F(AnalyticsPanelTest, ThePanelsEventsCarryTheirCodesAndParameters) {
    struct Case {
        const char* name;
        // The panel is passed in rather than captured, so the rows need no panel when the table is
        // built, and each call gets the one panel() returns at that moment.
        std::function<void(FontsAppMessageManager&)> raise;
        std::string expected;
    };
    // The masked row has no eventSubCode element: NULL_SUB_CODE belongs to the other three events
    // and is not a default for every event.
    const Case cases[] = {
        {"link", [](FontsAppMessageManager& p) { p.analytics.sendLinkEvent(u"VELX_FONTS_MANAGE"); },
         "<event><eventCode>VELX_FONTS_MANAGE</eventCode><eventSubCode>NULL_SUB_CODE</eventSubCode>"
         "<eventParamData/></event>"},
        {"start sync", [](FontsAppMessageManager& p) { p.analytics.sendStartSyncEvent(); },
         "<event><eventCode>VELX_SYNC_ACTION_AND_STATE</eventCode><eventSubCode>NULL_SUB_CODE</eventSubCode>"
         "<eventParamData><eventParam name=\"VELX_Sync_Action\">TurnON</eventParam>"
         "<eventParam name=\"VELX_Action_Triggered_From\">Fonts</eventParam>"
         "<eventParam name=\"VELX_Action_Target\">Fonts</eventParam></eventParamData></event>"},
        {"retry", [](FontsAppMessageManager& p) { p.analytics.sendRetryEvent(u"font-42"); },
         "<event><eventCode>VELX_FONTS_RETRY</eventCode><eventSubCode>NULL_SUB_CODE</eventSubCode>"
         "<eventParamData><eventParam name=\"Product_ID\">font-42</eventParam></eventParamData></event>"},
        {"masked", [](FontsAppMessageManager& p) { p.analytics.sendPanelMaskedEvent(); },
         "<event><eventCode>VELX_PANEL_MASKED</eventCode>"
         "<eventParamData><eventParam name=\"PanelName\">FONTS_PANEL</eventParam></eventParamData></event>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the comparison with a list of one also proves that the
        // call raised exactly one event.
        container.clear();
        c.raise(panel());
        EXPECT_EQ(eventDocuments(), std::vector<std::string>{c.expected});
    }
}

TEST_F(AnalyticsPanelTest, ALinkEventWithoutACodeIsNotSent) {
    // A null code must stop the whole event; the record has to stay empty, not hold a document
    // with an empty eventCode.
    panel().analytics.sendLinkEvent(nullptr);
    EXPECT_TRUE(container.sent().empty());
}

TEST_F(AnalyticsPanelTest, EachRetriedFontIsFollowedByItsOwnEvent) {
    panel().agentRequests.sendRetryFontSyncRequests({u"f1", u"f2", u"f3"});

    std::vector<Text> order;
    for (const MessageRecord& m : container.sent()) {
        // Other messages are skipped, so the test fixes the order of these two kinds and leaves
        // room for anything sent between them.
        if (m.message == u"vesk.fonts.RetryFontSyncRequest" || m.message == u"velx.analytics.qds.sendEvent")
            order.push_back(m.message);
    }
    const Text request = u"vesk.fonts.RetryFontSyncRequest";
    const Text event = u"velx.analytics.qds.sendEvent";
    // The alternation is the point: three requests followed by three events would have the same
    // counts and still be wrong.
    EXPECT_EQ(order, (std::vector<Text>{request, event, request, event, request, event}));
    const auto docs = eventDocuments();
    ASSERT_EQ(docs.size(), 3u);
    // The angle brackets make the id match as the full text of an element; f1 inside a longer id
    // such as f10 would not count.
    EXPECT_NE(docs[0].find(">f1<"), std::string::npos);
    EXPECT_NE(docs[2].find(">f3<"), std::string::npos);
}

TEST_F(AnalyticsPanelTest, StartingSyncFromTheStartSyncScreenIsCountedAfterTheRequest) {
    userContext(true, u"OFF");  // the start-sync screen's state
    // Checked first, because in another panel state the rest would test a different case.
    ASSERT_EQ(panel().session.panelState, PanelState::DefaultSyncOff);
    // Drops what the user context itself caused, so the single event counted below comes from
    // startSyncing().
    container.clear();
    panel().sync.startSyncing();

    std::vector<Text> order;
    for (const MessageRecord& m : container.sent()) {
        if (m.message == u"vesk.fonts.UpdatePreferencesRequest" || m.message == u"velx.analytics.qds.sendEvent")
            order.push_back(m.message);
    }
    EXPECT_EQ(order, (std::vector<Text>{u"vesk.fonts.UpdatePreferencesRequest", u"velx.analytics.qds.sendEvent"}));
    ASSERT_EQ(eventDocuments().size(), 1u);
    // The code is enough here; the full text of this event is compared in the table test above.
    EXPECT_NE(eventDocuments()[0].find("VELX_SYNC_ACTION_AND_STATE"), std::string::npos);
}

}  // namespace
