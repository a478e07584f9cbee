// SPDX-License-Identifier: MIT
// The panel's state decisions and screens: getFontsPanelState's rule order,
// the screen for each state, the error state named to outside processes, the
// decision between sync on, off and default off, the offline announcement,
// the "Init" handler with messages arriving out of order, and updateUI.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <vector>

#include "support/panel_fixture.h"
#include "support/traffic.h"

namespace {

using traffic::screens;

// Drives the panel through its session fields or through real messages and compares the resulting
// state, log lines and SWITCH_SCREEN messages. The tables set the fields directly where a message
// would itself trigger a decision and hide the rule under test; the ordering tests at the end use
// the real handlers instead. Most checks read what the fake container recorded, so
// container.clear() marks the point from which traffic counts. Two conditions run through the
// tests: a screen goes out after INIT was sent, and it needs a view registered in uiInstances.
constexpr const char16_t* kInit = u"<data><uiInstanceID>ui-1</uiInstanceID></data>";

// The user interface draws nothing before INIT: true when a SWITCH_SCREEN went
// out with no INIT before it (or none since the last SIGNOUT).
bool screenBeforeInit(const FakeContainer& container) {
    // Walks the recorded names in order and stops at the first offence. INIT, SIGNOUT,
    // SWITCH_SCREEN gives true; INIT, SWITCH_SCREEN, SIGNOUT gives false. The record must reach
    // back to the INIT concerned: clearing the container between INIT and a screen would make a
    // proper screen look early.
    bool initSeen = false;
    for (const Text& name : container.sentNames()) {
        if (name == u"INIT") initSeen = true;
        if (name == u"SIGNOUT") initSeen = false;
        if (name == u"SWITCH_SCREEN" && !initSeen) return true;
    }
    return false;
}

class PanelStateMachineTest : public PanelTest {
protected:
    void SetUp() override { start(); }

    // The user interface has loaded and shows a view.
    void addFamily(const Text& name, int32_t status) {
        FontFamily family;
        family.name = name;
        family.status = status;
        family.changed = true;
        storeFamily(model(), std::move(family));
    }
    // Scripted every time: the fake container keeps its replies across start().
    void panelHidden(bool hidden) { container.reply(u"Q7Container_BL", u"IsPanelHidden", hidden ? u"true" : u"false"); }
    void storedSyncPreference(const Text& value) { container.reply(u"Q7Prefs_CoreExt", u"GetValue", value); }
    // Agent, sign-in and user context all known.
    void everythingKnown() {
        // Three of the four conditions for a decision. The fourth, that the panel is not hidden,
        // comes from the container's reply and is not covered here.
        panel().isVeskerLaunched = true;
        // Decision tables need these facts without the messages that bring them, which would also decide the state.
        panel().session.isSignedIn = true;
        panel().session.userContextReceived = true;
    }
};

TEST_F(PanelStateMachineTest, FirstApplicableRuleDecidesTheState) {
    const struct {
        const char* name;
        int32_t defaultFontSync;
        bool isWaiting;
        bool isSyncOff;
        std::vector<int32_t> families;
        PanelState expect;
    } cases[] = {
        {"default off beats waiting and sync off",
         kDefaultSyncOff,
         true,
         true,
         {FamilySynced},
         PanelState::DefaultSyncOff},
        {"waiting beats sync off", kDefaultSyncOn, true, true, {FamilySynced}, PanelState::Waiting},
        {"sync off beats fonts", kDefaultSyncUndecided, false, true, {FamilySynced}, PanelState::SyncOff},
        {"no family", kDefaultSyncUndecided, false, false, {}, PanelState::Welcome},
        {"only empty families", kDefaultSyncUndecided, false, false, {FamilyEmpty, FamilyEmpty}, PanelState::Welcome},
        {"one syncing family among empty ones",
         kDefaultSyncUndecided,
         false,
         false,
         {FamilyEmpty, FamilySyncing},
         PanelState::Synced},
        {"failed family", kDefaultSyncOn, false, false, {FamilyFailed}, PanelState::Synced},
        {"new family", kDefaultSyncUndecided, false, false, {FamilyNew}, PanelState::Synced},
    };
    // The first row raises all three flags and default off wins; the second takes that one away
    // and waiting wins over sync off; the third leaves sync off alone. With no flag raised the
    // families decide: none, or nothing but empty ones, means Welcome, while a single family of
    // another status, even a failed one, means Synced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        clearFontFamilies(model());
        // A view is required, since getFontsPanelState otherwise returns false and leaves the
        // state alone.
        openView();
        // A decision table: each row sets the state rules' inputs; the messages that bring them would decide the state.
        panel().session.defaultFontSync = c.defaultFontSync;
        panel().session.isWaiting = c.isWaiting;
        panel().session.isSyncOff = c.isSyncOff;
        // Numbers the names, so that two families with the same status stay two entries: "Family
        // 0" and "Family 1".
        int n = 0;
        for (int32_t status : c.families) addFamily(u"Family " + intToText(n++), status);
        // Opening the view produces traffic of its own, which would spoil the check that the
        // decision sends nothing.
        container.clear();

        EXPECT_TRUE(panel().controller.getFontsPanelState());
        EXPECT_EQ(panel().session.panelState, c.expect);
        EXPECT_TRUE(container.logged(u"Fonts Panel State set to " + intToText(static_cast<int32_t>(c.expect))));
        EXPECT_TRUE(container.sent().empty()) << "deciding the state sends nothing";
    }
}

