// SPDX-License-Identifier: MIT
// The sync agent's answers and pushes.
#include "actions/agent_channel.h"

#include "base/log.h"
#include "fonts/fonts_stream.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"
#include "xml/xml_walk.h"

namespace {
constexpr const char16_t* kFontSyncKey = u"fontSync";
}  // namespace

MessageReply AgentChannel::FontsInfoResponse(TextRef payload) {
    panelLog(LogLevel::Progress, u"GlobalMessageHandler: UpdateRequired");
    panelLog(LogLevel::Progress, u"FontsInfoResponse Message Received from Zindel");
    session_.fontsInfoReceived = true;
    const bool logged = logging::logCallback() != nullptr;
    // One pass over the text where the shape allows, its list logged as the
    // text holds it when that is what writing it out would give.
    if (FontsStream stream(locale_); stream.readResponse(payload) && (!logged || stream.listIsItsMarkup())) {
        if (logged) panelLog(LogLevel::Progress, u"Zindel Message Received: %s", Text(stream.list()));
        finishFontsMessage(stream.apply(model_), ParseMode::FontsInfo);
    } else {
        // The response is parsed once; its list is read where it stands, not
        // serialised and parsed again.
        XMLTree response;
        XMLWalkNode list;
        if (response.load(payload)) list = findFontsInfoList(response);
        // The list's markup is written out only for a container that reads the log.
        if (logged) panelLog(LogLevel::Progress, u"Zindel Message Received: %s", response.markup(list));
        finishFontsMessage(parseFontsInfoList(list, locale_, model_), ParseMode::FontsInfo);
    }
    // Only now: an update that ran before the model changed would miss it.
    update_.raise();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply AgentChannel::FontsInfoPush(TextRef payload) {
    panelLog(LogLevel::Progress, u"GlobalMessageHandler: UpdateRequired");
    panelLog(LogLevel::Progress, u"FontsInfoPush Message Received from Zindel");
    applyFontsMessage(payload, ParseMode::Push);
    update_.raise();
    return MessageReply::fromStatic(kReplySuccess);
}

// A retry's outcome arrives later as a push.
MessageReply AgentChannel::RetryFontSyncResponse(TextRef) {
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply AgentChannel::UpdatePreferencesResponse(TextRef payload) {
    panelLog(LogLevel::Progress, u"Handling UpdatePreferencesResponse from Zindel");
    if (controller_.isPanelUIHidden()) {
        panelLog(LogLevel::Progress, u"Panel UI is hidden not updating db and UI");
        return MessageReply::fromStatic(kReplySuccess);
    }
    session_.prefsRequestPending = false;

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

    if (id == kOfflineModeRequestId) {
        panelLog(LogLevel::Progress, u"Ignoring UpdatePreferencesResponse from Zindel for OfflineMode");
        return MessageReply::fromStatic(kReplySuccess);
    }

    if (const auto pending = session_.pendingExternalRequests.find(id);
        pending != session_.pendingExternalRequests.end()) {
        panelLog(LogLevel::Progress,
                 u"Handling UpdatePreferencesResponse from Zindel - For Requests made by external process");
        const Text externalId = id;
        const MessageRecord request = pending->second.record;
        id = pending->second.value == u"ON" ? kSyncOnRequestId : kSyncOffRequestId;
        externalRequests_.sendSetResponse(status == u"success", externalId, request);
        // Looked up again: answering the requester may have changed the map.
        session_.pendingExternalRequests.erase(externalId);
    }

    if (status == u"success") {
        panelLog(LogLevel::Progress, u"Zindel sent success response");
        if (id == kSyncOnRequestId) {
            panelLog(LogLevel::Progress, u"Changing sync status to On");
            turnSyncOnAfterResponse();
            session_.defaultFontSync = kDefaultSyncUndecided;
        } else if (id == kSyncOffRequestId) {
            panelLog(LogLevel::Progress, u"Changing sync status to Off");
            turnSyncOffAfterResponse();
            session_.defaultFontSync = kDefaultSyncUndecided;
        }
    } else {
        panelLog(LogLevel::Progress, u"Zindel sent failure response");
        if (session_.defaultFontSync == kDefaultSyncOff) {
            panelLog(LogLevel::Warning, u"Deafult Fonts Sync is off for user...should ignore failures from zindel");
            if (session_.uiInstances.empty()) {
                session_.panelState = PanelState::DefaultSyncOff;
                session_.previousState = PanelState::DefaultSyncOff;
            }
            if (controller_.getFontsPanelState()) {
                session_.previousState = session_.panelState.load();
                controller_.showScreenForState();
            }
        } else if (id == kSyncOffRequestId) {
            panelLog(LogLevel::Progress, u"Changing sync status to On as zindel sent failure in SYNCOFF");
            turnSyncOnAfterResponse();
            session_.defaultFontSync = kDefaultSyncUndecided;
        } else if (id == kSyncOnRequestId) {
            panelLog(LogLevel::Progress, u"Changing sync status to Off as zindel sent failure in SYNCON");
            turnSyncOffAfterResponse();
            session_.defaultFontSync = kDefaultSyncUndecided;
        }
    }
    return MessageReply::fromStatic(kReplySuccess);
}

// The only writers of the "fontSync" preference: it follows the agent's answer.
void AgentChannel::turnSyncOnAfterResponse() {
    session_.isSyncOff = false;
    agentRequests_.sendFontsInfoRequest();
    (void)prefsStore_.SetPrefValue(prefs_domains::kFonts, kFontSyncKey, u"ON", true);
}

void AgentChannel::turnSyncOffAfterResponse() {
    session_.isSyncOff = true;
    // Nothing is awaited once sync is off: a refused sync-on would otherwise
    // keep the waiting screen up, since the waiting rule comes first.
    session_.isWaiting = false;
    (void)prefsStore_.SetPrefValue(prefs_domains::kFonts, kFontSyncKey, u"OFF", true);
    if (session_.uiInstances.empty()) {
        const PanelState state =
            session_.defaultFontSync == kDefaultSyncOff ? PanelState::DefaultSyncOff : PanelState::SyncOff;
        session_.panelState = state;
        session_.previousState = state;
    }
    if (controller_.getFontsPanelState()) {
        session_.previousState = session_.panelState.load();
        controller_.showScreenForState();
    }
}

void AgentChannel::applyFontsMessage(TextRef text, ParseMode mode) {
    panelLog(LogLevel::Progress, u"Zindel Message Received: %s", text);
    FontsStream stream(locale_);
    const ParseResult result =
        stream.readMessage(text, mode) ? stream.apply(model_) : parseFontsMessage(text, mode, locale_, model_);
    finishFontsMessage(result, mode);
}

void AgentChannel::finishFontsMessage(ParseResult result, ParseMode mode) {
    session_.lastParseResult = result;
    panelLog(LogLevel::Progress, u"Parsed Zindel Message with return code: %d", static_cast<int32_t>(result));
    session_.modelChanged = true;
    const bool pinnable = mode == ParseMode::Push || (mode == ParseMode::FontsInfo && !session_.refreshPending);
    if (!session_.panelHasFocus && result == ParseResult::DownloadFailed && !session_.isSyncOff && pinnable) {
        panelLog(LogLevel::Detail, u"Setting Error Pin on Menu Bar");
    }
    if (mode == ParseMode::FontsInfo && session_.refreshPending) session_.refreshPending = false;
    session_.isWaiting = false;
}
