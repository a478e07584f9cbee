// SPDX-License-Identifier: MIT
// Turning font sync on and off (for the panel itself and for outside
// processes), the start-sync click, the state decisions that follow the
// preference and the agent process, and the container's periodic refresh.
#include "actions/sync_actions.h"

#include "base/log.h"

// Both forms of turning sync on differ only in their first log line and the request identifier.
void SyncActions::switchToWaiting() {
    panelLog(LogLevel::Progress, u"Showing Waiting State");
    session_.isWaiting = true;
    session_.panelState = PanelState::Waiting;
    session_.previousState = PanelState::Waiting;
    if (!session_.uiInstances.empty()) controller_.showScreenForState();
}

void SyncActions::syncOn() {
    panelLog(LogLevel::Progress, u"SyncOn Called");
    switchToWaiting();
    agentRequests_.sendUpdatePreferencesRequest(u"ON", kSyncOnRequestId);
}

void SyncActions::syncOnForExternalProcess(const Text& externalRequestId) {
    panelLog(LogLevel::Progress, u"SyncOn Called By External Process");
    switchToWaiting();
    agentRequests_.sendUpdatePreferencesRequest(u"ON", externalRequestId);
}

// The panel keeps its screen until the agent confirms: the response handler
// moves it to the sync-off screen.
void SyncActions::syncOff() {
    panelLog(LogLevel::Progress, u"SyncOff Called");
    agentRequests_.sendUpdatePreferencesRequest(u"OFF", kSyncOffRequestId);
}

void SyncActions::syncOffForExternalProcess(const Text& externalRequestId) {
    panelLog(LogLevel::Progress, u"SyncOff Called By External Process");
    agentRequests_.sendUpdatePreferencesRequest(u"OFF", externalRequestId);
}

void SyncActions::startSyncing() {
    if (session_.panelState == PanelState::DefaultSyncOff) {
        panelLog(LogLevel::Progress, u"Start Syncing Clicked");
        syncOn();
        analytics_.sendStartSyncEvent();
        return;
    }
    links_.openBrowseLink();
}

MessageReply SyncActions::PeriodicRefresh(TextRef) {
    panelLog(LogLevel::Progress, u"Inside Periodic Refresh");
    if (session_.panelState != PanelState::SyncOff) {
        panelLog(LogLevel::Progress, u"Refresh Panel");
        session_.refreshPending = true;
        agentRequests_.sendFontsInfoRequest();
    }
    return MessageReply::fromStatic(kReplySuccess);
}

void SyncActions::updateFontsStateBasedOnPref() {
    panelLog(LogLevel::Progress, u"Handling updateFontsStateBasedOnPref");
    if (!isVeskerLaunched_ || !session_.isSignedIn || !session_.userContextReceived || controller_.isPanelUIHidden()) {
        panelLog(LogLevel::Progress, u"Returning from updateFontsStateBasedOnPref");
        return;
    }
    panelLog(LogLevel::Progress, u"Enable Preferences");

    if (session_.defaultFontSync == kDefaultSyncOff) {
        panelLog(LogLevel::Progress, u"Default Fonts Sync is disabled for user");
        session_.panelState = session_.previousState = PanelState::DefaultSyncOff;
    } else if (session_.defaultFontSync == kDefaultSyncOn) {
        panelLog(LogLevel::Progress, u"Default Fonts Sync is enabled for user");
        syncOn();
        return;
    } else if (prefsStore_.GetPrefsData().fontSyncOn) {
        panelLog(LogLevel::Progress, u"Sync found to be on...switching to SyncOn");
        syncOn();
        return;
    } else {
        panelLog(LogLevel::Progress, u"Sync Off was found to be true..setting syncoff state");
        session_.panelState = session_.previousState = PanelState::SyncOff;
    }

    session_.isWaiting = false;
    syncOff();
    if (!session_.uiInstances.empty()) controller_.showScreenForState();
}

void SyncActions::handleOfflineMode() {
    panelLog(LogLevel::Progress, u"Inside handleOfflineMode");
    if (controller_.isPanelUIHidden()) {
        panelLog(LogLevel::Progress, u"Panel UI is hidden not handle offline mode");
        return;
    }
    if (!isVeskerLaunched_) {
        panelLog(LogLevel::Progress, u"VeskerNotLaunched - Returning from handleOfflineMode");
        return;
    }
    const char16_t* value = u"OFF";
    if (session_.defaultFontSync == kDefaultSyncOff) {
        panelLog(LogLevel::Progress, u"handleOfflineMode - Fonts sync is disabled for user..setting disabled state");
    } else if (session_.defaultFontSync == kDefaultSyncOn) {
        value = u"ON";
        panelLog(LogLevel::Progress, u"handleOfflineMode - Fonts sync is enabled for user..setting enabled state");
    } else if (prefsStore_.GetPrefsData().fontSyncOn) {
        value = u"ON";
        panelLog(LogLevel::Progress, u"handleOfflineMode - Sync On was found to be true..setting syncOn state");
    } else {
        panelLog(LogLevel::Progress, u"handleOfflineMode - Sync Off was found to be true..setting syncOff state");
    }
    agentRequests_.sendUpdatePreferencesRequest(value, kOfflineModeRequestId);
}

void SyncActions::resetFlagsOnReload() {
    panelLog(LogLevel::Progress, u"Handling resetFlagsOnReload");
    session_.fontsInfoReceived = false;
    if (session_.userContextReceived) {
        session_.panelState = session_.previousState = PanelState::Waiting;
        session_.isWaiting = true;
    } else {
        session_.panelState = session_.previousState = PanelState::Welcome;
        session_.isWaiting = false;
    }
    session_.uiUpdatesAllowed = true;
    session_.panelHasFocus = false;
    updateFontsStateBasedOnPref();
}
