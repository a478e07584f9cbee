// SPDX-License-Identifier: MIT
// INIT and SWITCH_SCREEN as the user interface receives them: addressing, the
// complete INIT tree in document order with each element's text, and the
// screen document.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

#include "support/traffic.h"
#include "support/panel_fixture.h"

namespace {

constexpr const char16_t* kInitPayload = u"<data><uiInstanceID>ui-1</uiInstanceID></data>";
#define IMG "../../../FontsPanel/resource/ui/resources/img/1x/"

// (element path, text) of every element, in document order. A null text marks
// a container; a text starting with "$$$" is the localization key whose text
// the element carries.
const std::pair<const char*, const char*> kInitTree[] = {
    {"data", nullptr},
    {"data/tabDisplayName", "$$$/VELX/FontsPanel/TabTitle"},
    {"data/screens", nullptr},
    {"data/screens/startSync", nullptr},
    {"data/screens/startSync/heroImgPath", IMG "glyphonSyncOn.png"},
    {"data/screens/startSync/headerText", "$$$/VELX/FontsPanel/TextOnHeroImage"},
    {"data/screens/startSync/bulletPoints", nullptr},
    {"data/screens/startSync/bulletPoints/point1", "$$$/VELX/FontsPanel/MainNotify1"},
    {"data/screens/startSync/bulletPoints/point2", "$$$/VELX/FontsPanel/MainNotify2"},
    {"data/screens/startSync/bulletPoints/point3", "$$$/VELX/FontsPanel/MainNotify3"},
    {"data/screens/startSync/infoText", "$$$/VELX/FontsPanel/StartSyncingDescription"},
    {"data/screens/startSync/syncButtonText", "$$$/VELX/FontsPanel/StartSyncing"},
    {"data/screens/startSync/footerText", "$$$/VELX/FontsPanel/LearnMoreBarDescription"},
    {"data/screens/startSync/footerLink", "$$$/VELX/FontsPanel/LearnMoreBarLink"},
    {"data/screens/welcome", nullptr},
    {"data/screens/welcome/heroImgPath", IMG "glyphonSyncOn.png"},
    {"data/screens/welcome/headerText", "$$$/VELX/FontsPanel/TextOnHeroImage"},
    {"data/screens/welcome/bulletPoints", nullptr},
    {"data/screens/welcome/bulletPoints/point1", "$$$/VELX/FontsPanel/MainNotify1"},
    {"data/screens/welcome/bulletPoints/point2", "$$$/VELX/FontsPanel/MainNotify2"},
    {"data/screens/welcome/bulletPoints/point3", "$$$/VELX/FontsPanel/MainNotify3"},
    {"data/screens/welcome/infoText", "$$$/VELX/FontsPanel/WelcomeScreenDescription"},
    {"data/screens/welcome/syncButtonText", "$$$/VELX/FontsPanel/BrowseGlyphOn"},
    {"data/screens/welcome/footerText", "$$$/VELX/FontsPanel/LearnMoreBarDescription"},
    {"data/screens/welcome/footerLink", "$$$/VELX/FontsPanel/LearnMoreBarLink"},
    {"data/screens/syncOff", nullptr},
    {"data/screens/syncOff/syncOffImagePath", IMG "Fonts-Pause.png"},
    {"data/screens/syncOff/syncOffTitle", "$$$/VELX/SyncOffDlg/FontSyncOff"},
    {"data/screens/syncOff/syncOffDescription", "$$$/VELX/SyncOffDlg/FontSyncOffDesc"},
    {"data/screens/syncOff/synOnButtonText", "$$$/VELX/SyncOffDlg/ResumeSync"},
    {"data/screens/fontsDisabled", nullptr},
    {"data/screens/fontsDisabled/maskDisabledByAdministrator", "$$$/VELX/FontsPanel/MaskDisabledByAdministrator"},
    {"data/screens/fontsDisabled/maskDisabledFontsUnaccessible", "$$$/VELX/FontsPanel/MaskDisabledFontsUnaccessible"},
    {"data/screens/synced", nullptr},
    {"data/screens/synced/headerBrowseFontsText", "$$$/VELX/FontsPanel/SyncGlyphOn"},
    {"data/screens/synced/headerManageFontsText", "$$$/VELX/FontsPanel/ManageFonts"},
    {"data/screens/synced/installedStateText", "$$$/VELX/FontsPanel/Installed"},
    {"data/screens/synced/retryButtonText", "$$$/VELX/FontsPanel/Retry"},
    {"data/screens/synced/learnMoreText", "$$$/VELX/FontsPanel/LearnMore"},
    {"data/screens/synced/conflictErrorText", "$$$/VELX/FontsPanel/FontsConflict"},
    {"data/screens/synced/downloadFailedText", "$$$/VELX/FontsPanel/SyncFailed"},
    {"data/screens/synced/errorIconPath", IMG "fonts-error-icon.png"},
    {"data/screens/synced/syncedIconPath", IMG "notification-checkmark.png"},
    {"data/screens/synced/syncingNSpinnerImgPath", IMG "spinner-small-blue.png"},
    {"data/screens/synced/waitingSpinnerImgPath", IMG "spinner-small-white.png"},
    {"data/screens/waiting", nullptr},
    {"data/screens/waiting/waitingBlueSpinnerPath", IMG "spinner-big-blue.png"},
};
#undef IMG

struct Element {
    std::string path;
    std::string text;
    bool container = false;
    bool hasAttributes = false;
    friend bool operator==(const Element&, const Element&) = default;
};

void flatten(const pugi::xml_node& node, const std::string& parent, std::vector<Element>& out) {
    const std::string path = parent.empty() ? node.name() : parent + "/" + node.name();
    Element e{path, "", false, node.first_attribute() != pugi::xml_attribute()};
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element) e.container = true;
        if (child.type() == pugi::node_pcdata) e.text += child.value();
    }
    out.push_back(e);
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) flatten(child, path, out);
}

