// SPDX-License-Identifier: MIT
// Requests of processes outside the container, relayed by the command centre:
// asking whether font sync is on, and turning it on or off. A query is
// answered at once; a change waits for the sync agent's confirmation in the
// session's pendingExternalRequests. Malformed requests get no response.
#pragma once

#include <memory>

#include "actions/sync_actions.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/panel_context.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

class ExternalRequests {
public:
    ExternalRequests(PanelSession& session, const bool& isVeskerLaunched, PanelController& controller,
                     SyncActions& sync, const PanelContext& context)
        : session_(session),
          isVeskerLaunched_(isVeskerLaunched),
          controller_(controller),
          sync_(sync),
          context_(context) {}

    // Handlers.
    MessageReply getGlyphOnFontsSyncStatusRequest(const MessageRecord& record) REQUIRES(messengerRole);
    MessageReply setGlyphOnFontsSyncStatusRequest(const MessageRecord& record) REQUIRES(messengerRole);

    void sendSetResponse(bool success, const Text& externalRequestId, const MessageRecord& request)
        REQUIRES(messengerRole);

private:
    [[nodiscard]] Text buildResponse(const Text& requestId, bool success, const char16_t* sync) REQUIRES(messengerRole);
    bool sendResponse(const char16_t* message, const Text& document, const MessageRecord& request)
        REQUIRES(messengerRole);

    PanelSession& session_;
    const bool& isVeskerLaunched_;
    PanelController& controller_;
    SyncActions& sync_;
    const PanelContext& context_;
};