TEST_F(PanelStateMachineTest, WithoutAViewTheStateIsLeftAsIs) {
    // One rule's inputs set directly: the messages that bring them would also pick a state.
    panel().session.panelState = PanelState::SyncOff;
    // With a view this would turn the state into DefaultSyncOff; that SyncOff survives shows the
    // rules were not applied.
    panel().session.defaultFontSync = kDefaultSyncOff;
    // INIT counts as sent, so the missing view is the one thing that holds the decision back.
    panel().session.isInitSent = true;
    EXPECT_FALSE(panel().controller.getFontsPanelState());
    EXPECT_EQ(panel().session.panelState, PanelState::SyncOff);
    // The log gives the state as a number; 3 is SyncOff, the state set above.
    EXPECT_TRUE(container.logged(u"Default Fonts Panel State was found to be 3"));
}

TEST_F(PanelStateMachineTest, EachStateShowsItsScreenUnlessThePanelIsDisabled) {
    const struct {
        PanelState state;
        const char16_t* line;
        const char16_t* screen;
    } cases[] = {
        {PanelState::Waiting, u"UI is Updating to Waiting State", u"WaitingScreen"},
        {PanelState::Welcome, u"UI is Updating to Welcome State", u"WelcomeScreen"},
        {PanelState::Synced, u"UI is Updating to Synced State", u"SyncedScreen"},
        {PanelState::SyncOff, u"UI is Updating to Sync Off State", u"SyncOffScreen"},
        {PanelState::DefaultSyncOff, u"UI is Updating to Default Sync Off State", u"StartSyncScreen"},
    };
    openView();
    // When the panel is disabled, the same screen replaces all five and the state's own log line
    // is absent as well, so the flag is looked at before the state.
    for (const bool enabled : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "state " << static_cast<int>(c.state) << (enabled ? " enabled" : " disabled"));
            // Every state against the enabled flag: no message sequence reaches each pair without sending screens.
            panel().session.isPanelEnabled = enabled;
            panel().session.panelState = c.state;
            container.clear();
            panel().controller.showScreenForState();
            const Text expected = enabled ? c.screen : u"DisabledScreen";
            EXPECT_EQ(screens(container), std::vector<Text>{expected});
            EXPECT_EQ(container.logged(c.line), enabled);
            EXPECT_EQ(container.logged(u"Fonts panel is disabled for this user. So disabled screen is being shown up"),
                      !enabled);
        }
    }
}

TEST_F(PanelStateMachineTest, NoScreenBeforeInitOrForAnUnknownState) {
    panel().session.uiInstances.insert(u"ui-1");
    // A screen before INIT, then an unknown state value: no message sequence reaches either.
    panel().session.panelState = PanelState::Synced;
    // Even the disabled screen has to wait for INIT, although it does not depend on the state.
    panel().session.isPanelEnabled = false;
    container.clear();
    panel().controller.showScreenForState();  // INIT not sent yet
    EXPECT_TRUE(container.sent().empty());

    panel().session.isInitSent = true;
    panel().session.isPanelEnabled = true;
    // A number that matches none of the states in the table above. With INIT sent and the panel
    // enabled, the value itself is the reason that no screen goes out.
    panel().session.panelState = static_cast<PanelState>(7);
    panel().controller.showScreenForState();
    EXPECT_TRUE(container.sent().empty());
    // The container was last cleared before the first call, so neither of the two silent cases
    // wrote a log line.
    EXPECT_TRUE(container.lines().empty());
}

