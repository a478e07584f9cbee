// The panel state machine: which screen the panel shows, derived from the
// status members and the font model; the "Init" handler of the user
// interface; and the worker's update step.
//
// Handlers reach these operations with MessengerLock held; updateUI comes
// from the worker thread and takes the lock itself.
#include <iterator>
#include <mutex>

#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
// Picks the panel's state from the status flags and the font model, and sends the matching screen
// name to the user interface. Init and updateFontsStateBasedOnPref can set panelState directly and
// show it themselves, while the worker's updateUI has getFontsPanelState work it out again.
// previousState lets updateUI switch screens only on a difference. No screen is sent while
// isInitSent is false; Init sets it after sending INIT.
constexpr const char16_t* kUiApplet = u"FontsPanel_UI";
constexpr const char16_t* kUiVersion = u"1.0";

// A row's position is its state's number: SyncOff is 3, so kScreens[3] gives SyncOffScreen. A new
// PanelState needs its row at the same index.
struct ScreenRow {
    const char16_t* logLine;
    const char16_t* screen;
};

// Indexed by PanelState.
constexpr ScreenRow kScreens[] = {
    {u"UI is Updating to Waiting State", u"WaitingScreen"},
    {u"UI is Updating to Welcome State", u"WelcomeScreen"},
    {u"UI is Updating to Synced State", u"SyncedScreen"},
    {u"UI is Updating to Sync Off State", u"SyncOffScreen"},
    {u"UI is Updating to Default Sync Off State", u"StartSyncScreen"},
};

// An empty map also counts as nothing to show, since the loop never runs.
[[nodiscard]] bool hasNoFontsToShow(const FontFamilyMap& families) {
    for (const auto& [name, family] : families) {
        if (family.status != FamilyEmpty) return false;
    }
    return true;
}
}  // namespace

MessageReply FontsAppMessageManager::Init(const MessageRecord& record) {
    panelLog(30, u"Init message received for Panel");
    XMLParser xml;
    if (!xml.initWithXMLString(record.payload)) return MessageReply::fromStatic(kReplyError);

    // A decided sync-off state is kept. That includes the default-off one: the
    // user interface often loads after the decision and the agent's answer, and
    // nothing would then end a wait.
    if (!userContextReceived) {
        // previousState moves along with panelState because this handler shows the screen itself;
        // updateUI then sends a switch only if another state is chosen.
        panelState = previousState = Welcome;
        isWaiting = false;
    } else if (panelState != SyncOff && panelState != DefaultSyncOff) {
        panelState = previousState = Waiting;
        isWaiting = true;
    }

    // Stays empty until the new instance is inserted below, so a reload does not reach the
    // showScreenForState call inside updateFontsStateBasedOnPref; the one further down serves
    // instead.
    uiInstances.clear();
    uiUpdatesAllowed = true;
    lastParseResult = 4;
    panelHasFocus = false;
    prefsRequestPending = false;

    initLocalization();
    initErrDlgLocalization();

    const Text initData = buildInitData();
    panelLog(30, u"sending INIT message to UI");
    Text reply;
    sendToApplet(reply, kUiApplet, kUiVersion, u"INIT", initData);
    // Must be set before showScreenForState, which otherwise returns without sending anything.
    isInitSent = true;

    Text reloadData;
    if (xml.stringValueForXQuery(u"//reloadData", reloadData) && reloadData == u"true") resetFlagsOnReload();

    Text uiInstanceID;  // stays empty when the element is absent
    if (!xml.stringValueForXQuery(u"//uiInstanceID", uiInstanceID)) uiInstanceID.clear();
    // Inserted even when the ID is empty: the state methods ask only whether the set has an entry.
    uiInstances.insert(uiInstanceID);

    showScreenForState();

    if (!isSyncOff && (panelState == Waiting || !fontsInfoReceived)) sendFontsInfoRequest();
    if (userContextReceived) updateFontsStateBasedOnAPS();
    return MessageReply::fromStatic(kReplySuccess);
}

// Returns false and leaves panelState alone while no view is registered. updateUI already holds
// MessengerLock when it calls this, so the lock must let the same thread take it again.
bool FontsAppMessageManager::getFontsPanelState() {
    panelLog(30, u"Inside getFontsPanelState");
    // The view set and the font model are both guarded by the lock.
    std::scoped_lock lock(MessengerLock);
    if (uiInstances.empty()) {
        panelLog(30, u"Default Fonts Panel State was found to be %d", panelState.load());
        return false;
    }
    panelLog(30, u"View already created- Changing fonts panel state");

    // The order of the tests is the priority, and Synced is what remains. With defaultFontSync 1
    // and isWaiting true the result is DefaultSyncOff (4), not Waiting (0).
    PanelState chosen = Synced;
    if (defaultFontSync == kDefaultSyncOff) {
        chosen = DefaultSyncOff;
    } else if (isWaiting) {
        chosen = Waiting;
    } else if (isSyncOff) {
        chosen = SyncOff;
    } else if (hasNoFontsToShow(getFontFamilyMap())) {
        chosen = Welcome;
    }
    panelState = chosen;
    panelLog(30, u"Fonts Panel State set to %d", panelState.load());
    return true;
}

