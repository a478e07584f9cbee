// SPDX-License-Identifier: MIT
// The container applet "Q7Container_BL": whether a panel is hidden, jump
// URLs (printed, not opened; a setting makes them answer 190, "proxy needs
// credentials"), the proxy dialog (which hands back the credentials it was
// given as "proxyCredentialsUpdated"), the notification icon, and alerts
// with a list, whose choices go back to the alert's receiver.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "party.h"

namespace host {

class ContainerApplet {
public:
    struct AlertItem {
        std::string heading;
        std::string subHeading;
        std::string linkText;
        std::string context;
        std::string onActionMessage;
    };
    struct Alert {
        std::string type;
        std::string iconType;
        std::string heading;
        std::string subHeading;
        std::string okText;
        std::string context;
        std::string onActionMessage;
        std::string receiverID;
        std::string receiverVersion;
        std::string receiverInstanceID;
        std::vector<AlertItem> items;
    };

    [[nodiscard]] std::string receive(const Envelope& request, const Context& ctx);

    void setHidden(const std::string& appletID, bool hidden);
    void setProxyRequired(bool required) { proxyRequired_ = required; }
    // What the user types into the proxy dialog; without them the dialog is cancelled.
    void setProxyCredentials(std::string user, std::string password);
    // Live sessions: without credentials set, the proxy dialog stays open for a
    // person to answer (answerProxyDialog) instead of being cancelled.
    void setInteractiveProxyDialog(bool interactive) { interactiveProxy_ = interactive; }
    [[nodiscard]] bool proxyDialogOpen() const { return proxyDialogOpen_; }
    // The person's answer to the open dialog: the credentials to hand back
    // ("proxyCredentialsUpdated", queued through ctx), or a cancel. False when no dialog is open.
    bool answerProxyDialog(const std::optional<std::pair<std::string, std::string>>& credentials, const Context& ctx);

    [[nodiscard]] const std::optional<Alert>& alert() const { return alert_; }
    // The user's choice in the open alert: 0 the alert's own button, 1..n an
    // item's link. Closes the alert; empty when none is open or no such choice.
    [[nodiscard]] std::optional<Envelope> choose(std::size_t choice);
    // Closes the open alert without a choice (Escape): its receiver hears nothing. False when none is open.
    bool dismiss();
    [[nodiscard]] std::string renderAlert() const;

    [[nodiscard]] const std::vector<std::string>& opened() const { return opened_; }
    [[nodiscard]] const std::set<std::string>& hidden() const { return hidden_; }
    [[nodiscard]] bool proxyRequired() const { return proxyRequired_; }
    // The user name the proxy dialog would hand back; empty when it would be cancelled.
    [[nodiscard]] std::string proxyUser() const { return proxyCredentials_ ? proxyCredentials_->first : std::string(); }
    [[nodiscard]] const std::string& icon() const { return icon_; }

private:
    void handBackCredentials(const std::pair<std::string, std::string>& entered, const Context& ctx);

    std::set<std::string> hidden_;
    bool proxyRequired_ = false;
    std::optional<std::pair<std::string, std::string>> proxyCredentials_;
    bool interactiveProxy_ = false;
    bool proxyDialogOpen_ = false;
    std::optional<Alert> alert_;
    std::vector<std::string> opened_;
    std::string icon_ = "normal";
};

}  // namespace host
