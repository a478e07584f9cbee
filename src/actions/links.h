// SPDX-License-Identifier: MIT
// Links of the panel: the font service's pages, built on the (redirected)
// base URL and opened only through the container's jump-URL request; the
// link a network or proxy problem leaves to retry, and the two messages that
// retry it.
#pragma once

#include <memory>

#include "base/named_lock.h"
#include "base/settings.h"
#include "base/text.h"
#include "container/panel_analytics.h"
#include "messaging/message_record.h"
#include "panel/panel_context.h"
#include "panel/panel_session.h"

class Links {
public:
    Links(PanelSession& session, const Settings& settings, const Text& locale, const PanelContext& context,
          PanelAnalytics& analytics)
        : session_(session), settings_(settings), locale_(locale), context_(context), analytics_(analytics) {}

    // Handlers.
    MessageReply NoInternetScrimClick(TextRef payload) REQUIRES(messengerRole);
    MessageReply proxyCredentialsUpdated(TextRef payload) REQUIRES(messengerRole);

    void openBrowseLink() REQUIRES(messengerRole);
    void openGetMoreFontsLink() REQUIRES(messengerRole);
    void openManageFontsLink() REQUIRES(messengerRole);
    void openFooterLink() REQUIRES(messengerRole);
    void openDisabledScreenLearnMoreLink() REQUIRES(messengerRole);
    void openFamilyPage(const Text& familyURL) REQUIRES(messengerRole);
    // Address without locale; the locale is appended before the jump request.
    void openWithLocale(const Text& address) REQUIRES(messengerRole);
    // "true", "false" (proxy credentials required) or " " (empty address).
    Text requestJumpURL(const Text& address) REQUIRES(messengerRole);
    // The font service's base URL after the host configuration's redirection.
    [[nodiscard]] Text redirectedBaseURL() const REQUIRES(messengerRole);
    void retryAfterNetworkIssue() REQUIRES(messengerRole);
    void resetLastURLClickedState() REQUIRES(messengerRole);

private:
    PanelSession& session_;
    const Settings& settings_;
    const Text& locale_;
    const PanelContext& context_;
    PanelAnalytics& analytics_;
};
