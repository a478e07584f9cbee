// Turning font sync on and off (for the panel itself and for outside
// processes), the start-sync click, and the recovery paths: repeating the last
// web link after a network or proxy problem, new proxy credentials, and the
// container's periodic refresh.
#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
// Both forms differ only in their first log line and the request identifier.
void switchToWaiting(FontsAppMessageManager& panel) {
    panelLog(30, u"Showing Waiting State");
    panel.isWaiting = true;
    panel.panelState = Waiting;
    panel.previousState = Waiting;
    if (!panel.uiInstances.empty()) panel.showScreenForState();
}
}  // namespace

void FontsAppMessageManager::syncOn() {
    panelLog(30, u"SyncOn Called");
    switchToWaiting(*this);
    sendUpdatePreferencesRequest(u"ON", kSyncOnRequestId);
}

void FontsAppMessageManager::syncOnForExternalProcess(const Text& externalRequestId) {
    panelLog(30, u"SyncOn Called By External Process");
    switchToWaiting(*this);
    sendUpdatePreferencesRequest(u"ON", externalRequestId);
}

// The panel keeps its screen until the agent confirms: the response handler
// moves it to the sync-off screen.
void FontsAppMessageManager::syncOff() {
    panelLog(30, u"SyncOff Called");
    sendUpdatePreferencesRequest(u"OFF", kSyncOffRequestId);
}

void FontsAppMessageManager::syncOffForExternalProcess(const Text& externalRequestId) {
    panelLog(30, u"SyncOff Called By External Process");
    sendUpdatePreferencesRequest(u"OFF", externalRequestId);
}

void FontsAppMessageManager::startSyncing() {
    if (panelState == DefaultSyncOff) {
        panelLog(30, u"Start Syncing Clicked");
        syncOn();
        sendStartSyncEvent();
        return;
    }
    openBrowseLink();
}

void FontsAppMessageManager::retryAfterNetworkIssue() {
    panelLog(30, u"Retrying after Network Issue");
    // Copies: a successful opening clears the recorded addresses while the
    // link operation still holds its argument.
    switch (lastURLClicked) {
        case LastURLClicked::Browse: openBrowseLink(); break;
        case LastURLClicked::GetMore: openGetMoreFontsLink(); break;
        case LastURLClicked::Manage: openManageFontsLink(); break;
        case LastURLClicked::Footer: openFooterLink(); break;
        case LastURLClicked::FamilyPage: openFamilyPage(Text(lastFamilyURL)); break;
        case LastURLClicked::ErrorDialogInfo: openWithLocale(Text(lastErrorInfoURL)); break;
        case LastURLClicked::None: break;
    }
}

void FontsAppMessageManager::resetLastURLClickedState() {
    panelLog(10, u"Inside resetLastURLClickedState");
    lastURLClicked = LastURLClicked::None;
    lastFamilyURL.clear();
    lastErrorInfoURL.clear();
}

MessageReply FontsAppMessageManager::NoInternetScrimClick(const Text&) {
    panelLog(30, u"Retry on No Network");
    retryAfterNetworkIssue();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::proxyCredentialsUpdated(const Text& payload) {
    panelLog(30, u"Proxy Credentials Updated");
    XMLParser xml;
    if (xml.initWithXMLString(payload)) {
        // A missing element keeps what we had; the values themselves are never logged.
        (void)xml.stringValueForXQuery(u"//proxy-preferences/proxy-user", proxyUser);
        (void)xml.stringValueForXQuery(u"//proxy-preferences/proxy-password", proxyPassword);
    }
    retryAfterNetworkIssue();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::PeriodicRefresh(const Text&) {
    panelLog(30, u"Inside Periodic Refresh");
    if (panelState != SyncOff) {
        panelLog(30, u"Refresh Panel");
        refreshPending = true;
        sendFontsInfoRequest();
    }
    return MessageReply::fromStatic(kReplySuccess);
}
