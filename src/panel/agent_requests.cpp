// SPDX-License-Identifier: MIT
// The requests the panel sends the font sync agent.
#include "panel/agent_requests.h"

#include <utility>

#include "base/guid.h"
#include "base/log.h"
#include "xml/xml_text_writer.h"

namespace {

// A "<request>" document whose first two children are type and requestId,
// written as text: the bytes the wrapper's document would serialise to.
class AgentRequest {
public:
    AgentRequest(const char16_t* type, const Text& requestIdText) {
        xml_.open(u"request");
        xml_.element(u"type", type);
        xml_.element(u"requestId", requestIdText);
    }

    // The document with `last` written before its end.
    template <typename Last>
    [[nodiscard]] Text text(Last last) const {
        XMLTextWriter document = xml_;
        last(document);
        document.close(u"request");
        return document.take();
    }
    [[nodiscard]] Text text() const {
        return text([](XMLTextWriter&) {});
    }

private:
    XMLTextWriter xml_;
};

}  // namespace

void AgentRequests::sendFontsInfoRequest() {
    panelLog(LogLevel::Progress, u"Handling FontsInfoRequest");
    if (session_.uiInstances.empty()) {
        panelLog(LogLevel::Progress, u"Request will not be made until view is created");
        return;
    }
    panelLog(LogLevel::Progress, u"Sending FontsInfoRequest msg to Zindel");
    if (requestId_.empty()) {
        Text guid;
        if (newGuidText(guid)) requestId_ = std::move(guid);
    }
    const AgentRequest request(u"FontsInfoRequest", requestId_);
    if (CommandCenterClient* centre = context_.commandCentre())
        centre->sendToSyncAgent(u"vesk.fonts.FontsInfoRequest", request.text());
}

void AgentRequests::sendRetryFontSyncRequests(const std::set<Text>& fontIds) {
    panelLog(LogLevel::Progress, u"Retrying Syncing of fonts");
    const AgentRequest request(u"RetryFontSyncRequest", requestId_);
    // The worker holds user-interface updates back for one retry pause.
    session_.uiUpdatesAllowed = false;
    for (const Text& fontId : fontIds) {
        // Each request names exactly one font.
        if (CommandCenterClient* centre = context_.commandCentre()) {
            centre->sendToSyncAgent(u"vesk.fonts.RetryFontSyncRequest",
                                    request.text([&](XMLTextWriter& xml) { xml.element(u"fontId", fontId); }));
        }
        analytics_.sendRetryEvent(fontId);
    }
}

void AgentRequests::sendUpdatePreferencesRequest(const Text& syncStatus, const Text& requestIdText) {
    panelLog(LogLevel::Progress, u"Send Update Preferences to Zindel: %s", syncStatus);
    session_.prefsRequestPending = true;
    const AgentRequest request(u"UpdatePreferencesRequest", requestIdText);
    if (CommandCenterClient* centre = context_.commandCentre()) {
        centre->sendToSyncAgent(u"vesk.fonts.UpdatePreferencesRequest", request.text([&](XMLTextWriter& xml) {
            xml.open(u"preferences");
            xml.element(u"syncStatus", syncStatus);
            xml.close(u"preferences");
        }));
    }
}
