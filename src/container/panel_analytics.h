// SPDX-License-Identifier: MIT
// The panel's usage events, sent to the container's analytics extension.
#pragma once

#include "base/text.h"
#include "container/analytics_event.h"
#include "messaging/process_message_manager.h"

class PanelAnalytics {
public:
    explicit PanelAnalytics(ProcessMessageManager& messenger) : messenger_(messenger) {}

    // The extension's reply.
    Text sendAnalyticsEvent(const AnalyticsEvent& event);
    void sendLinkEvent(const char16_t* eventCode);
    void sendStartSyncEvent();
    void sendRetryEvent(const Text& fontId);
    void sendPanelMaskedEvent();

private:
    ProcessMessageManager& messenger_;
};
