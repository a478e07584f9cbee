// SPDX-License-Identifier: MIT
// The user's entitlement: the two feature entries of the user context that
// matter to the panel (panel enabled, default font sync), the first state
// decision they trigger, and sync following the panel's visibility.
#pragma once

#include "actions/sync_actions.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "container/panel_analytics.h"
#include "container/prefs_store.h"
#include "messaging/message_record.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

class UserContext {
public:
    UserContext(PanelSession& session, PanelController& controller, SyncActions& sync, PrefsStore& prefsStore,
                PanelAnalytics& analytics)
        : session_(session), controller_(controller), sync_(sync), prefsStore_(prefsStore), analytics_(analytics) {}

    // Handler ("UserContextData" and "velx.app.UserContextData").
    MessageReply UserContextData(TextRef payload) REQUIRES(messengerRole);

    void updateFontsStateBasedOnAPS() REQUIRES(messengerRole);

private:
    PanelSession& session_;
    PanelController& controller_;
    SyncActions& sync_;
    PrefsStore& prefsStore_;
    PanelAnalytics& analytics_;
};
