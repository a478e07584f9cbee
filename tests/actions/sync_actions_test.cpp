// SPDX-License-Identifier: MIT
// Sync on and off, the start-sync click, the link retry, proxy credentials
// and the periodic refresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/panel_fixture.h"
#include "support/traffic.h"

namespace {

using traffic::analyticsCodes;
using traffic::lineTexts;
using traffic::openedPages;
using traffic::preferenceRequests;
using traffic::screens;

constexpr const char16_t* kBase = u"https://fonts.example.test/";

class ActionsSyncTest : public PanelTest {
protected:
    void SetUp() override { restart(); }
    // A fresh panel with no stored sync preference.
    void restart() {
        storedSyncPreference(u"");
        start();
        panel().locale = u"en_US";
        container.clear();
    }
    // Agent, sign-in and a context without a default: with sync off stored
    // the panel decides for sync off.
    void decideSyncOff() {
        storedSyncPreference(u"OFF");
        agentLaunched();
        signIn();
        userContext();
        container.clear();
    }
    // A family whose page the agent named, for the family-name click.
    void addFamilyWithPage() {
        FontFamily family;
        family.name = u"Alpha";
        family.familyURL = u"https://f.test/a?b=1&c=2";
        storeFamily(model(), std::move(family));
    }
    // The container fails every page opening with this code (0 opens it).
    void jumpAnswers(const Text& code) { container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", code); }
    [[nodiscard]] bool loggedBefore(const Text& first, const Text& second) const {
        const auto texts = lineTexts(container);
        const auto a = std::find(texts.begin(), texts.end(), first);
        const auto b = std::find(texts.begin(), texts.end(), second);
        return a != texts.end() && b != texts.end() && a < b;
    }
};

TEST_F(ActionsSyncTest, SyncOnWithoutAViewMovesToWaitingAndSendsNoScreen) {
    struct Case {
        bool external;
        const char16_t* firstLine;
    } cases[] = {{false, u"SyncOn Called"}, {true, u"SyncOn Called By External Process"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.firstLine));
        restart();
        decideSyncOff();
        panel().session.isInitSent = true;  // a screen could be sent, but there is no view

        if (c.external) {
            panel().sync.syncOnForExternalProcess(u"ext-1");
        } else {
            panel().sync.syncOn();
        }

        EXPECT_EQ(panel().session.panelState, PanelState::Waiting);
        EXPECT_EQ(panel().session.previousState, PanelState::Waiting);
        EXPECT_TRUE(panel().session.isWaiting);
        EXPECT_TRUE(screens(container).empty());
        EXPECT_TRUE(loggedBefore(c.firstLine, u"Showing Waiting State"));
        EXPECT_EQ(container.findLine(c.firstLine)->level, 30);
        EXPECT_EQ(preferenceRequests(container, u"ON"), std::vector<Text>{c.external ? u"ext-1" : kSyncOnRequestId});
    }
}

TEST_F(ActionsSyncTest, TwoSyncOnClicksSendTwoRequestsWithTheSameId) {
    panel().sync.syncOn();
    panel().sync.syncOn();
    EXPECT_EQ(preferenceRequests(container, u"ON"), (std::vector<Text>{kSyncOnRequestId, kSyncOnRequestId}));
}

TEST_F(ActionsSyncTest, SyncOnWithAViewShowsTheWaitingOrDisabledScreen) {
    openView();
    panel().sync.syncOn();
    userContext(false);
    panel().sync.syncOn();
    EXPECT_EQ(screens(container), (std::vector<Text>{u"WaitingScreen", u"DisabledScreen"}));
}

TEST_F(ActionsSyncTest, SyncOffLeavesTheStateUntilTheAgentAnswers) {
    struct Case {
        bool external;
        const char16_t* line;
    } cases[] = {{false, u"SyncOff Called"}, {true, u"SyncOff Called By External Process"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.line));
        reach(PanelState::Synced);  // with a view

        if (c.external) {
            panel().sync.syncOffForExternalProcess(u"ext-2");
        } else {
            panel().sync.syncOff();
        }

        EXPECT_EQ(panel().session.panelState, PanelState::Synced);
        EXPECT_EQ(panel().session.previousState, PanelState::Synced);
        EXPECT_FALSE(panel().session.isWaiting);
        EXPECT_FALSE(panel().session.isSyncOff);
        EXPECT_TRUE(screens(container).empty());
        EXPECT_TRUE(container.logged(c.line));
        EXPECT_EQ(preferenceRequests(container, u"OFF"), std::vector<Text>{c.external ? u"ext-2" : kSyncOffRequestId});
        EXPECT_TRUE(preferenceRequests(container, u"ON").empty());
    }
}

