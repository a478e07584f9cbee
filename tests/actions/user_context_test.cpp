// SPDX-License-Identifier: MIT
// The user context: panel enablement, the default sync setting, the first
// state decision, and sync following the panel's visibility.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"
#include "support/traffic.h"

namespace {

using traffic::analyticsCodes;
using traffic::screens;
using traffic::xmlValue;

constexpr const char16_t* kPanelFeature = u"com.tarnis.fram.vel.v1.fontsPanelEnabled";
constexpr const char16_t* kDefaultSyncFeature = u"com.tarnis.fram.vel.v1.fonts.defaultFontSync";

Text entry(const Text& attributes) {
    return u"<feature-entry " + attributes + u"/>";
}
Text entry(const Text& id, const Text& state) {
    return entry(u"id=\"" + id + u"\" state=\"" + state + u"\"");
}
Text context(const Text& entries) {
    return u"<feature-response>" + entries + u"</feature-response>";
}

class ActionsUserContextTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        // The store answers "fontSync" with storedSync and the tray setting with its default.
        container.respond(u"Q7Prefs_CoreExt", u"GetValue", [this](const MessageRecord& m) {
            return xmlValue(m.payload, u"//key") == u"fontSync" ? storedSync : Text(u"1");
        });
        container.clear();
    }
    void answerHidden(const Text& answer) { container.reply(u"Q7Container_BL", u"IsPanelHidden", answer); }
    // The agent runs, the user signed in, the user interface loaded.
    void everythingKnownWithAView() {
        deliver(u"veskerLaunched");
        deliver(u"SignInComplete", u"<SignInData/>");
        openView();
    }

    // The screen a view that loads now is shown.
    Text screenOfANewView() {
        container.clear();
        deliver(u"Init", u"<data><uiInstanceID>ui-2</uiInstanceID></data>");
        const auto shown = screens(container);
        return shown.empty() ? Text(u"<none>") : shown.back();
    }

    Text storedSync;
};