std::vector<Element> elementsOf(const Text& payload) {
    pugi::xml_document doc;
    std::vector<Element> out;
    if (doc.load_string(toUtf8(payload).c_str())) flatten(doc.document_element(), "", out);
    return out;
}

// The localization extension answers every key with `prefix` + the key itself,
// so each element's text names the key it was filled from.
void answerWithKeys(FakeContainer& container, std::string prefix) {
    container.respond(u"LocManager_CoreExt", u"LocalizeData", [prefix](const MessageRecord& request) {
        const Text requested = traffic::xmlValue(request.payload, u"//localizeData/data");
        return u"<localizedData><data>" + fromUtf8(prefix) + requested.substr(0, requested.find(u'=')) +
               u"</data></localizedData>";
    });
}

std::vector<Element> expectedTree(const std::string& prefix, bool lookupsFail) {
    std::vector<Element> out;
    for (const auto& [path, text] : kInitTree) {
        Element e{path, "", text == nullptr, false};
        if (text && std::string(text).starts_with("$$$")) {
            e.text = lookupsFail ? "Undefined" : prefix + text;
        } else if (text) {
            e.text = text;
        }
        out.push_back(e);
    }
    return out;
}

class PanelUiMessagesTest : public PanelTest {};

TEST_F(PanelUiMessagesTest, InitCarriesEveryScreenInDocumentOrder) {
    const struct {
        const char* name;
        bool lookupsFail;
    } cases[] = {{"localized", false}, {"lookups fail", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        if (c.lookupsFail) {
            container.reply(u"LocManager_CoreExt", u"LocalizeData", u"");
        } else {
            answerWithKeys(container, "");
        }
        container.clear();
        EXPECT_EQ(deliverText(u"Init", kInitPayload), u"Success");

        const auto inits = container.sentTo(u"FontsPanel_UI", u"INIT");
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(inits[0].targetType, u"Applet");
        EXPECT_EQ(inits[0].targetVersion, u"1.0");
        EXPECT_EQ(inits[0].targetInstanceID, u"");
        // Failed lookups go out as "Undefined"; no element is ever left out.
        EXPECT_EQ(elementsOf(inits[0].payload), expectedTree("", c.lookupsFail));
        EXPECT_TRUE(container.logged(u"Sending INIT message to UI"));
        EXPECT_TRUE(container.logged(u"sending INIT message to UI"));
    }
}

TEST_F(PanelUiMessagesTest, SecondInitSendsTheWholeDocumentWithTextsLoadedAgain) {
    start();
    answerWithKeys(container, "first:");
    deliver(u"Init", kInitPayload);
    answerWithKeys(container, "second:");
    container.clear();
    deliver(u"Init", kInitPayload);
    const auto inits = container.sentTo(u"FontsPanel_UI", u"INIT");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(elementsOf(inits[0].payload), expectedTree("second:", false));
}

TEST_F(PanelUiMessagesTest, SwitchScreenNamesTheScreenOnly) {
    start();
    container.clear();
    panel().controller.sendSwitchScreen(u"DisabledScreen");
    const auto sent = container.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetType, u"Applet");
    EXPECT_EQ(sent[0].targetID, u"FontsPanel_UI");
    EXPECT_EQ(sent[0].targetVersion, u"1.0");
    EXPECT_EQ(sent[0].message, u"SWITCH_SCREEN");
    EXPECT_EQ(sent[0].payload, u"<data><screen>DisabledScreen</screen></data>");
    EXPECT_TRUE(container.logged(u"Sending SWITCHSCREEN message to UI"));
}

}  // namespace
