// SPDX-License-Identifier: MIT
// The user interface's own messages: "Init" when it loads, and the user's
// clicks ("HandleMessagesFromUI"), each routed to the action it asks for.
#pragma once

#include "actions/error_dialog.h"
#include "actions/links.h"
#include "actions/sync_actions.h"
#include "actions/user_context.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "fonts/font_family.h"
#include "localization/localization.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/agent_requests.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

// Holds references to the panel's parts and offers two handlers that work on them, both to be
// called with the MessengerLock held. Init takes the whole message record, while
// HandleMessagesFromUI gets just a payload text; each hands back a MessageReply. The object owns
// none of the parts and keeps no state of its own besides these references.
class UserInterface {
public:
    UserInterface(ProcessMessageManager& messenger, PanelSession& session, Localization& localization,
                  PanelController& controller, AgentRequests& agentRequests, SyncActions& sync, Links& links,
                  ErrorDialog& errorDialog, UserContext& userContext, const FontModel& model)
        : messenger_(messenger),
          session_(session),
          localization_(localization),
          controller_(controller),
          agentRequests_(agentRequests),
          sync_(sync),
          links_(links),
          errorDialog_(errorDialog),
          userContext_(userContext),
          model_(model) {}

    // Handlers.
    MessageReply Init(const MessageRecord& record) REQUIRES(messengerRole);
    MessageReply HandleMessagesFromUI(TextRef payload) REQUIRES(messengerRole);

private:
    // References cannot be reseated, so every object bound here must outlive this one, and the
    // class cannot be copy-assigned.
    ProcessMessageManager& messenger_;
    PanelSession& session_;
    Localization& localization_;
    PanelController& controller_;
    AgentRequests& agentRequests_;
    SyncActions& sync_;
    Links& links_;
    ErrorDialog& errorDialog_;
    UserContext& userContext_;
    // Const: the font model can be read through this reference but not changed.
    const FontModel& model_;
};