TEST_F(ActionsSyncTest, StartSyncingInDefaultSyncOffTurnsSyncOnAndReportsIt) {
    userContext(true, u"OFF");
    openView();
    panel().sync.startSyncing();
    EXPECT_EQ(screens(container), std::vector<Text>{u"WaitingScreen"});
    EXPECT_TRUE(loggedBefore(u"Start Syncing Clicked", u"SyncOn Called"));
    EXPECT_TRUE(openedPages(container).empty());
    EXPECT_EQ(analyticsCodes(container), (std::vector<Text>{u"VELX_SYNC_ACTION_AND_STATE"}));
    // The event follows the request.
    const auto names = container.sentNames();
    const auto request = std::find(names.begin(), names.end(), u"vesk.fonts.UpdatePreferencesRequest");
    const auto event = std::find(names.begin(), names.end(), u"velx.analytics.qds.sendEvent");
    EXPECT_LT(request, event);
}

TEST_F(ActionsSyncTest, StartSyncingInAnyOtherStateOpensTheBrowseLink) {
    for (const PanelState state : {PanelState::Waiting, PanelState::Welcome, PanelState::Synced, PanelState::SyncOff}) {
        SCOPED_TRACE(static_cast<int>(state));
        reach(state);
        panel().locale = u"en_US";
        panel().sync.startSyncing();
        EXPECT_EQ(panel().session.panelState, state);
        EXPECT_FALSE(container.logged(u"Start Syncing Clicked"));
        EXPECT_FALSE(container.logged(u"SyncOn Called"));
        EXPECT_EQ(openedPages(container), (std::vector<Text>{Text(kBase) + u"d/dd01e5bd12?locale=en_US"}));
        EXPECT_EQ(analyticsCodes(container), (std::vector<Text>{u"VELX_FONTS_BROWSE_ON_GN"}));
    }
}

TEST_F(ActionsSyncTest, NoInternetScrimClickRepeatsTheRecordedLink) {
    struct Case {
        const char* name;
        const char16_t* property;  // the click that failed; nullptr: none
        const char16_t* page;      // nullptr: nothing opened
        const char16_t* event;     // nullptr: no analytics event
    } cases[] = {
        {"browse", u"handleBrowseGlyphOnButtonClick", u"d/dd01e5bd12?locale=en_US", u"VELX_FONTS_BROWSE_ON_GN"},
        {"get more", u"handleAddFontsFromGlyphOnButtonClick", u"d/dd01e5bd12?locale=en_US", u"VELX_FONTS_GET_MORE"},
        {"manage", u"handleManageFontsButtonClick", u"d/c584715345?locale=en_US", u"VELX_FONTS_MANAGE"},
        {"footer", u"handleFooterLinkClick", u"d/e835121358?locale=en_US", nullptr},
        {"family page", u"fontFamilyNameClick", u"i?url=https://f.test/a?b=1&c=2&locale=en_US", nullptr},
        {"error dialog", nullptr, u"d/d8884052b0?locale=en_US", nullptr},
        {"nothing yet", nullptr, nullptr, nullptr},
    };
    jumpAnswers(u"1");  // a network failure: the link stays recorded
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        addFamilyWithPage();
        if (c.property) {
            uiClick(c.property, u"Alpha");
        } else if (c.page) {
            deliver(u"ErrorDialogCallBack", u"<data><errorType>conflict</errorType></data>");
        }
        container.clear();

        EXPECT_EQ(deliverText(u"NoInternetScrimClick", u"<anything/>"), u"Success");

        EXPECT_TRUE(loggedBefore(u"Retry on No Network", u"Retrying after Network Issue"));
        const std::vector<Text> expectedPages = c.page ? std::vector<Text>{Text(kBase) + c.page} : std::vector<Text>{};
        EXPECT_EQ(openedPages(container), expectedPages);
        const std::vector<Text> expectedEvents = c.event ? std::vector<Text>{c.event} : std::vector<Text>{};
        EXPECT_EQ(analyticsCodes(container), expectedEvents);
        if (!c.page) {
            EXPECT_TRUE(container.sent().empty());
            EXPECT_EQ(lineTexts(container),
                      (std::vector<Text>{u"Retry on No Network", u"Retrying after Network Issue"}));
        }
        // Still recorded: the next retry opens it again.
        container.clear();
        deliver(u"NoInternetScrimClick");
        EXPECT_EQ(openedPages(container), expectedPages);
    }
}

TEST_F(ActionsSyncTest, AfterASuccessfulOpeningTheRetryOpensNothing) {
    jumpAnswers(u"1");
    panel().links.openManageFontsLink();
    deliver(u"NoInternetScrimClick");
    EXPECT_EQ(openedPages(container).size(), 2u);

    jumpAnswers(u"0");
    deliver(u"NoInternetScrimClick");
    EXPECT_EQ(openedPages(container).size(), 3u);

    container.clear();
    deliver(u"NoInternetScrimClick");
    EXPECT_TRUE(openedPages(container).empty());
}