TEST_F(PanelStateMachineTest, ErrorStateNamesTheFirstMissingCondition) {
    // Several conditions fail at once in some rows to fix the order: a disabled or hidden panel
    // comes first, then the missing sign-in, then the agent. The third row lacks both sign-in and
    // agent and reports the sign-in. A pending request is named when nothing earlier applies, and
    // without one the answer is UnknownError.
    const struct {
        bool enabled, hidden, signedIn, vesker, pending;
        const char16_t* expect;
    } cases[] = {
        {false, false, true, true, true, u"FontsDisabledForUser"},
        {true, true, true, true, true, u"FontsDisabledForUser"},
        {true, false, false, false, true, u"SignInPending"},
        {true, false, true, false, true, u"UnresponsivePlugin"},
        {true, false, true, true, true, u"Waiting"},
        {true, false, true, true, false, u"UnknownError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.expect));
        start();
        panelHidden(c.hidden);
        // The error rule's inputs, one condition at a time.
        panel().session.isPanelEnabled = c.enabled;
        panel().session.isSignedIn = c.signedIn;
        panel().isVeskerLaunched = c.vesker;
        panel().session.prefsRequestPending = c.pending;
        EXPECT_EQ(panel().controller.getFontsPanelErrorState(), c.expect);
        EXPECT_TRUE(container.logged(u"Inside getFontsPanelErrorState"));
    }
}

TEST_F(PanelStateMachineTest, DecisionWaitsForAgentSignInAndUserContext) {
    // The first three rows each lack one fact, the fourth lacks all of them, and the last has them
    // all but a hidden panel.
    const struct {
        bool vesker, signedIn, context, hidden;
    } cases[] = {
        {false, true, true, false},   {true, false, true, false}, {true, true, false, false},
        {false, false, false, false}, {true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vesker << c.signedIn << c.context << c.hidden);
        start();
        openView();
        // Has to be scripted before the facts arrive, because the handler of the last one may
        // already try to decide.
        panelHidden(c.hidden);
        // The facts come in through their messages here, so the handlers are shown not to decide
        // early either, and not just the direct call further down.
        if (c.vesker) agentLaunched();
        if (c.signedIn) signIn();
        if (c.context) userContext(true, u"OFF");
        // Checked before the container is cleared, as clearing would wipe a decision made by one
        // of the handlers.
        EXPECT_FALSE(container.logged(u"Enable Preferences"));
        container.clear();
        panel().sync.updateFontsStateBasedOnPref();
        EXPECT_TRUE(container.logged(u"Returning from updateFontsStateBasedOnPref"));
        EXPECT_FALSE(container.logged(u"Enable Preferences"));
        // With a view, every decision ends in a screen.
        EXPECT_TRUE(screens(container).empty());
    }
}

TEST_F(PanelStateMachineTest, DecisionFollowsDefaultThenStoredPreference) {
    // In the first two rows the stored preference says the opposite of the default, which shows
    // that the default wins and the store matters when the default is undecided. Default off and
    // stored off both run SyncOff but end in different states, and so on different screens.
    const struct {
        const char* name;
        int32_t defaultFontSync;
        const char16_t* storedPreference;  // reply of the preference store; "" means none stored (reads as on)
        const char16_t* line;
        const char16_t* action;
        PanelState state;
        bool waiting;
        const char16_t* screen;
    } cases[] = {
        {"default off", kDefaultSyncOff, u"ON", u"Default Fonts Sync is disabled for user", u"SyncOff Called",
         PanelState::DefaultSyncOff, false, u"StartSyncScreen"},
        {"default on", kDefaultSyncOn, u"OFF", u"Default Fonts Sync is enabled for user", u"SyncOn Called",
         PanelState::Waiting, true, u"WaitingScreen"},
        {"stored on", kDefaultSyncUndecided, u"ON", u"Sync found to be on...switching to SyncOn", u"SyncOn Called",
         PanelState::Waiting, true, u"WaitingScreen"},
        {"nothing stored", kDefaultSyncUndecided, u"", u"Sync found to be on...switching to SyncOn", u"SyncOn Called",
         PanelState::Waiting, true, u"WaitingScreen"},
        {"stored off", kDefaultSyncUndecided, u"OFF", u"Sync Off was found to be true..setting syncoff state",
         u"SyncOff Called", PanelState::SyncOff, false, u"SyncOffScreen"},
    };
    // The decision must not depend on a view. Without one the state, the previous state and the
    // waiting flag come out the same, and just the screen is missing.
    for (const bool view : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (view ? " with view" : " without view"));
            start();
            if (view) openView();
            // Set by hand for the rows without a view, so that INIT is not a second reason for the
            // missing screen.
            panel().session.isInitSent = true;
            storedSyncPreference(c.storedPreference);
            everythingKnown();
            // The default sync feature against the stored preference, from the welcome state.
            panel().session.defaultFontSync = c.defaultFontSync;
            // Welcome is not the outcome of any row, so a decision that failed to set the state
            // would be noticed.
            panel().session.panelState = panel().session.previousState = PanelState::Welcome;
            container.clear();
            panel().sync.updateFontsStateBasedOnPref();
            EXPECT_TRUE(container.logged(u"Enable Preferences"));
            EXPECT_TRUE(container.logged(c.line));
            EXPECT_EQ(container.loggedCount(c.action), 1u);
            // The count for the expected action is 1, and so is the sum of both, which means that
            // the opposite action did not run as well.
            EXPECT_EQ(container.loggedCount(u"SyncOn Called") + container.loggedCount(u"SyncOff Called"), 1u);
            EXPECT_EQ(panel().session.panelState, c.state);
            EXPECT_EQ(panel().session.previousState, c.state);
            EXPECT_EQ(panel().session.isWaiting, c.waiting);
            EXPECT_EQ(screens(container), view ? std::vector<Text>{c.screen} : std::vector<Text>{});
        }
    }
}