TEST_F(ActionsUserContextTest, PanelFeatureEnablesOrMasksThePanel) {
    struct Case {
        const char* name;
        Text entries;
        bool enabledBefore;
        bool enabledAfter;
        bool maskedEvent;
    } cases[] = {
        {"false masks", entry(kPanelFeature, u"false"), true, false, true},
        {"masked again is reported again", entry(kPanelFeature, u"false"), false, false, true},
        {"False is not false", entry(kPanelFeature, u"False"), false, true, false},
        {"true", entry(kPanelFeature, u"true"), false, true, false},
        {"missing state enables", entry(u"id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\""), false, true, false},
        {"entry without id is skipped", entry(u"state=\"false\""), true, true, false},
        {"entry with empty id is skipped", entry(u"", u"false"), true, true, false},
        {"other letter case of the id is another feature", entry(u"com.tarnis.fram.vel.v1.FontsPanelEnabled", u"false"),
         true, true, false},
        {"no entry leaves it", u"", false, false, false},
        {"last entry wins", entry(kPanelFeature, u"false") + entry(kPanelFeature, u"true"), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userContext(c.enabledBefore);
        container.clear();

        EXPECT_EQ(deliverText(u"UserContextData", context(c.entries)), u"Success");

        EXPECT_EQ(analyticsCodes(container),
                  c.maskedEvent ? std::vector<Text>{u"VELX_PANEL_MASKED"} : std::vector<Text>{});
        EXPECT_EQ(screenOfANewView(), c.enabledAfter ? u"WaitingScreen" : u"DisabledScreen");
    }
}

TEST_F(ActionsUserContextTest, DefaultSyncIsDecidedAgainstTheStoredPreference) {
    struct Case {
        const char* name;
        Text stored;
        Text entry;
        int32_t defaultFontSync;
        const char16_t* line;
    } cases[] = {
        {"stored ON outranks OFF", u"ON", entry(kDefaultSyncFeature, u"OFF"), kDefaultSyncUndecided,
         u"UserContextData: User Pref Already present"},
        {"stored OFF outranks ON", u"OFF", entry(kDefaultSyncFeature, u"ON"), kDefaultSyncUndecided,
         u"UserContextData: User Pref Already present"},
        {"any stored text counts", u"x", entry(kDefaultSyncFeature, u"OFF"), kDefaultSyncUndecided,
         u"UserContextData: User Pref Already present"},
        {"no preference, ON", u"", entry(kDefaultSyncFeature, u"ON"), kDefaultSyncOn,
         u"UserContextData: Default Fonts Sync is enabled for user"},
        {"no preference, lower-case off", u"", entry(kDefaultSyncFeature, u"off"), kDefaultSyncOn,
         u"UserContextData: Default Fonts Sync is enabled for user"},
        {"no preference, missing state", u"", entry(u"id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\""),
         kDefaultSyncOn, u"UserContextData: Default Fonts Sync is enabled for user"},
        {"no preference, OFF", u"", entry(kDefaultSyncFeature, u"OFF"), kDefaultSyncOff,
         u"UserContextData: Default Fonts Sync is disabled for user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        storedSync = c.stored;
        // A state the context must change: a default no message stores, on the synced screen.
        panel().session.defaultFontSync = 42;
        panel().session.panelState = PanelState::Synced;
        panel().session.previousState = PanelState::Synced;

        EXPECT_EQ(deliverText(u"UserContextData", context(c.entry)), u"Success");

        EXPECT_EQ(panel().session.defaultFontSync, c.defaultFontSync);
        const PanelState expected =
            c.defaultFontSync == kDefaultSyncOff ? PanelState::DefaultSyncOff : PanelState::Synced;
        EXPECT_EQ(panel().session.panelState, expected);
        EXPECT_EQ(panel().session.previousState, expected);
        EXPECT_EQ(container.findLine(c.line)->level, 30);

        const auto asked = container.sentTo(u"Q7Prefs_CoreExt", u"GetValue");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(xmlValue(asked[0].payload, u"//appID"), u"com.tarnis.vel.fonts");
        EXPECT_EQ(xmlValue(asked[0].payload, u"//default"), u"");
        EXPECT_EQ(xmlValue(asked[0].payload, u"//global"), u"true");
    }
}

TEST_F(ActionsUserContextTest, OnlyTheFirstContextRunsTheStateDecision) {
    struct Case {
        const char* name;
        Text first;
        const char16_t* firstReply;
    } cases[] = {
        {"usable", context(entry(kPanelFeature, u"true")), u"Success"},
        {"unparsable", u"<feature-response>", u"Failure"},
        {"empty", u"", u"Failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        container.clear();

        EXPECT_EQ(deliverText(u"UserContextData", c.first), c.firstReply);
        EXPECT_EQ(container.loggedCount(u"Handling updateFontsStateBasedOnPref"), 1u);
        EXPECT_TRUE(container.logged(u"Inside UserContextData"));

        deliver(u"UserContextData", context(entry(kPanelFeature, u"true")));
        deliver(u"UserContextData", u"not xml");
        EXPECT_EQ(container.loggedCount(u"Handling updateFontsStateBasedOnPref"), 1u);
        // Received: a view waits for the agent rather than welcoming.
        EXPECT_EQ(screenOfANewView(), u"WaitingScreen");
    }
}

TEST_F(ActionsUserContextTest, DefaultSyncOffLeadsTheFirstDecisionToTheStartSyncScreen) {
    everythingKnownWithAView();
    deliver(u"UserContextData", context(entry(kDefaultSyncFeature, u"OFF")));
    EXPECT_EQ(screens(container), std::vector<Text>{u"StartSyncScreen"});
    EXPECT_EQ(screenOfANewView(), u"StartSyncScreen");
}

TEST_F(ActionsUserContextTest, ALaterMaskingContextSendsNoScreen) {
    everythingKnownWithAView();
    storedSync = u"ON";
    deliver(u"UserContextData", context(entry(kPanelFeature, u"true")));
    container.clear();

    EXPECT_EQ(deliverText(u"UserContextData", context(entry(kPanelFeature, u"false"))), u"Success");
    EXPECT_TRUE(screens(container).empty());
    EXPECT_EQ(analyticsCodes(container), std::vector<Text>{u"VELX_PANEL_MASKED"});
    EXPECT_EQ(screenOfANewView(), u"DisabledScreen");
}

TEST_F(ActionsUserContextTest, SyncFollowsAChangedVisibilityOnlyWhileTheStoredPreferenceIsOn) {
    struct Case {
        const char* name;
        Text stored;
        bool lastHidden;
        const char16_t* hiddenAnswer;
        size_t questions;  // IsPanelHidden messages (two per isPanelUIHidden)
        bool lastHiddenAfter;
        const char16_t* syncLine;  // nullptr: neither on nor off
    } cases[] = {
        {"stored OFF asks nothing", u"OFF", false, u"true", 0, false, nullptr},
        {"unchanged visibility", u"ON", false, u"", 2, false, nullptr},
        {"unchanged, hidden", u"ON", true, u"true", 2, true, nullptr},
        {"became hidden", u"ON", false, u"true", 6, true, u"SyncOff Called"},
        {"became visible, no stored preference", u"", true, u"false", 6, false, u"SyncOn Called"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        storedSync = c.stored;
        // The table varies what the last hidden check found.
        panel().session.lastPanelHidden = c.lastHidden;
        answerHidden(c.hiddenAnswer);

        panel().userContext.updateFontsStateBasedOnAPS();

        EXPECT_TRUE(container.logged(u"updateFontsStateBasedOnAPS"));
        EXPECT_EQ(container.count(u"IsPanelHidden"), c.questions);
        EXPECT_EQ(panel().session.lastPanelHidden, c.lastHiddenAfter);
        EXPECT_EQ(container.logged(u"updateFontsStateBasedOnAPS: Visibility of fonts panel changed"),
                  c.syncLine != nullptr);
        const Text syncLine = c.syncLine ? c.syncLine : u"";
        EXPECT_EQ(container.logged(u"SyncOff Called"), syncLine == u"SyncOff Called");
        EXPECT_EQ(container.logged(u"SyncOn Called"), syncLine == u"SyncOn Called");
    }
}

}  // namespace
