// The conversation with the font sync agent: the three requests the panel
// sends it, its answers and pushes, and the container's messages that start,
// stop and reset the conversation (agent process, sign-in, sign-out, a user
// interface quitting).
#include "base/guid.h"
#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {

constexpr const char16_t* kFontsPrefsDomain = u"com.tarnis.vel.fonts";
constexpr const char16_t* kFontSyncKey = u"fontSync";

// A "<request>" document whose first two children are type and requestId.
class AgentRequest {
public:
    // Builds the document through a chain of && steps, so the first failure skips the rest and
    // leaves ok_ false. Type is added before requestId because children are appended in call
    // order.
    AgentRequest(const char16_t* type, const Text& requestIdText) {
        ok_ = xml_.initWithXMLString(u"<request></request>") && xml_.getRootNode(root_) && !root_.isNull() &&
              xml_.addChildToNode(u"type", type, root_) && xml_.addChildToNode(u"requestId", requestIdText, root_);
    }

    [[nodiscard]] XMLParser& xml() { return xml_; }
    [[nodiscard]] const XMLNodeHandle& root() const { return root_; }
    [[nodiscard]] bool ok() const { return ok_; }

    // Serializes the tree as it stands at each call, so a caller may change children between two
    // calls and send both versions. The result is empty when construction failed.
    [[nodiscard]] Text text() {
        Text out;
        if (ok_) (void)xml_.getXMLString(out);
        return out;
    }

private:
    // Declared before root_, so the node handle is destroyed before the parser that holds its
    // document.
    XMLParser xml_;
    XMLNodeHandle root_;
    bool ok_ = false;
};

}  // namespace

// ---- Requests ----------------------------------------------------------------

void FontsAppMessageManager::sendFontsInfoRequest() {
    panelLog(30, u"Handling FontsInfoRequest");
    // With no user interface the request is dropped, not queued. ShowView asks again when the
    // panel becomes visible with sync on and either the state is still Waiting or no fonts answer
    // has arrived.
    if (uiInstances.empty()) {
        panelLog(30, u"Request will not be made until view is created");
        return;
    }
    panelLog(30, u"Sending FontsInfoRequest msg to Zindel");
    // Created on the first request and reused afterwards, also by the retry requests. If no GUID
    // can be made, the identifier stays empty and the next call tries again.
    if (requestId.empty()) {
        Text guid;
        if (newGuidText(guid)) requestId = std::move(guid);
    }
    AgentRequest request(u"FontsInfoRequest", requestId);
    if (commandCenterClient) commandCenterClient->sendToSyncAgent(u"vesk.fonts.FontsInfoRequest", request.text());
}

// Reuses one document for all fonts: add a fontId child, send, delete the child. Two failed fonts
// therefore give two messages with the same requestId. Callers pass a non-empty set, since the
// pause in user-interface updates starts even when the loop has nothing to send.
void FontsAppMessageManager::sendRetryFontSyncRequests(const std::set<Text>& fontIds) {
    panelLog(30, u"Retrying Syncing of fonts");
    AgentRequest request(u"RetryFontSyncRequest", requestId);
    // The worker holds user-interface updates back for one retry pause.
    uiUpdatesAllowed = false;
    for (const Text& fontId : fontIds) {
        XMLNodeHandle child;
        const bool added = request.ok() && request.xml().addChildToNode(u"fontId", fontId, request.root(), child);
        if (commandCenterClient)
            commandCenterClient->sendToSyncAgent(u"vesk.fonts.RetryFontSyncRequest", request.text());
        // Each request names exactly one font.
        if (added) (void)request.xml().deleteNode(child);
        sendRetryEvent(fontId);
    }
}

// Sends type, requestId and preferences/syncStatus. The identifier decides how the answer is
// treated: UpdatePreferencesResponse compares it with the panel's own sync-on and sync-off
// identifiers and looks others up in pendingExternalRequests.
void FontsAppMessageManager::sendUpdatePreferencesRequest(const Text& syncStatus, const Text& requestIdText) {
    panelLog(30, u"Send Update Preferences to Zindel: %s", syncStatus);
    // Set before the message leaves, so that an answer handled during the send clears the flag and
    // is not overwritten afterwards.
    prefsRequestPending = true;
    AgentRequest request(u"UpdatePreferencesRequest", requestIdText);
    XMLNodeHandle preferences;
    // An empty text makes preferences a pure container for syncStatus.
    if (request.ok() && request.xml().addChildToNode(u"preferences", {}, request.root(), preferences)) {
        (void)request.xml().addChildToNode(u"syncStatus", syncStatus, preferences);
    }
    if (commandCenterClient) {
        commandCenterClient->sendToSyncAgent(u"vesk.fonts.UpdatePreferencesRequest", request.text());
    }
}

