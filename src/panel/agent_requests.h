// SPDX-License-Identifier: MIT
// The three requests the panel sends the font sync agent through the command
// centre: the font information, a retry of failed fonts, and the sync
// preference.
#pragma once

#include <memory>
#include <set>

#include "base/named_lock.h"
#include "base/text.h"
#include "container/panel_analytics.h"
#include "messaging/process_message_manager.h"
#include "panel/panel_context.h"
#include "panel/panel_session.h"

class AgentRequests {
public:
    AgentRequests(PanelSession& session, Text& requestId, const PanelContext& context, PanelAnalytics& analytics)
        : session_(session), requestId_(requestId), context_(context), analytics_(analytics) {}

    // Only once a view exists; makes the library's request GUID on first use.
    void sendFontsInfoRequest() REQUIRES(messengerRole);
    // One request per font, each followed by its retry event; holds updates back for a retry pause.
    void sendRetryFontSyncRequests(const std::set<Text>& fontIds) REQUIRES(messengerRole);
    void sendUpdatePreferencesRequest(const Text& syncStatus, const Text& requestIdText) REQUIRES(messengerRole);

private:
    PanelSession& session_;
    Text& requestId_;
    const PanelContext& context_;
    PanelAnalytics& analytics_;
};