TEST_F(PanelStateMachineTest, OfflineModeAnnouncesTheSettingThatApplies) {
    const struct {
        const char* name;
        bool hidden, vesker;
        int32_t defaultFontSync;
        const char16_t* storedPreference;
        const char16_t* line;
        const char16_t* value;  // nullptr: nothing announced
    } cases[] = {
        {"hidden", true, true, kDefaultSyncOn, u"ON", u"Panel UI is hidden not handle offline mode", nullptr},
        {"agent not running", false, false, kDefaultSyncOn, u"ON",
         u"VeskerNotLaunched - Returning from handleOfflineMode", nullptr},
        {"default off", false, true, kDefaultSyncOff, u"ON",
         u"handleOfflineMode - Fonts sync is disabled for user..setting disabled state", u"OFF"},
        {"default on", false, true, kDefaultSyncOn, u"OFF",
         u"handleOfflineMode - Fonts sync is enabled for user..setting enabled state", u"ON"},
        {"stored on", false, true, kDefaultSyncUndecided, u"ON",
         u"handleOfflineMode - Sync On was found to be true..setting syncOn state", u"ON"},
        {"stored off", false, true, kDefaultSyncUndecided, u"OFF",
         u"handleOfflineMode - Sync Off was found to be true..setting syncOff state", u"OFF"},
    };
    // The two rows with a default again store the opposite preference. A default of off with "ON"
    // stored announces "OFF", and a default of on with "OFF" stored announces "ON".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        openView();
        panelHidden(c.hidden);
        storedSyncPreference(c.storedPreference);
        panel().isVeskerLaunched = c.vesker;
        // The offline mode's inputs, from the synced state.
        panel().session.defaultFontSync = c.defaultFontSync;
        // Synced is the common start, so a row that switched sync on or off instead of announcing
        // it would show up in the state check.
        panel().session.panelState = panel().session.previousState = PanelState::Synced;
        container.clear();
        panel().sync.handleOfflineMode();
        EXPECT_TRUE(container.logged(u"Inside handleOfflineMode"));
        EXPECT_TRUE(container.logged(c.line));
        EXPECT_EQ(container.logged(u"Send Update Preferences to Zindel: " + Text(c.value ? c.value : u"")),
                  c.value != nullptr);
        // An announcement only: the panel's state stays.
        EXPECT_EQ(panel().session.panelState, PanelState::Synced);
        EXPECT_TRUE(screens(container).empty());
    }
}