// ---- Agent messages ----------------------------------------------------------

MessageReply FontsAppMessageManager::FontsInfoResponse(const Text& payload) {
    panelLog(30, u"GlobalMessageHandler: UpdateRequired");
    panelLog(30, u"FontsInfoResponse Message Received from Zindel");
    // Set even if the payload turns out to hold no fontsInfo. From then on ShowView asks for the
    // fonts again only while the panel state is Waiting.
    fontsInfoReceived = true;
    Text fontsInfo;
    {
        XMLParser xml;
        if (xml.initWithXMLString(payload)) {
            // The answer wraps the font data in a response element, so just the fontsInfo part is
            // passed on. If it is missing, the text stays empty and still goes through
            // applyFontsMessage, which ends the waiting state.
            const XMLNodeHandle node = xml.getNodeForXQuery(u"//response/fontsInfo");
            if (node) (void)xml.getXMLStringOfNode(node, fontsInfo);
        }
    }
    applyFontsMessage(fontsInfo, ParseMode::FontsInfo);
    // Only now: an update that ran before the model changed would miss it.
    if (workerThread) workerThread->updateRequired = true;
    return MessageReply::fromStatic(kReplySuccess);
}

// The payload goes to the parser whole, without unwrapping. Neither fontsInfoReceived nor a
// pending periodic refresh is affected, because a push is not the answer to a FontsInfoRequest.
MessageReply FontsAppMessageManager::FontsInfoPush(const Text& payload) {
    panelLog(30, u"GlobalMessageHandler: UpdateRequired");
    panelLog(30, u"FontsInfoPush Message Received from Zindel");
    applyFontsMessage(payload, ParseMode::Push);
    if (workerThread) workerThread->updateRequired = true;
    return MessageReply::fromStatic(kReplySuccess);
}

// A retry's outcome arrives later as a push.
MessageReply FontsAppMessageManager::RetryFontSyncResponse(const Text&) {
    return MessageReply::fromStatic(kReplySuccess);
}

