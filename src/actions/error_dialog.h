// SPDX-License-Identifier: MIT
// The error dialog of a family with failed fonts: the container's alert that
// lists them, and its callback that opens the matching help page.
#pragma once

#include <memory>

#include "actions/links.h"
#include "base/named_lock.h"
#include "base/settings.h"
#include "base/text.h"
#include "fonts/font_family.h"
#include "localization/localized_texts.h"
#include "messaging/message_record.h"
#include "panel/panel_context.h"
#include "panel/panel_session.h"

class ErrorDialog {
public:
    ErrorDialog(PanelSession& session, const Settings& settings, const LocalizedTexts& texts,
                const PanelContext& context, Links& links, const FontModel& model)
        : session_(session), settings_(settings), texts_(texts), context_(context), links_(links), model_(model) {}

    // Handler.
    MessageReply ErrorDialogCallBack(TextRef payload) REQUIRES(messengerRole);

    // The alert for the family's failed fonts; caller holds MessengerLock. True.
    bool handleErrorDialog(const Text& familyName) REQUIRES(messengerRole);

private:
    PanelSession& session_;
    const Settings& settings_;
    const LocalizedTexts& texts_;
    const PanelContext& context_;
    Links& links_;
    const FontModel& model_;
};
