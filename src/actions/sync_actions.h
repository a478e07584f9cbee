// SPDX-License-Identifier: MIT
// Turning font sync on and off (for the panel itself and for outside
// processes), the start-sync click, the state decisions that follow the
// preference and the agent process, and the container's periodic refresh.
#pragma once

#include "actions/links.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "container/panel_analytics.h"
#include "container/prefs_store.h"
#include "messaging/message_record.h"
#include "panel/agent_requests.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

class SyncActions {
public:
    SyncActions(PanelSession& session, const bool& isVeskerLaunched, PanelController& controller,
                AgentRequests& agentRequests, Links& links, PanelAnalytics& analytics, PrefsStore& prefsStore)
        : session_(session),
          isVeskerLaunched_(isVeskerLaunched),
          controller_(controller),
          agentRequests_(agentRequests),
          links_(links),
          analytics_(analytics),
          prefsStore_(prefsStore) {}

    // Handler.
    MessageReply PeriodicRefresh(TextRef payload) REQUIRES(messengerRole);

    void syncOn() REQUIRES(messengerRole);
    void syncOnForExternalProcess(const Text& externalRequestId) REQUIRES(messengerRole);
    // The panel keeps its screen until the agent confirms.
    void syncOff() REQUIRES(messengerRole);
    void syncOffForExternalProcess(const Text& externalRequestId) REQUIRES(messengerRole);
    void startSyncing() REQUIRES(messengerRole);
    void updateFontsStateBasedOnPref() REQUIRES(messengerRole);
    void handleOfflineMode() REQUIRES(messengerRole);
    void resetFlagsOnReload() REQUIRES(messengerRole);

private:
    void switchToWaiting() REQUIRES(messengerRole);

    PanelSession& session_;
    const bool& isVeskerLaunched_;
    PanelController& controller_;
    AgentRequests& agentRequests_;
    Links& links_;
    PanelAnalytics& analytics_;
    PrefsStore& prefsStore_;
};