void FontsAppMessageManager::showScreenForState() {
    if (!isInitSent) return;
    if (!isPanelEnabled) {
        panelLog(30, u"Fonts panel is disabled for this user. So disabled screen is being shown up");
        sendSwitchScreen(u"DisabledScreen");
        return;
    }
    const int32_t state = panelState;
    if (state < 0 || state >= static_cast<int32_t>(std::size(kScreens))) return;
    panelLog(30, kScreens[state].logLine);
    sendSwitchScreen(kScreens[state].screen);
}

// The first matching reason wins: a signed-out user with Vesker not launched gets SignInPending.
Text FontsAppMessageManager::getFontsPanelErrorState() {
    panelLog(30, u"Inside getFontsPanelErrorState");
    if (!isPanelEnabled || isPanelUIHidden()) return u"FontsDisabledForUser";
    if (!isSignedIn) return u"SignInPending";
    if (!isVeskerLaunched) return u"UnresponsivePlugin";
    if (prefsRequestPending) return u"Waiting";
    return u"UnknownError";
}

void FontsAppMessageManager::updateFontsStateBasedOnPref() {
    panelLog(30, u"Handling updateFontsStateBasedOnPref");
    if (!isVeskerLaunched || !isSignedIn || !userContextReceived || isPanelUIHidden()) {
        panelLog(30, u"Returning from updateFontsStateBasedOnPref");
        return;
    }
    panelLog(30, u"Enable Preferences");

    // defaultFontSync outranks the stored preference, which is read only for values other than 0
    // and 1, such as 9999. Both syncOn branches return, so the code after the chain serves the off
    // states alone.
    if (defaultFontSync == kDefaultSyncOff) {
        panelLog(30, u"Default Fonts Sync is disabled for user");
        panelState = previousState = DefaultSyncOff;
    } else if (defaultFontSync == kDefaultSyncOn) {
        panelLog(30, u"Default Fonts Sync is enabled for user");
        syncOn();
        return;
    } else if (GetPrefsData().fontSyncOn) {
        panelLog(30, u"Sync found to be on...switching to SyncOn");
        syncOn();
        return;
    } else {
        panelLog(30, u"Sync Off was found to be true..setting syncoff state");
        panelState = previousState = SyncOff;
    }

    // getFontsPanelState tests isWaiting before isSyncOff, so a leftover wait would hide the
    // sync-off state at the next update.
    isWaiting = false;
    syncOff();
    if (!uiInstances.empty()) showScreenForState();
}

void FontsAppMessageManager::handleOfflineMode() {
    panelLog(30, u"Inside handleOfflineMode");
    if (isPanelUIHidden()) {
        panelLog(30, u"Panel UI is hidden not handle offline mode");
        return;
    }
    if (!isVeskerLaunched) {
        panelLog(30, u"VeskerNotLaunched - Returning from handleOfflineMode");
        return;
    }
    // With defaultFontSync 9999 and fontSyncOn true, this becomes ON; panelState is not changed
    // here.
    const char16_t* value = u"OFF";
    if (defaultFontSync == kDefaultSyncOff) {
        panelLog(30, u"handleOfflineMode - Fonts sync is disabled for user..setting disabled state");
    } else if (defaultFontSync == kDefaultSyncOn) {
        value = u"ON";
        panelLog(30, u"handleOfflineMode - Fonts sync is enabled for user..setting enabled state");
    } else if (GetPrefsData().fontSyncOn) {
        value = u"ON";
        panelLog(30, u"handleOfflineMode - Sync On was found to be true..setting syncOn state");
    } else {
        panelLog(30, u"handleOfflineMode - Sync Off was found to be true..setting syncOff state");
    }
    sendUpdatePreferencesRequest(value, kOfflineModeRequestId);
}

// Unlike Init, this also drops a kept sync-off state and lets updateFontsStateBasedOnPref decide
// again. Without a user context that call returns early and Welcome stays.
void FontsAppMessageManager::resetFlagsOnReload() {
    panelLog(30, u"Handling resetFlagsOnReload");
    fontsInfoReceived = false;
    if (userContextReceived) {
        panelState = previousState = Waiting;
        isWaiting = true;
    } else {
        panelState = previousState = Welcome;
        isWaiting = false;
    }
    uiUpdatesAllowed = true;
    panelHasFocus = false;
    updateFontsStateBasedOnPref();
}

void FontsAppMessageManager::updateUI() {
    std::scoped_lock lock(MessengerLock);
    // modelChanged is lowered only once getFontsPanelState succeeds, so a change that comes before
    // any view is registered stays pending.
    if (!modelChanged || !getFontsPanelState()) return;

    panelLog(30, u"Updating UI");
    modelChanged = false;
    panelLog(30, u"Fonts Panel Previous State : %d", previousState.load());
    panelLog(30, u"Fonts Panel Current State : %d", panelState.load());

    // Going from Waiting (0) to Synced (2) sends SyncedScreen once; previousState becomes 2, and
    // further font changes in that state send no switch.
    if (previousState != panelState) {
        showScreenForState();
        previousState = panelState.load();
    }
    if (uiUpdatesAllowed && lastParseResult != 0) {
        panelLog(30, u"Updating fonts panel main view");
        sendFontRows(getFontFamilyMap());
    }
}
