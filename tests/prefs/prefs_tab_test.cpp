// SPDX-License-Identifier: MIT
// The Fonts tab of the preferences dialog: its metadata, the two data
// documents for the user interface, and the choices the tab reports back.
#include <gtest/gtest.h>

#include <map>

#include "support/panel_fixture.h"
#include "support/traffic.h"
#include "xml/xml_parser.h"

namespace {

using traffic::xmlValue;

// A panel whose container has a working preference store (keys only; the
// panel's keys do not collide across domains) and a localization extension
// that answers each key's default text behind a "[de]" mark.
class PrefsViewTest : public PanelTest {
protected:
    void SetUp() override {
        container.respond(u"Q7Prefs_CoreExt", u"GetValue", [this](const MessageRecord& m) -> Text {
            if (storeSilent) return {};
            const auto it = store.find(xmlValue(m.payload, u"//q7prefs/key"));
            return it != store.end() ? it->second : xmlValue(m.payload, u"//q7prefs/default");
        });
        container.respond(u"Q7Prefs_CoreExt", u"SetValue", [this](const MessageRecord& m) -> Text {
            store[xmlValue(m.payload, u"//q7prefs/key")] = xmlValue(m.payload, u"//q7prefs/value");
            return u"true";
        });
        container.respond(u"LocManager_CoreExt", u"LocalizeData", [](const MessageRecord& m) -> Text {
            const Text key = xmlValue(m.payload, u"//localize/localizeData/data");
            Text text = u"[de]" + key.substr(key.find(u'=') + 1);
            (void)escapeXMLText(text);
            return u"<localizedData><data>" + text + u"</data></localizedData>";
        });
        start();
        container.clear();
    }

    // Payload of the one message of that name sent to the user interface.
    [[nodiscard]] Text sentToUI(const Text& message) const {
        const auto sent = container.sentTo(u"FontsPanel_UI", message);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        EXPECT_EQ(sent[0].targetType, u"Applet");
        EXPECT_EQ(sent[0].targetVersion, u"1.0");
        return sent[0].payload;
    }

    void allowSwitch(bool launched, bool enabled, bool frozen) {
        panel().isVeskerLaunched = launched;
        // A user context would decide the sync state as well; the table varies this flag alone.
        panel().session.isPanelEnabled = enabled;
        deliver(frozen ? u"freezePanel" : u"unFreezePanel");
    }

    std::map<Text, Text> store;
    bool storeSilent = false;
};

TEST_F(PrefsViewTest, MetadataNamesTheTabUnlessThePanelIsHidden) {
    EXPECT_EQ(u8(deliverText(u"GetPreferencesMetadata")),
              "<PanelPreferencesMetadata><icon>Fonts</icon><tabName>[de]Fonts</tabName></PanelPreferencesMetadata>");

    container.clear();
    container.reply(u"Q7Container_BL", u"IsPanelHidden", u"true");
    const MessageReply hidden = deliver(u"GetPreferencesMetadata");
    EXPECT_EQ(hidden.value(), u"");
    EXPECT_TRUE(container.sent(u"LocalizeData").empty());
}

TEST_F(PrefsViewTest, CreatePrefsViewSendsTheLocalizedViewDocument) {
    allowSwitch(true, true, false);
    store[u"fontSync"] = u"OFF";
    store[u"fonts.general.showTrayNotifications"] = u"1";

    EXPECT_EQ(deliverText(u"CreatePrefsView", u"ignored"), u"Success");

    EXPECT_EQ(u8(sentToUI(u"CreatePrefView")),
              "<data>"
              "<locSyncOnOffHeader>[de]GlyphOn On/Off</locSyncOnOffHeader>"
              "<locSyncOn>[de]GlyphOn Sync</locSyncOn>"
              "<locSyncOff>[de]GlyphOn Sync</locSyncOff>"
              "<locTurningFontSyncOffDesc>[de]Turning Font Sync off will stop syncing fonts, and remove any synced "
              "fonts from your machine.</locTurningFontSyncOffDesc>"
              "<userPreferenceIsFontSyncOn>false</userPreferenceIsFontSyncOn>"
              "<syncOnOffControlState>undisabled</syncOnOffControlState>"
              "<locNotifyHeader>[de]Notifications</locNotifyHeader>"
              "<notificationPref1Name>[de]Show OS Notifications</notificationPref1Name>"
              "<notificationPref1Value>checked</notificationPref1Value>"
              "</data>");
    const auto created = container.findLine(u"Inside CreatePrefsView");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->level, 30);
    EXPECT_TRUE(container.logged(u"sending CreatePrefView"));
}

TEST_F(PrefsViewTest, ShowingPreferencesSendsOnlyTheThreeCurrentValues) {
    struct Case {
        const char* name;
        std::map<Text, Text> stored;
        bool silent;
        const char* syncOn;
        const char* tray;
    };
    const Case cases[] = {
        {"nothing stored", {}, false, "true", "checked"},
        {"sync off, tray off", {{u"fontSync", u"OFF"}, {u"fonts.general.showTrayNotifications", u"0"}}, false, "false",
         "unchecked"},
        {"lower-case on", {{u"fontSync", u"on"}}, false, "false", "checked"},
        {"store does not answer", {}, true, "true", "unchecked"},
    };
    allowSwitch(false, true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        store = c.stored;
        storeSilent = c.silent;

        EXPECT_EQ(deliverText(u"ShowingPreferences"), u"Success");

        EXPECT_EQ(u8(sentToUI(u"ShowingPreferences")),
                  std::string("<data><userPreferenceIsFontSyncOn>") + c.syncOn +
                      "</userPreferenceIsFontSyncOn><syncOnOffControlState>disabled</syncOnOffControlState>"
                      "<notificationPref1Value>" +
                      c.tray + "</notificationPref1Value></data>");
        EXPECT_TRUE(container.sent(u"LocalizeData").empty());
        EXPECT_EQ(container.sent(u"GetValue").size(), 2u);
    }
}

