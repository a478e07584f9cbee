// SPDX-License-Identifier: MIT
// The panel manager's start-up: registrations, subscriptions, identities,
// and the single instance.
#include <gtest/gtest.h>

#include <thread>

#include "messaging/panel_messages.h"
#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

class ManagerTest : public PanelTest {};

std::vector<Text> texts(XMLParser& xml, const Text& query) {
    std::vector<Text> out;
    int32_t count = 0;
    const auto list = xml.getNodeListForXQuery(query, &count);
    for (int32_t i = 0; i < count; ++i) {
        const auto node = xml.getNodeAtIndexFromNodeList(list, i);
        const auto map = xml.getMapOfNode(node);
        out.push_back(map.empty() ? Text() : map.begin()->second);
    }
    return out;
}

TEST_F(ManagerTest, SubscribesAtTheCommandCentreOnce) {
    start();
    const auto sent = container.sent(u"VELX.CmdCntr.registerMsg");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetType, u"CmdCtr");
    EXPECT_EQ(sent[0].async, 1);
    EXPECT_EQ(sent[0].targetID, u"");
    EXPECT_EQ(sent[0].sourceID, u"FontsPanel_BL");
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(sent[0].payload));
    EXPECT_EQ(
        texts(xml, u"//msgTypes/msgType"),
        (std::vector<Text>{u"velx.fonts.FontsInfoResponse", u"velx.fonts.PreferencesResponse",
                           u"velx.fonts.FontsInfoPush", u"velx.fonts.RetryFontSyncResponse",
                           u"velx.fonts.UpdatePreferencesResponse", u"velx.fonts.getGlyphOnFontsSyncStatusRequest",
                           u"velx.fonts.setGlyphOnFontsSyncStatusRequest", u"velx.app.UserContextData"}));
}

TEST_F(ManagerTest, RegistersTheClickPropertiesWithTheCore) {
    start();
    const auto sent = container.sent(u"RegisterProperties");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetType, u"Core");
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(sent[0].payload));
    XMLNodeHandle root;
    ASSERT_TRUE(xml.getRootNode(root));
    EXPECT_EQ(xml.getAttrsMapOfNode(root), (TextMap{{u"targetID", u"FontsPanel_BL"},
                                                    {u"targetVersion", u"1.0"},
                                                    {u"targetInstanceID", u"inst-1"},
                                                    {u"targetMessage", u"HandleMessagesFromUI"}}));
    EXPECT_EQ(
        texts(xml, u"//propertyBindings/propertyID"),
        (std::vector<Text>{u"handleFooterLinkClick", u"handleBrowseGlyphOnButtonClick", u"handleSyncOnButtonClick",
                           u"handleAddFontsFromGlyphOnButtonClick", u"handleManageFontsButtonClick",
                           u"handleLearnMoreLinkClick", u"handleRetryButtonClick", u"fontFamilyNameClick",
                           u"showFontsTab", u"handleFontsLearnMoreClickOnMaskScreen"}));
}

TEST_F(ManagerTest, StartUpTrafficInOrder) {
    container.reply(u"LocManager_CoreExt", u"GetLocaleForApplet", u"de_DE");
    start();
    EXPECT_EQ(container.sentNames(), (std::vector<Text>{u"VELX.CmdCntr.registerMsg", u"GetLocalConfigXmlPath",
                                                        u"GetLocaleForApplet", u"RegisterProperties"}));
    EXPECT_EQ(panel().locale, u"de_DE");
    ASSERT_NE(panel().context.container(), nullptr);
    EXPECT_EQ(panel().context.container()->sourceID, u"FontsPanel_BL");
    EXPECT_EQ(panel().context.container()->sourceInstanceID, u"inst-1");
    EXPECT_EQ(panel().context.container()->targetID, u"Q7Container_BL");
    EXPECT_NE(panel().context.commandCentre(), nullptr);
    // The store gave no configuration path, so there is no host configuration.
    EXPECT_EQ(panel().context.hostConfiguration(), nullptr);
}

