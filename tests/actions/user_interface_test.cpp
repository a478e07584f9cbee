// SPDX-License-Identifier: MIT
// Clicks of the user interface, "ShowView", freezing and the panel-hidden
// question.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"
#include "support/traffic.h"

namespace {

using traffic::analyticsCodes;
using traffic::openedPages;
using traffic::screens;
using traffic::xmlValue;

constexpr const char16_t* kBase = u"https://fonts.example.test/";

Text click(const Text& property) {
    return u"<propertyChange><propertyID>" + property + u"</propertyID></propertyChange>";
}
Text familyClick(const Text& property, const Text& family) {
    return u"<propertyChange><propertyID>" + property +
           u"</propertyID><data><applet><CommandLineArguments><familyName>" + family +
           u"</familyName></CommandLineArguments></applet></data></propertyChange>";
}

class UiEventsTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        panel().locale = u"en_US";
        container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", u"0");
        container.clear();
    }
    void addFamily(const Text& name, const Text& url, std::map<Text, FontStatus> failed) {
        FontFamily family;
        family.name = name;
        family.familyURL = url;
        family.failedFonts = std::move(failed);
        storeFamily(model(), std::move(family));
    }
};

TEST_F(UiEventsTest, MalformedAndUnknownClicksDoNothing) {
    struct Case {
        const char* name;
        Text payload;
        const char16_t* reply;
    } cases[] = {
        {"not XML", u"handleSyncOnButtonClick", u"Failure"},
        {"empty payload", u"", u"Failure"},
        {"no property", u"<propertyChange><data/></propertyChange>", u"Failure"},
        {"property outside propertyChange", u"<change><propertyID>handleSyncOnButtonClick</propertyID></change>",
         u"Failure"},
        {"unknown property", click(u"handleSomethingElse"), u"Success"},
        {"wrong letter case", click(u"HandleSyncOnButtonClick"), u"Success"},
        {"empty property", click(u""), u"Success"},
        {"fonts tab", click(u"showFontsTab"), u"Success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reach(PanelState::Synced);

        EXPECT_EQ(deliverText(u"HandleMessagesFromUI", c.payload), c.reply);

        EXPECT_TRUE(container.sent().empty());
        EXPECT_EQ(panel().session.panelState, PanelState::Synced);
        const auto trace = container.findLine(u"HandleMessagesFromUI...." + c.payload);
        ASSERT_TRUE(trace);
        EXPECT_EQ(trace->level, 20);
        EXPECT_EQ(trace->component, u"FontsAppBL");
        EXPECT_EQ(trace->subComponent, u"FontsPanel_BL");
    }
}

TEST_F(UiEventsTest, EachClickStartsItsAction) {
    struct Case {
        const char16_t* property;
        PanelState state;
        const char16_t* page;   // path after the base URL, or nullptr
        const char16_t* event;  // analytics code, or nullptr
        bool syncOn;
    } cases[] = {
        {u"handleFooterLinkClick", PanelState::Synced, u"d/e835121358?locale=en_US", nullptr, false},
        {u"handleBrowseGlyphOnButtonClick", PanelState::Welcome, u"d/dd01e5bd12?locale=en_US",
         u"VELX_FONTS_BROWSE_ON_GN", false},
        {u"handleBrowseGlyphOnButtonClick", PanelState::DefaultSyncOff, nullptr, u"VELX_SYNC_ACTION_AND_STATE", true},
        {u"handleSyncOnButtonClick", PanelState::SyncOff, nullptr, nullptr, true},
        {u"handleAddFontsFromGlyphOnButtonClick", PanelState::Synced, u"d/dd01e5bd12?locale=en_US",
         u"VELX_FONTS_GET_MORE", false},
        {u"handleManageFontsButtonClick", PanelState::Synced, u"d/c584715345?locale=en_US", u"VELX_FONTS_MANAGE",
         false},
        {u"handleFontsLearnMoreClickOnMaskScreen", PanelState::Synced, u"d/cc33252ec5?locale=en_US", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.property) + " in state " + std::to_string(static_cast<int>(c.state)));
        reach(c.state, true);
        panel().locale = u"en_US";

        EXPECT_EQ(deliverText(u"HandleMessagesFromUI", click(c.property)), u"Success");

        const std::vector<Text> pages = c.page ? std::vector<Text>{Text(kBase) + c.page} : std::vector<Text>{};
        EXPECT_EQ(openedPages(container), pages);
        const std::vector<Text> events = c.event ? std::vector<Text>{c.event} : std::vector<Text>{};
        EXPECT_EQ(analyticsCodes(container), events);
        EXPECT_EQ(container.logged(u"SyncOn Called"), c.syncOn);
        EXPECT_EQ(screens(container), c.syncOn ? std::vector<Text>{u"WaitingScreen"} : std::vector<Text>{});
    }
}

