// SPDX-License-Identifier: MIT
// The locale and the localized texts.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

// Plays the host's side through a fake container: a test scripts the reply to a locale or text
// request, calls the localization component, then checks the value that came back and the payload
// that went out. SetUp constructs the panel without driving it any further, so the requests a test
// sees come from its own calls. The loaders add a second path: they put one request per key and
// store the answers in the panel's texts, and requestedKeys reads the keys back from the recorded
// payloads.
class LocalizationTest : public PanelTest {
protected:
    void SetUp() override { construct(); }

    // The key texts of the LocalizeData requests sent so far, in order.
    std::vector<Text> requestedKeys() const {
        // A payload that does not load, or that holds no key, adds nothing here, so the result can
        // be shorter than the number of requests. Callers that index into it check its size first.
        std::vector<Text> keys;
        for (const auto& m : container.sent(u"LocalizeData")) {
            XMLParser xml;
            Text key;
            if (xml.initWithXMLString(m.payload) && xml.stringValueForXQuery(u"//localize/localizeData/data", key))
                keys.push_back(key);
        }
        return keys;
    }
};

TEST_F(LocalizationTest, LocaleFallsBackToEnUs) {
    EXPECT_EQ(panel().localization.getLocaleForApplet(), u"en_US");
    // The fallback above is not remembered: the next call asks again and takes the reply scripted
    // in between.
    container.reply(u"LocManager_CoreExt", u"GetLocaleForApplet", u"zh_TW");
    EXPECT_EQ(panel().localization.getLocaleForApplet(), u"zh_TW");
    EXPECT_TRUE(container.logged(u"Locale Used for applet: zh_TW"));
}

TEST_F(LocalizationTest, RequestsCarryTheDictionaryPathAndNoSender) {
    container.reply(u"LocManager_CoreExt", u"LocalizeData", u"<localizedData><data>Hallo</data></localizedData>");
    // The text comes from the reply, not from the default that follows the equals sign in the key.
    EXPECT_EQ(panel().localization.localizeString(u"$$$/VELX/FontsPanel/Others=+@#num@# Others"), u"Hallo");
    const auto sent = container.sent(u"LocalizeData");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetType, u"Applet");
    EXPECT_EQ(sent[0].targetID, u"LocManager_CoreExt");
    EXPECT_EQ(sent[0].targetVersion, u"1.0");
    EXPECT_EQ(sent[0].async, 0);
    // Empty sender fields set these requests apart from those sent through the manager's
    // sendMessage, which fills them in.
    EXPECT_TRUE(sent[0].sourceID.empty() && sent[0].sourceVersion.empty() && sent[0].sourceInstanceID.empty());
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(sent[0].payload));
    Text value;
    ASSERT_TRUE(xml.stringValueForXQuery(u"//localize/appletID", value));
    EXPECT_EQ(value, u"FontsPanel_BL");
    ASSERT_TRUE(xml.stringValueForXQuery(u"//localize/appletVersion", value));
    EXPECT_EQ(value, u"1.0");
    ASSERT_TRUE(xml.stringValueForXQuery(u"//localize/path", value));
    EXPECT_EQ(value, u"C:\\Panels\\Fonts\\resource\\Dictionary");
    EXPECT_EQ(requestedKeys(), (std::vector<Text>{u"$$$/VELX/FontsPanel/Others=+@#num@# Others"}));
}

TEST_F(LocalizationTest, FolderEndingInBackslashDoublesIt) {
    // The folder is joined without a look at its last character, so one that already ends in a
    // separator yields two in a row.
    manager->appletDIR = u"D:\\Fonts\\";
    EXPECT_EQ(panel().localization.dictionaryPath(), u"D:\\Fonts\\\\resource\\Dictionary");
}