TEST_F(ManagerTest, BindsEachRowOfTheMessageTableWithItsKindAndNothingElse) {
    start();
    size_t payloads = 0, records = 0;
    for (const PanelMessage& m : panel_messages::kAll) {
        const Text name(m.name);
        EXPECT_EQ(payloadHandlerTable().count(name), m.kind == HandlerKind::Payload ? 1u : 0u) << u8(name);
        EXPECT_EQ(recordHandlerTable().count(name), m.kind == HandlerKind::Record ? 1u : 0u) << u8(name);
        payloads += m.kind == HandlerKind::Payload;
        records += m.kind == HandlerKind::Record;
    }
    EXPECT_EQ(payloadHandlerTable().size(), payloads);
    EXPECT_EQ(recordHandlerTable().size(), records);
    EXPECT_EQ(payloads + records, 28u);
}

TEST_F(ManagerTest, SubscribedPreferencesResponseIsNotHandled) {
    start();
    container.clear();
    EXPECT_EQ(deliverText(u"velx.fonts.PreferencesResponse", u"<response/>"), u"");
    EXPECT_EQ(container.loggedCount(u"WARN: velx.fonts.PreferencesResponse message is not defined"), 1u);
}

TEST_F(ManagerTest, AliasesReachTheSameHandler) {
    struct Pair {
        const char16_t* a;
        const char16_t* b;
        const char16_t* payload;
    } pairs[] = {{u"RetryFontSyncResponse", u"velx.fonts.RetryFontSyncResponse", u"<response/>"},
                 {u"UserContextData", u"velx.app.UserContextData", u"not xml"}};
    // Each name on a fresh panel: same reply, same log lines.
    auto run = [this](const char16_t* name, const char16_t* payload) {
        start();
        container.clear();
        const Text reply = deliverText(name, payload);
        std::vector<Text> lines;
        for (const auto& l : container.lines()) lines.push_back(l.text);
        return std::make_pair(reply, lines);
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(u8(p.a));
        const auto first = run(p.a, p.payload);
        EXPECT_EQ(run(p.b, p.payload), first);
        EXPECT_FALSE(first.first.empty());
    }
}

TEST_F(ManagerTest, SurvivesAContainerWithoutCallbacks) {
    manager = std::make_unique<FontsAppMessageManager>(testSettings());
    EXPECT_EQ(manager->initialize(startupXml(), HostCallbacks{}), 0);
    EXPECT_EQ(manager->locale, u"en_US");
    EXPECT_EQ(manager->appletInstanceID, u"inst-1");
}

TEST_F(ManagerTest, MembersStartAtTheirInitialValues) {
    construct();
    const auto& m = panel();
    EXPECT_EQ(m.session.panelState, PanelState::Waiting);
    EXPECT_EQ(m.session.previousState, PanelState::Waiting);
    EXPECT_TRUE(m.requestId.empty());
    EXPECT_FALSE(m.session.panelHasFocus);
    EXPECT_TRUE(m.session.isSyncOff);
    EXPECT_FALSE(m.session.fontsInfoReceived);
    EXPECT_TRUE(m.session.isWaiting);
    EXPECT_FALSE(m.session.isSignedIn);
    EXPECT_TRUE(m.session.isPanelEnabled);
    EXPECT_FALSE(m.session.isInitSent);
    EXPECT_EQ(m.session.defaultFontSync, 9999);
    EXPECT_TRUE(m.session.uiUpdatesAllowed);
    EXPECT_FALSE(m.isVeskerLaunched);
    EXPECT_FALSE(m.session.isPanelFrozen);
    EXPECT_TRUE(m.session.pendingExternalRequests.empty());
    EXPECT_EQ(Text(m.MessengerLock.name), u"VELX.FONTS.PANEL.BL.MESSENGER.LOCK.ID");
    EXPECT_FALSE(m.session.userContextReceived);
    EXPECT_TRUE(m.session.firstUserContextPending);
    EXPECT_FALSE(m.session.refreshPending);
    EXPECT_EQ(m.session.lastParseResult, ParseResult::NoneYet);
    EXPECT_FALSE(m.session.modelChanged);
    EXPECT_NE(m.workerThread, nullptr);
    EXPECT_EQ(m.session.lastURLClicked, LastURLClicked::None);
    EXPECT_TRUE(m.session.uiInstances.empty());
    EXPECT_FALSE(m.session.prefsRequestPending);
    EXPECT_FALSE(m.session.lastPanelHidden);
}

TEST(ManagerInstance, TwoThreadsGetTheSameObject) {
    FontsAppMessageManager* seen[2] = {};
    std::thread a([&] { seen[0] = &FontsAppMessageManager::instance(); });
    std::thread b([&] { seen[1] = &FontsAppMessageManager::instance(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &FontsAppMessageManager::instance());
}

}  // namespace