// Settles a preference change in three stages: answers for offline mode are dropped, an outside
// requester gets its reply, and then the status and identifier decide whether sync is on or off.
MessageReply FontsAppMessageManager::UpdatePreferencesResponse(const Text& payload) {
    panelLog(30, u"Handling UpdatePreferencesResponse from Zindel");
    // Leaves before any state is touched, so prefsRequestPending and the entries in
    // pendingExternalRequests stay as they were.
    if (isPanelUIHidden()) {
        panelLog(30, u"Panel UI is hidden not updating db and UI");
        return MessageReply::fromStatic(kReplySuccess);
    }
    prefsRequestPending = false;

    // A payload that does not load reads as a failure for no known request.
    Text status;
    Text id;
    {
        XMLParser xml;
        if (xml.initWithXMLString(payload)) {
            (void)xml.stringValueForXQuery(u"//response/status", status);
            (void)xml.stringValueForXQuery(u"//response/requestId", id);
        }
    }

    // This answer changes neither the stored preference nor the screen, but the pending flag has
    // already been cleared above.
    if (id == kOfflineModeRequestId) {
        panelLog(30, u"Ignoring UpdatePreferencesResponse from Zindel for OfflineMode");
        return MessageReply::fromStatic(kReplySuccess);
    }

    if (const auto pending = pendingExternalRequests.find(id); pending != pendingExternalRequests.end()) {
        panelLog(30, u"Handling UpdatePreferencesResponse from Zindel - For Requests made by external process");
        // Both copies are needed: id is overwritten two lines down, while the reply and the erase
        // still need the outside identifier, and the map entry may be gone once the reply is sent.
        const Text externalId = id;
        const MessageRecord request = pending->second.record;
        // Translates the outside request into the panel's own, so the code below handles both
        // alike. For example, a stored "ON" with status "success" goes on as kSyncOnRequestId and
        // ends in turnSyncOnAfterResponse. Any value other than "ON" counts as off.
        id = pending->second.value == u"ON" ? kSyncOnRequestId : kSyncOffRequestId;
        sendSetResponse(status == u"success", externalId, request);
        // Looked up again: answering the requester may have changed the map.
        pendingExternalRequests.erase(externalId);
    }

    if (status == u"success") {
        panelLog(30, u"Zindel sent success response");
        if (id == kSyncOnRequestId) {
            panelLog(30, u"Changing sync status to On");
            turnSyncOnAfterResponse();
            defaultFontSync = kDefaultSyncUndecided;
        } else if (id == kSyncOffRequestId) {
            panelLog(30, u"Changing sync status to Off");
            // Must run before defaultFontSync is reset, because without a user interface it
            // chooses between DefaultSyncOff and SyncOff from the old value.
            turnSyncOffAfterResponse();
            defaultFontSync = kDefaultSyncUndecided;
        }
    } else {
        panelLog(30, u"Zindel sent failure response");
        // Checked before the identifier: while default sync is off, a failure leaves isSyncOff,
        // the stored preference and defaultFontSync alone, whichever request it answers.
        if (defaultFontSync == kDefaultSyncOff) {
            panelLog(20, u"Deafult Fonts Sync is off for user...should ignore failures from zindel");
            if (uiInstances.empty()) {
                panelState = DefaultSyncOff;
                previousState = DefaultSyncOff;
            }
            if (getFontsPanelState()) {
                previousState = panelState.load();
                showScreenForState();
            }
        } else if (id == kSyncOffRequestId) {
            panelLog(30, u"Changing sync status to On as zindel sent failure in SYNCOFF");
            turnSyncOnAfterResponse();
            defaultFontSync = kDefaultSyncUndecided;
        } else if (id == kSyncOnRequestId) {
            panelLog(30, u"Changing sync status to Off as zindel sent failure in SYNCON");
            turnSyncOffAfterResponse();
            defaultFontSync = kDefaultSyncUndecided;
        }
    }
    return MessageReply::fromStatic(kReplySuccess);
}

// The only writers of the "fontSync" preference: it follows the agent's answer.
void FontsAppMessageManager::turnSyncOnAfterResponse() {
    // isWaiting is left alone here. A waiting screen put up by syncOn ends when the fonts answer
    // reaches applyFontsMessage.
    isSyncOff = false;
    sendFontsInfoRequest();
    (void)SetPrefValue(kFontsPrefsDomain, kFontSyncKey, u"ON", true);
}

void FontsAppMessageManager::turnSyncOffAfterResponse() {
    isSyncOff = true;
    // Nothing is awaited once sync is off: a refused sync-on would otherwise
    // keep the waiting screen up, since the waiting rule comes first.
    isWaiting = false;
    (void)SetPrefValue(kFontsPrefsDomain, kFontSyncKey, u"OFF", true);
    // With no user interface the state is assigned directly, and previousState is kept equal to
    // it.
    if (uiInstances.empty()) {
        const int32_t state = defaultFontSync == kDefaultSyncOff ? DefaultSyncOff : SyncOff;
        panelState = state;
        previousState = state;
    }
    if (getFontsPanelState()) {
        previousState = panelState.load();
        showScreenForState();
    }
}

// ---- Agent process, sign-in, sign-out, quit ------------------------------------

MessageReply FontsAppMessageManager::veskerLaunched(const Text&) {
    panelLog(30, u"Inside veskerLaunched");
    isVeskerLaunched = true;
    handleOfflineMode();
    updateFontsStateBasedOnPref();
    return MessageReply::fromStatic(kReplySuccess);
}

