// SPDX-License-Identifier: MIT
// The panel controller: which screen the panel shows, derived from the
// session and the font model; the user interface's screens (INIT,
// SWITCH_SCREEN, the synced screen's rows); the worker's update step; and
// the container's messages about the panel's view.
#pragma once

#include <functional>
#include <memory>

#include "base/named_lock.h"
#include "base/text.h"
#include "fonts/font_family.h"
#include "localization/localized_texts.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/agent_requests.h"
#include "panel/panel_context.h"
#include "panel/panel_session.h"

class PanelController {
public:
    PanelController(ProcessMessageManager& messenger, NamedLock& lock, PanelSession& session,
                    const bool& isVeskerLaunched, const LocalizedTexts& texts, const PanelContext& context,
                    AgentRequests& agentRequests, FontModel& model)
        : messenger_(messenger),
          lock_(lock),
          session_(session),
          isVeskerLaunched_(isVeskerLaunched),
          texts_(texts),
          context_(context),
          agentRequests_(agentRequests),
          model_(model) {}

    // Handlers.
    MessageReply ShowView(TextRef payload) REQUIRES(messengerRole);
    MessageReply freezePanel(TextRef payload) REQUIRES(messengerRole);
    MessageReply unFreezePanel(TextRef payload) REQUIRES(messengerRole);

    // Decides panelState once a view exists; false (state kept) without one.
    bool getFontsPanelState() REQUIRES(messengerRole);
    // SWITCH_SCREEN for the state, or the disabled screen; nothing before INIT.
    void showScreenForState() REQUIRES(messengerRole);
    // Why an outside request cannot be served.
    [[nodiscard]] Text getFontsPanelErrorState() REQUIRES(messengerRole);
    // Asks the container both questions every time.
    [[nodiscard]] bool isPanelUIHidden() REQUIRES(messengerRole);
    [[nodiscard]] Text buildInitData() REQUIRES(messengerRole);
    void sendSwitchScreen(const Text& screen) REQUIRES(messengerRole);
    // The rows of the changed families, on the synced screen only; caller
    // holds MessengerLock. Between two families a waiting delivery gets the
    // lock; `stopping` true, or the screen changed meanwhile, ends the rows
    // unsent (the families wait for the next rows).
    void sendFontRows(const std::function<bool()>& stopping = {}) REQUIRES(messengerRole);
    // The worker's step: takes MessengerLock. `stopping` tells that the
    // worker was asked to stop: an update under way then ends.
    void updateUI(const std::function<bool()>& stopping = {}) EXCLUDES(messengerRole);

private:
    ProcessMessageManager& messenger_;
    NamedLock& lock_;
    PanelSession& session_;
    const bool& isVeskerLaunched_;
    const LocalizedTexts& texts_;
    const PanelContext& context_;
    AgentRequests& agentRequests_;
    FontModel& model_;
};
