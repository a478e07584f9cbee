// SPDX-License-Identifier: MIT
// The container's messages that start, stop and reset the panel's session:
// the agent process, sign-in, sign-out, a user interface quitting.
#pragma once

#include "actions/links.h"
#include "actions/sync_actions.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "fonts/font_family.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

class SessionEvents {
public:
    SessionEvents(ProcessMessageManager& messenger, PanelSession& session, bool& isVeskerLaunched,
                  PanelController& controller, SyncActions& sync, Links& links, FontModel& model)
        : messenger_(messenger),
          session_(session),
          isVeskerLaunched_(isVeskerLaunched),
          controller_(controller),
          sync_(sync),
          links_(links),
          model_(model) {}

    // Handlers.
    MessageReply veskerLaunched(TextRef payload) REQUIRES(messengerRole);
    MessageReply veskerTerminated(TextRef payload) REQUIRES(messengerRole);
    MessageReply SignInComplete(TextRef payload) REQUIRES(messengerRole);
    MessageReply SigningOut(const MessageRecord& record) REQUIRES(messengerRole);
    MessageReply OnUIQuit(const MessageRecord& record) REQUIRES(messengerRole);

private:
    ProcessMessageManager& messenger_;
    PanelSession& session_;
    bool& isVeskerLaunched_;
    PanelController& controller_;
    SyncActions& sync_;
    Links& links_;
    FontModel& model_;
};
