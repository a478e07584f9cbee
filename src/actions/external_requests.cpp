// SPDX-License-Identifier: MIT
// Requests of processes outside the container, relayed by the command centre:
// asking whether font sync is on, and turning it on or off. A query is
// answered at once; a change waits for the sync agent's confirmation in
// pendingExternalRequests. Malformed requests get no response at all.
#include "actions/external_requests.h"

#include "base/log.h"
#include "xml/xml_parser.h"

namespace {
constexpr const char16_t* kGetResponse = u"tnsproduct.fonts.getGlyphOnFontsSyncStatusResponse";
constexpr const char16_t* kSetResponse = u"tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse";

// Only one change can be outstanding at a time, but entries whose agent answer
// never comes (agent silent, answer dropped while the panel was hidden) stay
// until sign-out, and each user-interface reload lets another one in. The
// bound keeps an outside process from growing the map without end.
constexpr size_t kMaxPendingExternalRequests = 16;

// The panel's own preference requests are told apart by these identifiers; an
// outside request carrying one would be confused with the panel's own.
[[nodiscard]] bool isPanelRequestId(const Text& id) {
    return id == kSyncOnRequestId || id == kSyncOffRequestId || id == kOfflineModeRequestId;
}
}  // namespace

// request-id, the sync value (success of a query only), status, and on failure
// the error element naming why the panel could not serve the request.
Text ExternalRequests::buildResponse(const Text& requestId, bool success, const char16_t* sync) {
    XMLParser xml;
    XMLNodeHandle root;
    Text document;
    if (!xml.initWithXMLString(u"<response></response>") || !xml.getRootNode(root)) return document;
    xml.addChildToNode(u"request-id", requestId, root);
    if (success && sync) xml.addChildToNode(u"sync", sync, root);
    xml.addChildToNode(u"status", success ? u"success" : u"failure", root);
    if (!success) {
        XMLNodeHandle error;
        if (xml.addChildToNode(u"error", {}, root, error)) {
            xml.addAttributeToNode(error, u"id", controller_.getFontsPanelErrorState());
            xml.addAttributeToNode(error, u"msg", {});
        }
    }
    xml.getXMLString(document);
    return document;
}

// To the requester, through the command centre. False when nothing was sent.
bool ExternalRequests::sendResponse(const char16_t* message, const Text& document, const MessageRecord& request) {
    CommandCenterClient* const centre = context_.commandCentre();
    if (!centre) return false;
    return centre->sendToCommandCenter(message, document, request.sourceID, request.sourceVersion, {});
}

MessageReply ExternalRequests::getGlyphOnFontsSyncStatusRequest(const MessageRecord& record) {
    panelLog(LogLevel::Progress, u"Handling getGlyphOnFontsSyncStatusRequest from external process");
    XMLParser xml;
    if (!xml.initWithXMLString(record.payload)) {
        panelLog(LogLevel::Progress, u"XML failed to load");
        return MessageReply::fromStatic(kReplyFailure);
    }
    Text id;
    if (!xml.stringValueForXQuery(u"//request/request-id", id) || id.empty()) {
        panelLog(LogLevel::Progress, u"Request-Id Field Empty, Returning");
        return MessageReply::fromStatic(kReplyFailure);
    }

    const bool known = isVeskerLaunched_ && session_.isSignedIn;
    const Text document = buildResponse(id, known, session_.isSyncOff ? u"off" : u"on");
    const bool sent = sendResponse(kGetResponse, document, record);
    return MessageReply::fromStatic(sent ? kReplySuccess : kReplyFailure);
}

MessageReply ExternalRequests::setGlyphOnFontsSyncStatusRequest(const MessageRecord& record) {
    panelLog(LogLevel::Progress, u"Handling setGlyphOnFontsSyncStatusRequest from external process");
    XMLParser xml;
    if (!xml.initWithXMLString(record.payload)) {
        panelLog(LogLevel::Progress, u"XML Parsing Failed");
        return MessageReply::fromStatic(kReplyFailure);
    }
    Text id;
    if (!xml.stringValueForXQuery(u"//request/request-id", id) || id.empty()) {
        panelLog(LogLevel::Progress, u"Request-Id is empty, Returning");
        return MessageReply::fromStatic(kReplyFailure);
    }
    Text sync;
    if (!xml.stringValueForXQuery(u"//request/sync", sync) || sync.empty()) {
        panelLog(LogLevel::Progress, u"Sync Field is empty, Returning");
        return MessageReply::fromStatic(kReplyFailure);
    }
    if (sync != u"on" && sync != u"off") {
        panelLog(LogLevel::Progress, u"Undefined Sync Value");
        return MessageReply::fromStatic(kReplyFailure);
    }

    if (isPanelRequestId(id)) {
        panelLog(LogLevel::Progress, u"Request-Id is reserved for the panel's own requests, Returning");
        sendSetResponse(false, id, record);
        return MessageReply::fromStatic(kReplySuccess);
    }

    // The visibility question goes to the container last, only when everything else allows the change.
    const bool canServe = isVeskerLaunched_ && session_.isSignedIn && !session_.prefsRequestPending &&
                          session_.isPanelEnabled && !controller_.isPanelUIHidden();
    if (!canServe) {
        sendSetResponse(false, id, record);
        return MessageReply::fromStatic(kReplySuccess);
    }

    const bool wantOn = sync == u"on";
    const bool syncIsOn = !session_.isSyncOff;
    if (wantOn == syncIsOn) {
        sendSetResponse(true, id, record);
        return MessageReply::fromStatic(kReplySuccess);
    }
    if (session_.pendingExternalRequests.size() >= kMaxPendingExternalRequests &&
        !session_.pendingExternalRequests.contains(id)) {
        panelLog(LogLevel::Progress, u"Too many pending external requests, Returning");
        sendSetResponse(false, id, record);
        return MessageReply::fromStatic(kReplySuccess);
    }

    session_.pendingExternalRequests[id] = PendingExternalRequest{wantOn ? u"ON" : u"OFF", record};
    if (wantOn) {
        sync_.syncOnForExternalProcess(id);
    } else {
        sync_.syncOffForExternalProcess(id);
    }
    return MessageReply::fromStatic(kReplySuccess);
}

void ExternalRequests::sendSetResponse(bool success, const Text& externalRequestId, const MessageRecord& request) {
    panelLog(LogLevel::Progress, u"Handling setGlyphOnFontsSyncStatusRespone for external process");
    sendResponse(kSetResponse, buildResponse(externalRequestId, success, nullptr), request);
}