TEST_F(ActionsSyncTest, ResetForgetsTheRecordedLink) {
    jumpAnswers(u"1");
    deliver(u"ErrorDialogCallBack", u"<data><errorType>conflict</errorType></data>");
    addFamilyWithPage();
    uiClick(u"fontFamilyNameClick", u"Alpha");
    container.clear();
    panel().links.resetLastURLClickedState();
    deliver(u"NoInternetScrimClick");
    EXPECT_TRUE(openedPages(container).empty());
    // Neither address is used again; nothing but the fields shows they are gone.
    EXPECT_TRUE(panel().session.lastFamilyURL.empty());
    EXPECT_TRUE(panel().session.lastErrorInfoURL.empty());
    EXPECT_EQ(container.findLine(u"Inside resetLastURLClickedState")->level, 10);
}

TEST_F(ActionsSyncTest, ProxyCredentialsAreStoredThenTheFailedLinkIsRetried) {
    struct Case {
        const char* name;
        Text payload;
        Text user;
        Text password;
    } cases[] = {
        {"both",
         u"<proxy-preferences><proxy-user>ann</proxy-user><proxy-password>s3cret!</proxy-password>"
         u"</proxy-preferences>",
         u"ann", u"s3cret!"},
        {"user only", u"<proxy-preferences><proxy-user>ann</proxy-user></proxy-preferences>", u"ann", u"old-pw"},
        {"empty elements", u"<proxy-preferences><proxy-user/><proxy-password/></proxy-preferences>", u"", u""},
        {"not XML", u"proxy-user=ann", u"old-user", u"old-pw"},
        {"empty payload", u"", u"old-user", u"old-pw"},
    };
    jumpAnswers(u"1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in with the old credentials; the manage link failed and waits for a retry.
        deliver(u"SignInComplete",
                u"<SignInData><proxy-preferences><proxy-user>old-user</proxy-user>"
                u"<proxy-password>old-pw</proxy-password></proxy-preferences></SignInData>");
        deliver(u"HandleMessagesFromUI",
                u"<propertyChange><propertyID>handleManageFontsButtonClick</propertyID></propertyChange>");
        container.clear();

        EXPECT_EQ(deliverText(u"proxyCredentialsUpdated", c.payload), u"Success");

        EXPECT_TRUE(loggedBefore(u"Proxy Credentials Updated", u"Retrying after Network Issue"));
        // The manage link again, with its event again, carrying the credentials now held.
        const auto jumps = container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL");
        ASSERT_EQ(jumps.size(), 1u);
        EXPECT_EQ(traffic::xmlValue(jumps[0].payload, u"//redirectURI"), Text(kBase) + u"d/c584715345?locale=en_US");
        EXPECT_EQ(traffic::xmlValue(jumps[0].payload, u"//proxyUserName"), c.user);
        EXPECT_EQ(traffic::xmlValue(jumps[0].payload, u"//proxyPassword"), c.password);
        EXPECT_EQ(analyticsCodes(container), (std::vector<Text>{u"VELX_FONTS_MANAGE"}));
        for (const LoggedLine& line : container.lines()) {
            EXPECT_EQ(line.text.find(u"s3cret"), Text::npos) << u8(line.text);
            EXPECT_EQ(line.text.find(u"old-pw"), Text::npos) << u8(line.text);
        }
    }
}

TEST_F(ActionsSyncTest, PeriodicRefreshAsksForFontsUnlessSyncIsOff) {
    for (const PanelState state : {PanelState::Waiting, PanelState::Welcome, PanelState::Synced, PanelState::SyncOff,
                                   PanelState::DefaultSyncOff}) {
        SCOPED_TRACE(static_cast<int>(state));
        reach(state);
        panel().locale = u"en_US";

        EXPECT_EQ(deliverText(u"PeriodicRefresh", u"ignored"), u"Success");

        const bool refreshes = state != PanelState::SyncOff;
        EXPECT_TRUE(container.logged(u"Inside Periodic Refresh"));
        EXPECT_EQ(container.logged(u"Refresh Panel"), refreshes);
        EXPECT_EQ(panel().session.refreshPending, refreshes);
        if (!refreshes) {
            EXPECT_TRUE(container.sent().empty());
        }
    }
}

TEST_F(ActionsSyncTest, PeriodicRefreshReachesTheAgentOnlyWithAView) {
    // Synced without a view: only a view makes the panel choose it.
    panel().session.panelState = PanelState::Synced;
    deliver(u"PeriodicRefresh");
    EXPECT_EQ(container.count(u"vesk.fonts.FontsInfoRequest"), 0u);
    EXPECT_TRUE(panel().session.refreshPending);

    openView();
    deliver(u"PeriodicRefresh");
    EXPECT_EQ(container.sentTo(u"VESK", u"vesk.fonts.FontsInfoRequest").size(), 1u);
}

}  // namespace