TEST_F(PrefsViewTest, TheSwitchIsUsableOnlyWithTheAgentUpAndThePanelEnabledAndNotFrozen) {
    for (const bool launched : {false, true}) {
        for (const bool enabled : {false, true}) {
            for (const bool frozen : {false, true}) {
                SCOPED_TRACE(testing::Message() << "launched " << launched << " enabled " << enabled << " frozen "
                                                << frozen);
                container.clear();
                allowSwitch(launched, enabled, frozen);
                deliver(u"CreatePrefsView");
                deliver(u"ShowingPreferences");
                const Text expected = launched && enabled && !frozen ? u"undisabled" : u"disabled";
                EXPECT_EQ(xmlValue(sentToUI(u"CreatePrefView"), u"//syncOnOffControlState"), expected);
                EXPECT_EQ(xmlValue(sentToUI(u"ShowingPreferences"), u"//syncOnOffControlState"), expected);
            }
        }
    }
}

TEST_F(PrefsViewTest, TheSyncSwitchAsksTheAgentAndStoresNothingItself) {
    struct Case {
        const char16_t* value;
        const char16_t* line;
        const char16_t* status;
    };
    const Case cases[] = {
        {u"true", u"SyncOn Called", u"ON"},
        {u"TRUE", u"SyncOff Called", u"OFF"},
        {u"false", u"SyncOff Called", u"OFF"},
        {u"", u"SyncOff Called", u"OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.value));
        container.clear();
        const Text payload = u"<pref><UserAction>SyncOn</UserAction><Value>" + Text(c.value) + u"</Value></pref>";
        EXPECT_EQ(deliverText(u"HandlePrefMessagesFromUI", payload), u"Success");

        EXPECT_TRUE(container.logged(c.line));
        const auto requests = container.sent(u"vesk.fonts.UpdatePreferencesRequest");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(xmlValue(requests[0].payload, u"//syncStatus"), c.status);
        EXPECT_TRUE(container.sent(u"SetValue").empty());
    }
}

TEST_F(PrefsViewTest, NotificationChoicesAreStoredUnderTheirKeys) {
    struct Case {
        const char16_t* action;
        const char16_t* value;
        const char* request;  // the SetValue payload; nullptr: nothing is sent
    };
    const Case cases[] = {
        {u"fontShowOsNotification", u"false",
         "<q7prefs><appID>com.tarnis.vel.notifications</appID><key>fonts.general.showTrayNotifications</key>"
         "<value>0</value><encrypted>false</encrypted><persist>true</persist></q7prefs>"},
        {u"fontShowOsNotification", u"true",
         "<q7prefs><appID>com.tarnis.vel.notifications</appID><key>fonts.general.showTrayNotifications</key>"
         "<value>1</value><encrypted>false</encrypted><persist>true</persist></q7prefs>"},
        {u"fontShowHomeFeed", u"true",
         "<q7prefs><appID>com.tarnis.vel.notifications</appID><key>fonts.general.showTimelineNotifications</key>"
         "<value>1</value><encrypted>false</encrypted><persist>true</persist></q7prefs>"},
        {u"fontShowHomeFeed", u"yes",
         "<q7prefs><appID>com.tarnis.vel.notifications</appID><key>fonts.general.showTimelineNotifications</key>"
         "<value>0</value><encrypted>false</encrypted><persist>true</persist></q7prefs>"},
        {u"syncOn", u"true", nullptr},
        {u"SomethingElse", u"true", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.action) + " " + u8(c.value));
        container.clear();
        const Text payload = u"<pref><UserAction>" + Text(c.action) + u"</UserAction><Value>" + c.value +
                             u"</Value></pref>";
        EXPECT_EQ(deliverText(u"HandlePrefMessagesFromUI", payload), u"Success");
        if (c.request) {
            const auto sets = container.sentTo(u"Q7Prefs_CoreExt", u"SetValue");
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(u8(sets[0].payload), c.request);
            EXPECT_EQ(container.sent().size(), 1u);
        } else {
            EXPECT_TRUE(container.sent().empty());
        }
    }
}

TEST_F(PrefsViewTest, AMessageWithoutActionOrValueFails) {
    const Text payloads[] = {
        u"",
        u"UserAction=SyncOn",
        u"<pref><UserAction>SyncOn</UserAction></pref>",
        u"<pref><Value>true</Value></pref>",
        u"<pref><UserAction>SyncOn</UserAction><Value>true</Value>",
    };
    for (const Text& payload : payloads) {
        SCOPED_TRACE(u8(payload));
        container.clear();
        EXPECT_EQ(deliverText(u"HandlePrefMessagesFromUI", payload), u"Failure");
        EXPECT_TRUE(container.sent().empty());
        const auto line = container.findLine(u"HandlePrefMessagesFromUI...." + payload);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->level, 20);
        EXPECT_EQ(line->component, u"FontsAppBL");
        EXPECT_EQ(line->subComponent, u"FontsPanel_BL");
    }
}

TEST_F(PrefsViewTest, ATurnedOffNotificationShowsUncheckedNextTime) {
    deliver(u"HandlePrefMessagesFromUI",
            u"<pref><UserAction>fontShowOsNotification</UserAction><Value>false</Value></pref>");
    deliver(u"ShowingPreferences");
    EXPECT_EQ(xmlValue(sentToUI(u"ShowingPreferences"), u"//notificationPref1Value"), u"unchecked");
}

}  // namespace
