// SPDX-License-Identifier: MIT
// The container applet; see container_applet.h.
#include "container_applet.h"

#include "xml_util.h"

namespace host {
namespace {
constexpr const char* kName = "Q7Container_BL";
// "The proxy needs credentials": the panel then asks for the proxy dialog.
constexpr const char* kProxyRequired = "190";
// Reply texts for OpenKTXJumpURL: "0" once the address has been recorded, "1" when the request
// carried no address.
constexpr const char* kOpened = "0";
constexpr const char* kNotOpened = "1";
}  // namespace

// The IDs form a set, so hiding an applet twice or showing one that was not hidden changes
// nothing. IsPanelHidden later compares its payload with these IDs exactly.
void ContainerApplet::setHidden(const std::string& appletID, bool hidden) {
    if (hidden)
        hidden_.insert(appletID);
    else
        hidden_.erase(appletID);
}

// Replaces credentials set earlier. They are used from the next ShowProxyDialog on; a dialog that
// is already open still waits for answerProxyDialog.
void ContainerApplet::setProxyCredentials(std::string user, std::string password) {
    proxyCredentials_.emplace(std::move(user), std::move(password));
}

// Shared by the preset and the interactive answer. Any pair is accepted unchecked and lifts the
// proxy requirement, so the next OpenKTXJumpURL goes through. The credentials travel as a separate
// message to the panel, not as the reply to ShowProxyDialog.
void ContainerApplet::handBackCredentials(const std::pair<std::string, std::string>& entered, const Context& ctx) {
    proxyRequired_ = false;
    pugi::xml_document credentials;
    pugi::xml_node prefs = credentials.append_child("proxy-preferences");
    xml::addText(prefs, "proxy-user", entered.first);
    xml::addText(prefs, "proxy-password", entered.second);
    ctx.toPanel(kName, "proxyCredentialsUpdated", xml::serialize(credentials));
}

bool ContainerApplet::answerProxyDialog(const std::optional<std::pair<std::string, std::string>>& credentials,
                                        const Context& ctx) {
    if (!proxyDialogOpen_) return false;
    // Cleared before the answer is looked at, so cancelling also closes the dialog and a second
    // answer returns false.
    proxyDialogOpen_ = false;
    // A cancel leaves proxyRequired_ as it was, so a jump URL that needed credentials is still
    // refused afterwards.
    if (!credentials) {
        ctx.note(kName, "the user cancelled the proxy dialog");
        return true;
    }
    ctx.note(kName, "the user entered proxy credentials for " + credentials->first);
    handBackCredentials(*credentials, ctx);
    return true;
}

std::string ContainerApplet::receive(const Envelope& request, const Context& ctx) {
    const std::string& name = request.message;
    // Answered before any parsing because the payload here is the bare applet ID, not XML.
    if (name == "IsPanelHidden") return hidden_.count(request.payload) ? "true" : "false";

    pugi::xml_document doc;
    // A failed parse is not refused here, since each request treats it differently: the jump URL
    // and the icon read it as a missing value, the alert rejects it, and the proxy dialog ignores
    // the payload.
    const bool parsed = xml::parse(request.payload, doc);
    const pugi::xml_node root = doc.document_element();

    if (name == "OpenKTXJumpURL") {
        const std::string address = parsed ? root.child_value("redirectURI") : "";
        if (address.empty()) {
            ctx.note(kName, "jump URL request without an address");
            return kNotOpened;
        }
        // Checked after the address, so a request without one gets "1" even while the proxy needs
        // credentials.
        if (proxyRequired_) {
            ctx.note(kName, "cannot open " + address + ": the proxy needs credentials");
            return kProxyRequired;
        }
        const std::string proxyUser = root.child_value("proxyUserName");
        opened_.push_back(address);
        ctx.note(kName,
                 "would open " + address + (proxyUser.empty() ? "" : " (through the proxy as " + proxyUser + ")"));
        return kOpened;
    }
    if (name == "ShowProxyDialog") {
        // Preset credentials win over interactive mode. With neither, the dialog counts as
        // cancelled at once. The reply is "true" in all three cases: it says that the dialog was
        // shown, not that credentials were entered.
        if (!proxyCredentials_ && interactiveProxy_) {
            proxyDialogOpen_ = true;
            ctx.note(kName, "proxy dialog shown; waiting for the user");
            return "true";
        }
        if (!proxyCredentials_) {
            ctx.note(kName, "proxy dialog shown; the user cancelled it");
            return "true";
        }
        ctx.note(kName, "proxy dialog shown; the user entered credentials for " + proxyCredentials_->first);
        handBackCredentials(*proxyCredentials_, ctx);
        return "true";
    }
    if (name == "ChangeNotificationIcon") {
        const std::string icon = parsed ? root.child_value("iconType") : "";
        if (icon.empty()) return "false";
        // Repeating the current icon still answers "true" but prints no remark.
        if (icon != icon_) ctx.note(kName, "notification icon: " + icon);
        icon_ = icon;
        return "true";
    }
    if (name == "ShowAlertWithList") {
        if (!parsed) {
            ctx.note(kName, "alert payload is not XML; nothing shown");
            return "false";
        }
        Alert alert;
        alert.type = root.child_value("type");
        alert.iconType = root.child_value("iconType");
        alert.heading = root.child_value("heading");
        alert.subHeading = root.child_value("subHeading");
        alert.okText = root.child_value("okText");
        alert.context = root.child_value("context");
        alert.onActionMessage = root.child_value("onActionMessage");
        const pugi::xml_node receiver = root.child("ActionReceiverClientInfo");
        alert.receiverID = receiver.child_value("id");
        alert.receiverVersion = receiver.child_value("version");
        alert.receiverInstanceID = receiver.child_value("instanceId");
        // The order of the items matters: renderAlert numbers them from 1 and choose looks them up
        // by that number.
        for (const pugi::xml_node& m : root.child("messages").children("message")) {
            alert.items.push_back({m.child_value("heading"), m.child_value("subHeading"), m.child_value("linkText"),
                                   m.child_value("context"), m.child_value("onActionMessage")});
        }
        // Replaces an alert that is still open, whose receiver then hears nothing. It must be
        // stored before drawing, because renderAlert reads alert_.
        alert_ = std::move(alert);
        ctx.block(renderAlert());
        return "true";
    }
    ctx.note(kName, "no such request: " + name);
    return {};
}

// Only builds the answer and closes the alert; delivering the envelope is up to the caller.
std::optional<Envelope> ContainerApplet::choose(std::size_t choice) {
    // With two items, choices 0, 1 and 2 are valid; 3 returns empty and leaves the alert open.
    if (!alert_ || choice > alert_->items.size()) return std::nullopt;
    const Alert alert = std::move(*alert_);
    // A moved-from optional still holds a value, so without this reset the alert would continue to
    // count as open.
    alert_.reset();
    Envelope e;
    e.targetType = "Applet";
    e.targetID = alert.receiverID;
    e.targetVersion = alert.receiverVersion;
    e.targetInstanceID = alert.receiverInstanceID;
    e.sourceID = kName;
    e.sourceVersion = "1.0";
    e.async = true;
    if (choice == 0) {
        e.message = alert.onActionMessage;
        e.payload = alert.context;
    } else {
        // Choice 0 was the alert's own button, so choice 1 is items[0] and choice 2 is items[1].
        const AlertItem& item = alert.items[choice - 1];
        // An item without its own action message falls back to the alert's. The payload has no
        // such fallback: it is the item's context even when that is empty.
        e.message = item.onActionMessage.empty() ? alert.onActionMessage : item.onActionMessage;
        e.payload = item.context;
    }
    return e;
}

bool ContainerApplet::dismiss() {
    if (!alert_) return false;
    alert_.reset();
    return true;
}

std::string ContainerApplet::renderAlert() const {
    if (!alert_) return {};
    std::string out = "    .-- alert (" + alert_->type + ", " + alert_->iconType + ") ----------------------------\n";
    out += "    | " + alert_->heading + "\n";
    out += "    | " + alert_->subHeading + "\n";
    for (std::size_t i = 0; i < alert_->items.size(); ++i) {
        const AlertItem& item = alert_->items[i];
        // Prints the number that choose expects for this item, one above its index.
        out += "    | " + std::to_string(i + 1) + ". " + item.heading + "\n";
        out += "    |    " + item.subHeading + "  [" + item.linkText + "]\n";
    }
    out += "    | [" + alert_->okText + "]\n";
    out += "    '------------------------------------------------------------\n";
    return out;
}

}  // namespace host