// A known context puts the panel back to waiting, since fonts can be asked for again; without one
// it returns to the welcome state and does not wait.
TEST_F(PanelStateMachineTest, ReloadResetsByWhetherTheUserContextIsKnown) {
    for (const bool context : {true, false}) {
        SCOPED_TRACE(context ? "context known" : "no context");
        start();
        // The session a reload finds, set at once: the table varies whether the context is known.
        panel().session.userContextReceived = context;
        // This and the fields below hold the opposite of what the reset must leave, so a field
        // that it skipped fails the test.
        panel().session.fontsInfoReceived = true;
        panel().session.uiUpdatesAllowed = false;
        panel().session.panelHasFocus = true;
        panel().session.panelState = panel().session.previousState = PanelState::Synced;
        // The negation matters: the reset must end with isWaiting equal to context, so the
        // starting value is wrong in both rounds.
        panel().session.isWaiting = !context;
        container.clear();
        panel().sync.resetFlagsOnReload();
        EXPECT_FALSE(panel().session.fontsInfoReceived);
        EXPECT_EQ(panel().session.panelState, context ? PanelState::Waiting : PanelState::Welcome);
        EXPECT_EQ(panel().session.previousState, context ? PanelState::Waiting : PanelState::Welcome);
        EXPECT_EQ(panel().session.isWaiting, context);
        EXPECT_TRUE(panel().session.uiUpdatesAllowed);
        EXPECT_FALSE(panel().session.panelHasFocus);
        // The reset goes on to the sync decision whether or not the context is known.
        EXPECT_TRUE(container.logged(u"Handling updateFontsStateBasedOnPref"));
    }
}

// ---- updateUI -------------------------------------------------------------

TEST_F(PanelStateMachineTest, UpdateRunsOnlyForAParsedMessageAndAView) {
    // updateUI's gates, opened one at a time.
    panel().session.isInitSent = true;
    // Waiting and sync off come before the families in the rules. Either of them left on would
    // give another state than the Welcome expected at the end.
    panel().session.isWaiting = false;
    panel().session.isSyncOff = false;
    // Without modelChanged the call returns before it even looks at the state.
    panel().controller.updateUI();  // nothing parsed
    EXPECT_FALSE(container.logged(u"Inside getFontsPanelState"));

    panel().session.modelChanged = true;
    panel().controller.updateUI();  // no view: the news is kept for later
    // The flag has to survive an update that found no view; otherwise the news would be lost to
    // the view that opens later.
    EXPECT_TRUE(panel().session.modelChanged);
    EXPECT_FALSE(container.logged(u"Updating UI"));
    EXPECT_TRUE(screens(container).empty());

    panel().session.uiInstances.insert(u"ui-1");
    // All gates are open now: the flag is used up, and the state goes from 0 to 1, which is
    // Welcome because the model holds no family. That change is what sends the screen.
    panel().controller.updateUI();
    EXPECT_FALSE(panel().session.modelChanged);
    EXPECT_TRUE(container.logged(u"Updating UI"));
    EXPECT_TRUE(container.logged(u"Fonts Panel Previous State : 0"));
    EXPECT_TRUE(container.logged(u"Fonts Panel Current State : 1"));
    EXPECT_EQ(screens(container), std::vector<Text>{u"WelcomeScreen"});
    EXPECT_EQ(panel().session.previousState, PanelState::Welcome);
}

TEST_F(PanelStateMachineTest, UpdateSwitchesScreenOnlyOnAChangeAndSendsRowsWhenAllowed) {
    openView();
    // Sync on and no longer waiting, without the agent's answers that would also send rows.
    panel().session.isWaiting = false;
    panel().session.isSyncOff = false;
    // A family that is not empty makes the state Synced in each row, so the rows differ in the two
    // gates alone.
    addFamily(u"Alpha", FamilySynced);

    const struct {
        const char* name;
        bool allowed;
        ParseResult parseResult;
        bool rows;
    } cases[] = {
        {"first update", true, ParseResult::NoneYet, true},
        {"held back by a retry", false, ParseResult::NoneYet, false},
        {"nothing to show", true, ParseResult::Nothing, false},
        {"again", true, ParseResult::Conflict, true},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks the families as changed again for each row, so that missing rows in the output are
        // due to a gate and not to an empty list of changes.
        for (auto& [name, family] : model().families) markFamilyChanged(model(), family);
        // updateUI's gates (allowed, parse result) over the same model.
        panel().session.modelChanged = true;
        panel().session.uiUpdatesAllowed = c.allowed;
        panel().session.lastParseResult = c.parseResult;
        container.clear();
        panel().controller.updateUI();
        // The first update moves previousState to Synced. From then on the state equals the
        // previous one and no screen is sent, whatever the gates say about rows.
        EXPECT_EQ(screens(container), first ? std::vector<Text>{u"SyncedScreen"} : std::vector<Text>{});
        EXPECT_EQ(container.logged(u"Updating fonts panel main view"), c.rows);
        // Rows need both gates: updates must be allowed and the last parse result must not be
        // Nothing. A Conflict result still shows them.
        EXPECT_EQ(container.sentTo(u"FontsPanel_UI", u"UPDATE_SYNCED_SCREEN").size(), c.rows ? 1u : 0u);
        EXPECT_EQ(panel().session.previousState, PanelState::Synced);
        first = false;
    }
}

