// SPDX-License-Identifier: MIT
// Reads and writes of the preference store.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

class PrefsStoreTest : public PanelTest {
protected:
    // Calls construct() and not the start() of the analytics fixture: these tests call the store
    // directly.
    void SetUp() override { construct(); }

    // (element, text) pairs of a q7prefs request document, in order.
    static std::vector<std::pair<Text, Text>> children(const Text& payload) {
        // A payload that does not parse gives an empty list, which then differs from the expected
        // pairs and fails the comparison. Since it is a vector, the order of the elements is
        // compared too.
        std::vector<std::pair<Text, Text>> out;
        pugi::xml_document doc;
        if (!doc.load_string(toUtf8(payload).c_str())) return out;
        for (const pugi::xml_node& child : doc.document_element().children()) {
            // text().get() gives an empty string for an element without text, which is how an
            // empty default shows up as a pair.
            out.emplace_back(fromUtf8(child.name()), fromUtf8(child.text().get()));
        }
        return out;
    }

    // Store answering fontSync and the tray key, as a real store would with defaults.
    void store(const Text& fontSync, const Text& tray) {
        // Captured by value, because the handler runs after store() has returned and its
        // parameters may be gone by then.
        container.respond(u"Q7Prefs_CoreExt", u"GetValue", [=](const MessageRecord& r) {
            XMLParser xml;
            Text key, fallback;
            (void)xml.initWithXMLString(r.payload);
            (void)xml.stringValueForXQuery(u"//key", key);
            (void)xml.stringValueForXQuery(u"//default", fallback);
            // Any key other than fontSync gets the tray value, so the handler suits callers that
            // read just these two preferences.
            const Text& stored = key == u"fontSync" ? fontSync : tray;
            // An empty stored value stands for nothing stored: the request's own default goes
            // back. For the tray key that is "1", which makes the first table row read as on.
            return stored.empty() ? fallback : stored;
        });
    }
};

TEST_F(PrefsStoreTest, GetValueDocumentHasGlobalOnlyWhenAsked) {
    panel().prefsStore.GetPrefValue(u"com.tarnis.vel.fonts", u"fontSync", u"", true);
    panel().prefsStore.GetPrefValue(u"com.tarnis.vel.notifications", u"k", u"1", false);
    const auto sent = container.sent(u"GetValue");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].targetType, u"Applet");
    EXPECT_EQ(sent[0].targetID, u"Q7Prefs_CoreExt");
    EXPECT_EQ(sent[0].targetVersion, u"1.0");
    using P = std::vector<std::pair<Text, Text>>;
    // The empty default must still be written as an element, and global comes last. The second
    // request, asked with false, has no global element at all rather than one saying false.
    EXPECT_EQ(children(sent[0].payload), (P{{u"appID", u"com.tarnis.vel.fonts"},
                                            {u"key", u"fontSync"},
                                            {u"default", u""},
                                            {u"encrypted", u"false"},
                                            {u"global", u"true"}}));
    EXPECT_EQ(
        children(sent[1].payload),
        (P{{u"appID", u"com.tarnis.vel.notifications"}, {u"key", u"k"}, {u"default", u"1"}, {u"encrypted", u"false"}}));
}

TEST_F(PrefsStoreTest, SetValueDocument) {
    // The reply is registered before the call, since SetPrefValue hands back the store's answer as
    // its result.
    container.reply(u"Q7Prefs_CoreExt", u"SetValue", u"ok");
    EXPECT_EQ(panel().prefsStore.SetPrefValue(u"com.tarnis.vel.notifications", u"fonts.general.showTrayNotifications",
                                              u"0", false),
              u"ok");
    const auto sent = container.sent(u"SetValue");
    ASSERT_EQ(sent.size(), 1u);
    using P = std::vector<std::pair<Text, Text>>;
    EXPECT_EQ(children(sent[0].payload), (P{{u"appID", u"com.tarnis.vel.notifications"},
                                            {u"key", u"fonts.general.showTrayNotifications"},
                                            {u"value", u"0"},
                                            {u"encrypted", u"false"},
                                            {u"persist", u"true"}}));
    panel().prefsStore.SetPrefValue(u"com.tarnis.vel.fonts", u"fontSync", u"ON", true);
    // Index 1 is this second request, as the record still holds the first. With the flag set,
    // global follows persist at the end.
    EXPECT_EQ(children(container.sent(u"SetValue")[1].payload).back(), (std::pair<Text, Text>{u"global", u"true"}));
}

TEST_F(PrefsStoreTest, PrefsDataReadsExactValues) {
    // Rows give the stored texts and what must be read from them. Sync is on for ON, on or
    // nothing, but not for On or a leading blank; the tray is on for exactly 1, so true and 01
    // both read as off.
    struct Case {
        const char16_t* fontSync;
        const char16_t* tray;
        bool syncOn;
        bool trayOn;
    } cases[] = {
        {u"", u"", true, true},  // nothing stored: sync on, tray default "1"
        {u"ON", u"1", true, true},      {u"OFF", u"0", false, false},  {u"on", u"1", false, true},
        {u"On", u"true", false, false}, {u" ON", u"01", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.fontSync) + "/" + u8(c.tray));
        store(c.fontSync, c.tray);
        // Emptied for each row, so that the two GetValue requests and the log line below belong to
        // this read.
        container.clear();
        const PrefsData data = panel().prefsStore.GetPrefsData();
        EXPECT_EQ(data.fontSyncOn, c.syncOn);
        EXPECT_EQ(data.showTrayNotifications, c.trayOn);
        EXPECT_EQ(container.count(u"GetValue"), 2u);
        // The log line must appear just when nothing was stored. ON also reads as on, but as the
        // user's own choice, and must not log it.
        EXPECT_EQ(container.logged(u"GetPrefsData: Setting sync on as no user pref found"), Text(c.fontSync).empty());
    }
}

// No handler is registered, so not even the default comes back. The missing fontSync still means
// on, while the missing tray value is not "1" and means off; compare the first row of the table
// above, where the store returns the default.
TEST_F(PrefsStoreTest, SilentStoreReadsSyncOnTrayOff) {
    const PrefsData data = panel().prefsStore.GetPrefsData();
    EXPECT_TRUE(data.fontSyncOn);
    EXPECT_FALSE(data.showTrayNotifications);
    EXPECT_TRUE(container.logged(u"Inside GetPrefsData"));
}

}  // namespace
