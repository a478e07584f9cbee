// SPDX-License-Identifier: MIT
// The Fonts tab of the container's preferences dialog: its metadata, the data
// documents the user interface draws it from, and the choices made in it.
#pragma once

#include "actions/sync_actions.h"
#include "base/named_lock.h"
#include "base/text.h"
#include "container/prefs_store.h"
#include "localization/localization.h"
#include "localization/localized_texts.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"

class PrefsTab {
public:
    PrefsTab(ProcessMessageManager& messenger, PanelSession& session, const bool& isVeskerLaunched,
             Localization& localization, const LocalizedTexts& texts, PrefsStore& prefsStore,
             PanelController& controller, SyncActions& sync)
        : messenger_(messenger),
          session_(session),
          isVeskerLaunched_(isVeskerLaunched),
          localization_(localization),
          texts_(texts),
          prefsStore_(prefsStore),
          controller_(controller),
          sync_(sync) {}

    // Handlers.
    MessageReply CreatePrefsView(TextRef payload) REQUIRES(messengerRole);
    MessageReply GetPreferencesMetadata(TextRef payload) REQUIRES(messengerRole);
    MessageReply ShowingPreferences(TextRef payload) REQUIRES(messengerRole);
    MessageReply HandlePrefMessagesFromUI(TextRef payload) REQUIRES(messengerRole);

private:
    // The switch can only be used when turning sync on or off can reach the agent.
    [[nodiscard]] const char16_t* syncSwitchState() const REQUIRES(messengerRole);

    ProcessMessageManager& messenger_;
    PanelSession& session_;
    const bool& isVeskerLaunched_;
    Localization& localization_;
    const LocalizedTexts& texts_;
    PrefsStore& prefsStore_;
    PanelController& controller_;
    SyncActions& sync_;
};