// ---- "Init" ---------------------------------------------------------------

TEST_F(PanelStateMachineTest, InitThatDoesNotParseChangesNothing) {
    // A session a broken Init must leave as it is: fields it could change, set to values it would change.
    panel().session.panelState = panel().session.previousState = PanelState::SyncOff;
    // A successful Init would replace this id by its own, so finding it afterwards shows that the
    // handler gave up before touching the views.
    panel().session.uiInstances.insert(u"old");
    panel().session.prefsRequestPending = true;
    container.clear();
    // The element is never closed, so the payload does not load and the reply is the error text
    // instead of "Success".
    EXPECT_EQ(deliverText(u"Init", u"<data>"), u"<error/>");
    EXPECT_TRUE(container.sent().empty());
    EXPECT_TRUE(container.logged(u"Init message received for Panel"));
    EXPECT_EQ(panel().session.panelState, PanelState::SyncOff);
    EXPECT_EQ(panel().session.uiInstances, std::set<Text>{u"old"});
    EXPECT_TRUE(panel().session.prefsRequestPending);
    EXPECT_FALSE(panel().session.isInitSent);
}

TEST_F(PanelStateMachineTest, InitDecidesItsFirstScreenFromWhatIsKnown) {
    // Without the user context the outcome is Welcome and not waiting, whatever the session held.
    // With it the state becomes Waiting, except that SyncOff and DefaultSyncOff are kept. The
    // third row has isSyncOff set but a state of Synced and still goes to Waiting, so the
    // remembered state decides and not the flag. isWaiting is true in each row with a context,
    // including those that keep their state.
    const struct {
        const char* name;
        bool context;
        bool enabled;
        PanelState before;
        bool syncOff;
        PanelState state;
        bool waiting;
        const char16_t* screen;
    } cases[] = {
        {"before the user context", false, true, PanelState::Waiting, true, PanelState::Welcome, false,
         u"WelcomeScreen"},
        {"before the user context, disabled", false, false, PanelState::Waiting, true, PanelState::Welcome, false,
         u"DisabledScreen"},
        {"context known", true, true, PanelState::Synced, true, PanelState::Waiting, true, u"WaitingScreen"},
        {"context known, sync on", true, true, PanelState::Welcome, false, PanelState::Waiting, true, u"WaitingScreen"},
        {"context known, sync off kept", true, true, PanelState::SyncOff, true, PanelState::SyncOff, true,
         u"SyncOffScreen"},
        {"context known, default sync off kept", true, true, PanelState::DefaultSyncOff, true,
         PanelState::DefaultSyncOff, true, u"StartSyncScreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // What Init decides from the session it finds.
        panel().session.userContextReceived = c.context;
        panel().session.isPanelEnabled = c.enabled;
        panel().session.panelState = panel().session.previousState = c.before;
        panel().session.isSyncOff = c.syncOff;
        // These four fields start with values that Init has to reset; they do not influence which
        // state it picks.
        panel().session.uiUpdatesAllowed = false;
        panel().session.lastParseResult = ParseResult::Nothing;
        panel().session.panelHasFocus = true;
        panel().session.prefsRequestPending = true;
        // Cleared right before Init, so the recorded traffic contains both the INIT and the screen
        // whose order is checked below.
        container.clear();

        EXPECT_EQ(deliverText(u"Init", kInit), u"Success");
        EXPECT_EQ(panel().session.panelState, c.state);
        EXPECT_EQ(panel().session.previousState, c.state);
        EXPECT_EQ(panel().session.isWaiting, c.waiting);
        EXPECT_EQ(panel().session.uiInstances, std::set<Text>{u"ui-1"});
        EXPECT_TRUE(panel().session.uiUpdatesAllowed);
        EXPECT_EQ(panel().session.lastParseResult, ParseResult::NoneYet);
        EXPECT_FALSE(panel().session.panelHasFocus);
        EXPECT_FALSE(panel().session.prefsRequestPending);
        EXPECT_TRUE(panel().session.isInitSent);
        // Exactly one screen: the user interface must not flash an intermediate one before the
        // decided one.
        EXPECT_EQ(screens(container), std::vector<Text>{c.screen});
        EXPECT_FALSE(screenBeforeInit(container));
        EXPECT_EQ(container.logged(u"updateFontsStateBasedOnAPS"), c.context);
    }
}

TEST_F(PanelStateMachineTest, SecondInitReplacesTheViewAndReloadResets) {
    deliver(u"Init", kInit);
    container.clear();
    // The second view takes the place of the first instead of joining it, and INIT is sent again
    // because the new view has not had it. No user context was delivered, so the reload ends on
    // the welcome screen.
    EXPECT_EQ(deliverText(u"Init", u"<data><reloadData>true</reloadData><uiInstanceID>ui-2</uiInstanceID></data>"),
              u"Success");
    EXPECT_EQ(panel().session.uiInstances, std::set<Text>{u"ui-2"});
    EXPECT_EQ(container.sentTo(u"FontsPanel_UI", u"INIT").size(), 1u);
    EXPECT_TRUE(container.logged(u"Handling resetFlagsOnReload"));
    EXPECT_EQ(screens(container), std::vector<Text>{u"WelcomeScreen"});

    // reloadData other than "true" does not reset; a missing instance id counts as the empty one.
    container.clear();
    deliver(u"Init", u"<data><reloadData>TRUE</reloadData></data>");
    EXPECT_FALSE(container.logged(u"Handling resetFlagsOnReload"));
    // The set holds one empty id rather than none, so the panel still counts as having a view.
    EXPECT_EQ(panel().session.uiInstances, std::set<Text>{u""});
}

TEST_F(PanelStateMachineTest, NothingBeforeInitShowsAScreen) {
    // Everything that would switch the screen, while the user interface has not had INIT.
    panel().session.uiInstances.insert(u"stale");
    everythingKnown();
    panel().session.defaultFontSync = kDefaultSyncOff;
    // Three routes to a screen are tried in turn: the decision, switching sync on, and an update
    // with news. The flags are changed in between so that updateUI gets past waiting and sync off.
    panel().sync.updateFontsStateBasedOnPref();
    panel().sync.syncOn();
    panel().session.isWaiting = false;
    panel().session.isSyncOff = false;
    panel().session.modelChanged = true;
    panel().controller.updateUI();
    EXPECT_TRUE(screens(container).empty());

    deliver(u"Init", kInit);
    EXPECT_FALSE(screens(container).empty());
    // The container is not cleared in this test, so the check covers the attempts before Init as
    // well as the screens after it.
    EXPECT_FALSE(screenBeforeInit(container));
}

// ---- Messages in every order, through the real handlers ----------------------

namespace order_test {

// Turns default sync off, so the panel decides for DefaultSyncOff without consulting the stored
// preference. That explains the StartSyncScreen in the tests that deliver it.
constexpr const char16_t* kDefaultOffContext =
    u"<feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"OFF\"/>"
    u"</feature-response>";
constexpr const char16_t* kSyncOffAnswer =
    u"<response><status>success</status><requestId>0000-5716-9831-4321</requestId></response>";

struct Event {
    // Goes into the failure output; message and payload are what the handler receives.
    const char* name;
    const char16_t* message;
    const char16_t* payload;
};
// The position of the rows matters: the permutation test uses them as indexes, and the sign-out
// test picks sign-in as 0 and agent as 2.
const Event kKnown[] = {
    {"sign-in", u"SignInComplete", u"<SignInData/>"},
    {"user context", u"UserContextData", kDefaultOffContext},
    {"agent", u"veskerLaunched", u""},
};

class PanelEventOrderTest : public PanelTest {
protected:
    // Each of these messages must be answered with "Success" whatever arrived before it, so an
    // order that a handler rejects is reported under the event's name.
    void deliverEvent(const Event& e) { EXPECT_EQ(deliverText(e.message, e.payload), u"Success") << e.name; }
};

TEST_F(PanelEventOrderTest, DecisionComesWithTheLastOfAgentSignInAndContext) {
    // Must start sorted: next_permutation steps upwards and returns false after the last order, so
    // the loop visits all six.
    std::array<int, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << kKnown[order[0]].name << ", " << kKnown[order[1]].name << ", "
                                        << kKnown[order[2]].name);
        start();
        container.clear();
        deliver(u"Init", kInit);
        for (size_t k = 0; k < order.size(); ++k) {
            deliverEvent(kKnown[order[k]]);
            // The log is not cleared within a round, so the count is a running total: 0 after the
            // first and second event and 1 after the third, whichever that is. A decision made
            // twice would fail here too.
            EXPECT_EQ(container.loggedCount(u"Enable Preferences"), k == 2 ? 1u : 0u) << "after " << k + 1;
        }
        // Stops the test if no screen was sent, because back() on an empty vector is undefined.
        ASSERT_FALSE(screens(container).empty());
        EXPECT_EQ(screens(container).back(), u"StartSyncScreen");
        deliver(u"velx.fonts.UpdatePreferencesResponse", kSyncOffAnswer);
        // The agent's answer to the update must not move the panel away from the decided screen.
        EXPECT_EQ(screens(container).back(), u"StartSyncScreen");
        EXPECT_FALSE(screenBeforeInit(container));
    } while (std::next_permutation(order.begin(), order.end()));
}

