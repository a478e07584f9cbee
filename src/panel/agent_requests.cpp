// The requests the panel sends the font sync agent.
#include "panel/agent_requests.h"

#include <utility>

#include "base/guid.h"
#include "base/log.h"
#include "xml/xml_parser.h"

namespace {

// A "<request>" document whose first two children are type and requestId.
class AgentRequest {
public:
    AgentRequest(const char16_t* type, const Text& requestIdText) {
        ok_ = xml_.initWithXMLString(u"<request></request>") && xml_.getRootNode(root_) && !root_.isNull() &&
              xml_.addChildToNode(u"type", type, root_) && xml_.addChildToNode(u"requestId", requestIdText, root_);
    }

    [[nodiscard]] XMLParser& xml() { return xml_; }
    [[nodiscard]] const XMLNodeHandle& root() const { return root_; }
    [[nodiscard]] bool ok() const { return ok_; }

    [[nodiscard]] Text text() {
        Text out;
        if (ok_) (void)xml_.getXMLString(out);
        return out;
    }

private:
    XMLParser xml_;
    XMLNodeHandle root_;
    bool ok_ = false;
};

}  // namespace

void AgentRequests::sendFontsInfoRequest() {
    panelLog(30, u"Handling FontsInfoRequest");
    if (session_.uiInstances.empty()) {
        panelLog(30, u"Request will not be made until view is created");
        return;
    }
    panelLog(30, u"Sending FontsInfoRequest msg to Zindel");
    if (requestId_.empty()) {
        Text guid;
        if (newGuidText(guid)) requestId_ = std::move(guid);
    }
    AgentRequest request(u"FontsInfoRequest", requestId_);
    if (commandCenterClient_) commandCenterClient_->sendToSyncAgent(u"vesk.fonts.FontsInfoRequest", request.text());
}

void AgentRequests::sendRetryFontSyncRequests(const std::set<Text>& fontIds) {
    panelLog(30, u"Retrying Syncing of fonts");
    AgentRequest request(u"RetryFontSyncRequest", requestId_);
    // The worker holds user-interface updates back for one retry pause.
    session_.uiUpdatesAllowed = false;
    for (const Text& fontId : fontIds) {
        XMLNodeHandle child;
        const bool added = request.ok() && request.xml().addChildToNode(u"fontId", fontId, request.root(), child);
        if (commandCenterClient_)
            commandCenterClient_->sendToSyncAgent(u"vesk.fonts.RetryFontSyncRequest", request.text());
        // Each request names exactly one font.
        if (added) (void)request.xml().deleteNode(child);
        analytics_.sendRetryEvent(fontId);
    }
}

void AgentRequests::sendUpdatePreferencesRequest(const Text& syncStatus, const Text& requestIdText) {
    panelLog(30, u"Send Update Preferences to Zindel: %s", syncStatus);
    session_.prefsRequestPending = true;
    AgentRequest request(u"UpdatePreferencesRequest", requestIdText);
    XMLNodeHandle preferences;
    if (request.ok() && request.xml().addChildToNode(u"preferences", {}, request.root(), preferences)) {
        (void)request.xml().addChildToNode(u"syncStatus", syncStatus, preferences);
    }
    if (commandCenterClient_) {
        commandCenterClient_->sendToSyncAgent(u"vesk.fonts.UpdatePreferencesRequest", request.text());
    }
}