TEST_F(UiEventsTest, FamilyNameClickOpensTheFamilyPageWhateverTheLetterCase) {
    addFamily(u"Minion Sans", u"https://f.test/minion?x=1&y=2", {});
    addFamily(u"No Link", u"", {});
    struct Case {
        const char* name;
        Text payload;
        bool opens;
    } cases[] = {
        {"same case", familyClick(u"fontFamilyNameClick", u"Minion Sans"), true},
        {"other case", familyClick(u"fontFamilyNameClick", u"mINION sANS"), true},
        {"family not in the model", familyClick(u"fontFamilyNameClick", u"Unknown"), false},
        {"empty family name", familyClick(u"fontFamilyNameClick", u""), false},
        {"no family name", click(u"fontFamilyNameClick"), false},
        {"family without a URL", familyClick(u"fontFamilyNameClick", u"No Link"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        EXPECT_EQ(deliverText(u"HandleMessagesFromUI", c.payload), u"Success");
        const std::vector<Text> pages =
            c.opens ? std::vector<Text>{Text(kBase) + u"i?url=https://f.test/minion?x=1&y=2&locale=en_US"}
                    : std::vector<Text>{};
        EXPECT_EQ(openedPages(container), pages);
        if (!c.opens) {
            EXPECT_TRUE(container.sent().empty());
        }
    }
}

TEST_F(UiEventsTest, RetryClickRetriesEachFailedFontOfTheFamily) {
    addFamily(u"Minion Sans", u"https://f.test/minion",
              {{u"f2", FontStatus::DownloadFailed}, {u"f1", FontStatus::Conflict}});
    addFamily(u"All Good", u"https://f.test/good", {});
    struct Case {
        const char* name;
        Text payload;
        std::vector<Text> fontIds;
    } cases[] = {
        {"other letter case, ascending ids", familyClick(u"handleRetryButtonClick", u"MINION sans"), {u"f1", u"f2"}},
        {"no failed fonts", familyClick(u"handleRetryButtonClick", u"All Good"), {}},
        {"family not in the model", familyClick(u"handleRetryButtonClick", u"Unknown"), {}},
        {"empty family name", familyClick(u"handleRetryButtonClick", u""), {}},
        {"no family name", click(u"handleRetryButtonClick"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        // Each row starts with updates allowed; a retry click of an earlier row held them back.
        panel().session.uiUpdatesAllowed = true;

        EXPECT_EQ(deliverText(u"HandleMessagesFromUI", c.payload), u"Success");

        std::vector<Text> retried;
        for (const MessageRecord& m : container.sentTo(u"VESK", u"vesk.fonts.RetryFontSyncRequest"))
            retried.push_back(xmlValue(m.payload, u"//fontId"));
        EXPECT_EQ(retried, c.fontIds);
        EXPECT_EQ(analyticsCodes(container).size(), c.fontIds.size());
        EXPECT_EQ(panel().session.uiUpdatesAllowed, c.fontIds.empty());
        if (c.fontIds.empty()) {
            EXPECT_TRUE(container.sent().empty());
        }
    }
}

TEST_F(UiEventsTest, ShowViewWithFocusAsksForFontsWhileSyncIsOnAndTheyAreDue) {
    struct Case {
        bool syncOff;
        PanelState state;
        bool fontsInfoReceived;
        bool asks;
    } cases[] = {
        {false, PanelState::Waiting, true, true},
        {false, PanelState::Synced, false, true},
        {false, PanelState::Synced, true, false},
        {true, PanelState::Waiting, false, false},
    };
    openView();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.syncOff) + "/" + std::to_string(static_cast<int>(c.state)) + "/" +
                     std::to_string(c.fontsInfoReceived));
        container.clear();
        // A table over the sync flag, the state and whether fonts arrived.
        panel().session.isSyncOff = c.syncOff;
        panel().session.panelState = c.state;
        panel().session.fontsInfoReceived = c.fontsInfoReceived;

        deliver(u"ShowView", u"<view><isvisible>1</isvisible></view>");

        EXPECT_EQ(container.sentTo(u"VESK", u"vesk.fonts.FontsInfoRequest").size(), c.asks ? 1u : 0u);
        EXPECT_EQ(screens(container).size(), 1u);
    }
}

TEST_F(UiEventsTest, LearnMoreShowsTheErrorDialogForAnyNamedFamily) {
    addFamily(u"Minion Sans", u"https://f.test/minion", {{u"f1", FontStatus::Conflict}});
    struct Case {
        const char* name;
        Text payload;
        bool shows;
    } cases[] = {
        {"family in the model", familyClick(u"handleLearnMoreLinkClick", u"minion sans"), true},
        // The dialog itself copes with a family it cannot find (it shows an empty list).
        {"family not in the model", familyClick(u"handleLearnMoreLinkClick", u"Unknown"), true},
        {"empty family name", familyClick(u"handleLearnMoreLinkClick", u""), false},
        {"no family name", click(u"handleLearnMoreLinkClick"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        EXPECT_EQ(deliverText(u"HandleMessagesFromUI", c.payload), u"Success");
        EXPECT_EQ(container.count(u"ShowAlertWithList"), c.shows ? 1u : 0u);
        EXPECT_EQ(container.logged(u"Inside handleErrorDialog"), c.shows);
    }
}

TEST_F(UiEventsTest, ShowViewFollowsTheFocusAndForwardsTheMessage) {
    container.reply({}, u"GetAppletRelation",
                    u"<relation><relative_name>Sibling_BL</relative_name>"
                    u"<relative_version>2.0</relative_version></relation>");
    reach(PanelState::Synced);
    struct Case {
        const char* name;
        Text payload;
        const char16_t* reply;
        bool focusAfter;  // focus starts as the opposite of this for "1" and "0", true otherwise
        bool forwarded;
        bool shown;  // screen and visited status
        Text sentPayload = {};  // what is forwarded, when not the payload itself
    } cases[] = {
        {"not XML", u"isvisible=1", u"<error/>", true, false, false},
        {"no isvisible", u"<view><other>1</other></view>", u"Success", true, false, false},
        {"focus", u"<view><isvisible>1</isvisible></view>", u"Success", true, true, true},
        {"no focus", u"<view><isvisible>0</isvisible></view>", u"Success", false, true, false},
        {"other value", u"<view><isvisible>yes</isvisible></view>", u"Success", true, true, false},
        // What a peer's parser would refuse never leaves: the document alone,
        // its characters by the one rule, and no markup it cannot read.
        {"junk after the document", u"<view><isvisible>1</isvisible></view>\x01]", u"Success", true, true, true,
         u"<view><isvisible>1</isvisible></view>"},
        {"characters XML lacks", u"<view a=\"\uFFFE\"><isvisible>0</isvisible>\uFFFF</view>", u"Success", false, true,
         false, u"<view a=\"\uFFFD\"><isvisible>0</isvisible>\uFFFD</view>"},
        {"repeated attribute", u"<view a=\"1\" a=\"2\"><isvisible>1</isvisible></view>", u"Success", true, false, true},
        {"name XML lacks", u"<view><isvisible>1</isvisible><n\u00D7/></view>", u"Success", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool changes = xmlValue(c.payload, u"//isvisible") == u"1" || xmlValue(c.payload, u"//isvisible") == u"0";
        deliver(u"ShowView", (changes ? !c.focusAfter : true) ? u"<view><isvisible>1</isvisible></view>"
                                                              : u"<view><isvisible>0</isvisible></view>");
        container.clear();

        EXPECT_EQ(deliverText(u"ShowView", c.payload), c.reply);

        EXPECT_EQ(panel().session.panelHasFocus, c.focusAfter);
        const auto forwards = container.sent(u"ShowView");
        ASSERT_EQ(forwards.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(forwards[0].targetID, u"Sibling_BL");
            EXPECT_EQ(forwards[0].targetVersion, u"2.0");
            EXPECT_EQ(forwards[0].payload, c.sentPayload.empty() ? c.payload : c.sentPayload);
            EXPECT_EQ(forwards[0].async, 1);
        }
        EXPECT_EQ(screens(container), c.shown ? std::vector<Text>{u"SyncedScreen"} : std::vector<Text>{});
        const auto visited = container.sentTo(u"HomePanel_BL", u"UpdatePanelsVisitedStatus");
        ASSERT_EQ(visited.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(visited[0].targetType, u"Applet");
            EXPECT_EQ(visited[0].targetVersion, u"1.0");
            EXPECT_EQ(visited[0].payload, u"<TabId>FontsPanel_BL</TabId>");
            EXPECT_EQ(visited[0].async, 1);
            EXPECT_TRUE(container.logged(u"ShowView called with focus on fonts panel"));
        }
        if (!c.forwarded && !c.shown) {
            EXPECT_TRUE(container.sent().empty());
        }
    }
}

// Frozen, the preference view's sync switch cannot be used.
TEST_F(UiEventsTest, FreezingDisablesTheSyncSwitchUntilUnfrozen) {
    agentLaunched();
    const auto switchState = [this] {
        container.clear();
        deliver(u"ShowingPreferences");
        const auto shown = container.sentTo(u"FontsPanel_UI", u"ShowingPreferences");
        return shown.empty() ? Text(u"<none>") : xmlValue(shown.back().payload, u"//syncOnOffControlState");
    };
    EXPECT_EQ(switchState(), u"undisabled");
    EXPECT_EQ(deliverText(u"freezePanel", u"whatever"), u"Success");
    EXPECT_EQ(switchState(), u"disabled");
    EXPECT_EQ(deliverText(u"unFreezePanel"), u"Success");
    EXPECT_EQ(switchState(), u"undisabled");
}

TEST_F(UiEventsTest, PanelIsHiddenWhenEitherAnswerIsTrueAndBothAreAlwaysAsked) {
    struct Case {
        const char16_t* own;
        const char16_t* assets;
        bool hidden;
    } cases[] = {
        {u"true", u"true", true}, {u"true", u"false", true}, {u"false", u"true", true}, {u"false", u"false", false},
        {u"", u"", false},        {u"TRUE", u"True", false}, {u"true ", u"yes", false},
    };
    panel().appletID = u"FontsPanelX_BL";
    panel().appletVersion = u"7.2";
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.own) + "/" + u8(c.assets));
        container.clear();
        const Text own = c.own;
        const Text assets = c.assets;
        container.respond(u"Q7Container_BL", u"IsPanelHidden", [own, assets](const MessageRecord& m) {
            return m.payload == u"AssetsPanel_BL" ? assets : own;
        });

        EXPECT_EQ(panel().controller.isPanelUIHidden(), c.hidden);

        const auto asked = container.sent(u"IsPanelHidden");
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].payload, u"FontsPanelX_BL");
        EXPECT_EQ(asked[1].payload, u"AssetsPanel_BL");
        for (const MessageRecord& m : asked) {
            EXPECT_EQ(m.targetType, u"Applet");
            EXPECT_EQ(m.targetID, u"Q7Container_BL");
            EXPECT_EQ(m.targetVersion, u"7.2");
        }
        EXPECT_TRUE(container.logged(u"Inside isPanelUIHidden"));
    }
}

}  // namespace