// The model and the panel state stay as they are.
MessageReply FontsAppMessageManager::veskerTerminated(const Text&) {
    panelLog(30, u"Inside veskerTerminated");
    isVeskerLaunched = false;
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::SignInComplete(const Text& payload) {
    panelLog(30, u"Inside SignInComplete");
    isSignedIn = true;
    // Without a user context the panel falls back to the welcome screen. Once a context has
    // arrived, the current state is kept.
    if (!userContextReceived) {
        panelState = Welcome;
        isWaiting = false;
        showScreenForState();
    }
    updateFontsStateBasedOnPref();
    XMLParser xml;
    if (xml.initWithXMLString(payload)) {
        panelLog(30, u"Setting Proxy Credentials");
        // Read into fresh locals, so an element missing from a loadable payload empties the stored
        // value. This differs from proxyCredentialsUpdated, which keeps the old one. A payload
        // that does not load changes nothing.
        Text user;
        Text password;  // never logged
        (void)xml.stringValueForXQuery(u"//SignInData/proxy-preferences/proxy-user", user);
        (void)xml.stringValueForXQuery(u"//SignInData/proxy-preferences/proxy-password", password);
        proxyUser = std::move(user);
        proxyPassword = std::move(password);
    }
    return MessageReply::fromStatic(kReplySuccess);
}

// Notifies the user interface, empties the font model, then puts the session fields back to their
// signed-out values.
MessageReply FontsAppMessageManager::SigningOut(const MessageRecord&) {
    panelLog(30, u"Inside SigningOut");
    isSignedIn = false;

    // The user interface hears of the sign-out before the model goes.
    panelLog(30, u"Sending SigningOut message to UI");
    Text data;
    {
        XMLParser xml;
        if (xml.initWithXMLString(u"<data></data>")) (void)xml.getXMLString(data);
    }
    Text reply;
    sendToApplet(reply, u"FontsPanel_UI", u"1.0", u"SIGNOUT", data);

    clearFontFamilies();
    panelLog(30, u"Font Structures Erased");

    // requestId, isVeskerLaunched, the localized texts and locale outlive a sign-out.
    fontsInfoReceived = false;
    // Cleared so that the next user does not inherit these credentials.
    proxyUser.clear();
    proxyPassword.clear();
    resetLastURLClickedState();
    panelState = Waiting;
    previousState = Waiting;
    uiUpdatesAllowed = true;
    panelHasFocus = false;
    // While this is true, ShowView sends no fonts request, so nothing is asked of the agent for a
    // signed-out user.
    isSyncOff = true;
    isWaiting = true;
    firstUserContextPending = true;
    refreshPending = false;
    lastParseResult = 4;
    isPanelEnabled = true;
    modelChanged = false;
    prefsRequestPending = false;
    isPanelFrozen = false;
    defaultFontSync = kDefaultSyncUndecided;
    userContextReceived = false;
    isInitSent = false;
    uiInstances.clear();
    pendingExternalRequests.clear();
    lastPanelHidden = false;
    return MessageReply::fromStatic(kReplySuccess);
}

// The payload is the key of the instance that quit. The other fields are reset even if further
// instances remain.
MessageReply FontsAppMessageManager::OnUIQuit(const MessageRecord& record) {
    uiInstances.erase(record.payload);
    // Lifts the pause a retry may have started.
    uiUpdatesAllowed = true;
    lastParseResult = 4;
    panelHasFocus = false;
    prefsRequestPending = false;
    return MessageReply::fromStatic(u"0");
}
// Holds the lock from parsing until the flags are set, so code that takes the same lock never sees
// a half-updated model. Callers raise updateRequired after the lock is released.
void FontsAppMessageManager::applyFontsMessage(const Text& text, ParseMode mode) {
    std::scoped_lock lock(MessengerLock);
    panelLog(30, u"Zindel Message Received: %s", text);
    const ParseResult result = parseFontsMessage(text, mode, locale, fontModel());
    lastParseResult = static_cast<int32_t>(result);
    panelLog(30, u"Parsed Zindel Message with return code: %d", static_cast<int32_t>(result));
    modelChanged = true;
    // A push qualifies regardless of refreshPending. A FontsInfo answer qualifies only if
    // PeriodicRefresh did not ask for it, so this has to be computed before refreshPending is
    // cleared below.
    const bool pinnable = mode == ParseMode::Push || (mode == ParseMode::FontsInfo && !refreshPending);
    if (!panelHasFocus && result == ParseResult::DownloadFailed && !isSyncOff && pinnable) {
        panelLog(10, u"Setting Error Pin on Menu Bar");
    }
    if (mode == ParseMode::FontsInfo && refreshPending) refreshPending = false;
    // Waiting ends whatever the parse result was, so a bad message cannot hold the panel there.
    isWaiting = false;
}
