// SPDX-License-Identifier: MIT
// The sync agent's answers and pushes: the font information applied to the
// model, and the sync preference following the agent's answer.
#pragma once

#include "actions/external_requests.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "container/prefs_store.h"
#include "fonts/font_family.h"
#include "fonts/fonts_parser.h"
#include "messaging/message_record.h"
#include "panel/agent_requests.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"
#include "panel/update_signal.h"

class AgentChannel {
public:
    AgentChannel(PanelSession& session, const Text& locale, PanelController& controller, AgentRequests& agentRequests,
                 ExternalRequests& externalRequests, PrefsStore& prefsStore, FontModel& model, UpdateSignal& update)
        : session_(session),
          locale_(locale),
          controller_(controller),
          agentRequests_(agentRequests),
          externalRequests_(externalRequests),
          prefsStore_(prefsStore),
          model_(model),
          update_(update) {}

    // Handlers.
    MessageReply FontsInfoResponse(TextRef payload) REQUIRES(messengerRole);
    MessageReply FontsInfoPush(TextRef payload) REQUIRES(messengerRole);
    MessageReply RetryFontSyncResponse(TextRef payload) REQUIRES(messengerRole);
    MessageReply UpdatePreferencesResponse(TextRef payload) REQUIRES(messengerRole);

    // Parses into the model and raises the model's flags; caller holds MessengerLock.
    void applyFontsMessage(TextRef text, ParseMode mode) REQUIRES(messengerRole);

private:
    // The bookkeeping after an agent message was applied.
    void finishFontsMessage(ParseResult result, ParseMode mode);
    // The only writers of the "fontSync" preference: it follows the agent's answer.
    void turnSyncOnAfterResponse() REQUIRES(messengerRole);
    void turnSyncOffAfterResponse() REQUIRES(messengerRole);

    PanelSession& session_;
    const Text& locale_;
    PanelController& controller_;
    AgentRequests& agentRequests_;
    ExternalRequests& externalRequests_;
    PrefsStore& prefsStore_;
    FontModel& model_;
    // Raised once the model changed; the worker takes it.
    UpdateSignal& update_;
};