// The user interface usually loads long after the panel learnt everything:
// its first screen must be the decided one, not a wait for nothing.
TEST_F(PanelEventOrderTest, InitAfterTheDecisionShowsIt) {
    for (const bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "agent answered before Init" : "agent answers after Init");
        start();
        container.clear();
        for (const Event& e : kKnown) deliverEvent(e);
        // The decision has been made by now, but there is neither a view nor an INIT, so it stays
        // in the session until Init arrives.
        EXPECT_TRUE(screens(container).empty());
        if (answerFirst) deliver(u"velx.fonts.UpdatePreferencesResponse", kSyncOffAnswer);
        deliver(u"Init", kInit);
        if (!answerFirst) deliver(u"velx.fonts.UpdatePreferencesResponse", kSyncOffAnswer);
        // Showing the view comes last in both rounds, so it is also covered that this does not
        // replace the decided screen. What counts is the last screen sent.
        deliver(u"ShowView", u"<data><isvisible>1</isvisible></data>");
        ASSERT_FALSE(screens(container).empty());
        EXPECT_EQ(screens(container).back(), u"StartSyncScreen");
        EXPECT_FALSE(screenBeforeInit(container));
    }
}

TEST_F(PanelEventOrderTest, AfterSignOutNothingIsShownUntilTheNextInit) {
    start();
    // The context delivered in this test has no feature entry, which leaves the default undecided,
    // so this stored value decides and leads to the sync off screen.
    container.reply(u"Q7Prefs_CoreExt", u"GetValue", u"OFF");
    deliver(u"Init", kInit);
    deliverEvent(kKnown[0]);
    deliver(u"UserContextData", u"<feature-response/>");
    deliverEvent(kKnown[2]);
    EXPECT_EQ(screens(container).back(), u"SyncOffScreen");

    container.clear();
    EXPECT_EQ(deliverText(u"SigningOut"), u"Success");
    // The user interface hears of the sign-out before any other message that the handler sends.
    EXPECT_EQ(container.sentNames().front(), u"SIGNOUT");
    // Signing in again and a fresh context may well renew the decision, yet the view has to stay
    // blank. The direct call below confirms that showScreenForState itself holds back after a
    // sign-out, not just its callers.
    deliverEvent(kKnown[0]);
    deliver(u"UserContextData", u"<feature-response/>");
    panel().controller.showScreenForState();
    EXPECT_TRUE(screens(container).empty());

    deliver(u"Init", kInit);
    // The new Init shows the sync off screen straight away, as the one screen sent since the
    // sign-out, with no welcome or waiting screen before it.
    EXPECT_EQ(screens(container), std::vector<Text>{u"SyncOffScreen"});
    EXPECT_FALSE(screenBeforeInit(container));
}

}  // namespace order_test

}  // namespace