TEST_F(LocalizationTest, UnusableRepliesGiveUndefined) {
    // Each reply fails at a different point: no data element, no text at all, no markup, a wrong
    // element name, a data element that is empty, and a document that breaks off. An empty
    // translation therefore counts as none.
    const Text replies[] = {u"<undefined/>", u"", u"plain text", u"<localizedData><other>x</other></localizedData>",
                            u"<localizedData><data></data></localizedData>", u"<localizedData><data>"};
    for (const Text& reply : replies) {
        SCOPED_TRACE(u8(reply));
        container.reply(u"LocManager_CoreExt", u"LocalizeData", reply);
        EXPECT_EQ(panel().localization.localizeString(u"$$$/VELX/ErDlg/Done=Done"), u"Undefined");
    }
}

TEST_F(LocalizationTest, LoadersAskEveryKeyInOrder) {
    // Echoes the default text of the key, the part after its first equals sign:
    // "$$$/VELX/ErDlg/Done=Done" is answered with "Done". The stored texts can then be checked
    // without a dictionary.
    container.respond(u"LocManager_CoreExt", u"LocalizeData", [](const MessageRecord& r) {
        XMLParser xml;
        Text key;
        (void)xml.initWithXMLString(r.payload);
        (void)xml.stringValueForXQuery(u"//data", key);
        return u"<localizedData><data>" + key.substr(key.find(u'=') + 1) + u"</data></localizedData>";
    });
    EXPECT_TRUE(panel().localization.initLocalization());
    EXPECT_TRUE(panel().localization.initErrDlgLocalization());
    // The first loader accounts for indexes 0 to 34 and the error dialog for 35 to 42, which makes
    // 35 + 8 = 43 requests. A key added to either loader shifts the numbers below.
    EXPECT_EQ(container.count(u"LocalizeData"), 43u);
    const auto keys = requestedKeys();
    ASSERT_EQ(keys.size(), 43u);
    EXPECT_EQ(keys[0], u"$$$/VELX/FontsPanel/Installed=synced");
    EXPECT_EQ(keys[3], u"$$$/VELX/FontsPanel/Others=+@#num@# Others");
    EXPECT_EQ(keys[9], u"$$$/VELX/FontsPanel/ResumeSync=Resume Sync");
    EXPECT_EQ(keys[25], u"$$$/VELX/FontsPanel/Installed=synced");  // looked up again for INIT
    EXPECT_EQ(keys[34], u"$$$/VELX/FontsPanel/MaskDisabledFontsUnaccessible=You don't have access to GlyphOn Fonts");
    EXPECT_EQ(keys[35], u"$$$/VELX/ErDlg/Heading=There was a problem syncing one or more fonts");
    EXPECT_EQ(keys[42], u"$$$/VELX/ErDlg/Done=Done");
    EXPECT_EQ(panel().texts.startSyncingDescription,
              u"GlyphOn is turned off. When you turn it on, fonts\nyou have selected from the GlyphOn library will "
              u"be\nsynced to your computer.");
    EXPECT_EQ(panel().texts.others, u"+@#num@# Others");
    EXPECT_EQ(panel().texts.erDlgConflictSubHeading, u"Font named @#name@# conflicts with the one from GlyphOn.");
    EXPECT_TRUE(container.logged(u"Inside initLocalization"));
    EXPECT_TRUE(container.logged(u"Inside initErrDlgLocalization"));

    // Drops the 43 recorded requests so that the next count belongs to the preferences loader
    // alone; the scripted responder stays in force.
    container.clear();
    EXPECT_TRUE(panel().localization.initPrefsLocalization());
    EXPECT_EQ(container.count(u"LocalizeData"), 7u);
    EXPECT_EQ(panel().texts.prefsSyncState, u"GlyphOn On/Off");
    EXPECT_EQ(panel().texts.prefsSettings, u"Settings");
}

TEST_F(LocalizationTest, UndefinedEverywhereWhenTheExtensionKnowsNothing) {
    container.reply(u"LocManager_CoreExt", u"LocalizeData", u"<undefined/>");
    // A failed lookup does not stop the loader: it stores "Undefined" and goes on, as two texts
    // from different keys show.
    panel().localization.initLocalization();
    EXPECT_EQ(panel().texts.tabTitle, u"Undefined");
    EXPECT_EQ(panel().texts.maskDisabledByAdministrator, u"Undefined");
}

}  // namespace
