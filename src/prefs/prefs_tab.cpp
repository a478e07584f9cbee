// SPDX-License-Identifier: MIT
// The Fonts tab of the container's preferences dialog: its metadata, the data
// documents the user interface draws it from, and the choices made in it.
#include "prefs/prefs_tab.h"

#include <utility>

#include "base/log.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"

namespace {

using Element = std::pair<const char16_t*, Text>;

// "<data>" with the given children. When the document cannot be built the
// skeleton itself goes out, so the user interface still gets an answer.
template <size_t N>
Text buildDataDocument(const Element (&children)[N]) {
    // Holds the fallback from the start: getXMLString assigns its argument only after serialising,
    // so a failure at any earlier point leaves the skeleton in place.
    Text document = u"<data></data>";
    XMLParser xml;
    XMLNodeHandle root;
    if (xml.initWithXMLString(document) && xml.getRootNode(root)) {
        // Elements appear in the order of the array. A child that cannot be added is left out and
        // the remaining ones are still tried.
        for (const auto& [name, value] : children) xml.addChildToNode(name, value, root);
        xml.getXMLString(document);
    }
    return document;
}
}  // namespace

// Needs all three at once: Vesker launched, the panel enabled and the panel not frozen. With the
// first two true and the panel frozen, the result is "disabled".
const char16_t* PrefsTab::syncSwitchState() const {
    return isVeskerLaunched_ && session_.isPanelEnabled && !session_.isPanelFrozen ? u"undisabled" : u"disabled";
}

MessageReply PrefsTab::GetPreferencesMetadata(TextRef) {
    // With the panel hidden, a fixed reply goes out before any text is localised or any document
    // is built.
    if (controller_.isPanelUIHidden()) return MessageReply::fromStatic(u"");

    const Text tabName = localization_.localizeString(u"$$$/VELX/FontsPrefs/TabName=Fonts");
    // Starts without a skeleton, unlike buildDataDocument, so a failed parse here leaves the
    // reply's text empty.
    Text document;
    XMLParser xml;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<PanelPreferencesMetadata></PanelPreferencesMetadata>") && xml.getRootNode(root)) {
        xml.addChildToNode(u"icon", u"Fonts", root);
        xml.addChildToNode(u"tabName", tabName, root);
        xml.getXMLString(document);
    }
    return MessageReply::fromText(std::move(document));
}

MessageReply PrefsTab::CreatePrefsView(TextRef) {
    panelLog(LogLevel::Progress, u"Inside CreatePrefsView");
    localization_.initPrefsLocalization();
    // One read serves both preference values below, so they belong to the same snapshot.
    const PrefsData prefs = prefsStore_.GetPrefsData();

    const Element children[] = {
        {u"locSyncOnOffHeader", texts_.prefsSyncState},
        {u"locSyncOn", texts_.prefsOn},
        {u"locSyncOff", texts_.prefsOff},
        {u"locTurningFontSyncOffDesc", texts_.prefsSyncText},
        {u"userPreferenceIsFontSyncOn", prefs.fontSyncOn ? u"true" : u"false"},
        {u"syncOnOffControlState", syncSwitchState()},
        {u"locNotifyHeader", texts_.prefsNotify},
        {u"notificationPref1Name", texts_.prefsOSNotifications},
        {u"notificationPref1Value", prefs.showTrayNotifications ? u"checked" : u"unchecked"},
    };
    const Text document = buildDataDocument(children);

    panelLog(LogLevel::Progress, u"sending CreatePrefView");
    Text reply;
    // The applet's answer in reply is not examined; the handler reports success once the call has
    // returned.
    messenger_.sendToApplet(reply, parties::kPanelUI.id, parties::kPanelUI.version, u"CreatePrefView", document);
    return MessageReply::fromStatic(kReplySuccess);
}

// Sends only the values that can change while the tab exists. The labels went out with
// CreatePrefsView, and the element names match the ones used there.
MessageReply PrefsTab::ShowingPreferences(TextRef) {
    const PrefsData prefs = prefsStore_.GetPrefsData();
    const Element children[] = {
        {u"userPreferenceIsFontSyncOn", prefs.fontSyncOn ? u"true" : u"false"},
        {u"syncOnOffControlState", syncSwitchState()},
        {u"notificationPref1Value", prefs.showTrayNotifications ? u"checked" : u"unchecked"},
    };
    Text reply;
    messenger_.sendToApplet(reply, parties::kPanelUI.id, parties::kPanelUI.version, u"ShowingPreferences",
                            buildDataDocument(children));
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply PrefsTab::HandlePrefMessagesFromUI(TextRef payload) {
    logging::line(LogLevel::Warning, u"FontsAppBL", u"FontsPanel_BL", u"", u"HandlePrefMessagesFromUI....%s", payload);

    XMLParser xml;
    Text action;
    Text value;
    // Both fields are required before anything is acted on. A payload with a UserAction but no
    // Value is answered with failure and changes nothing.
    if (!xml.initWithXMLString(payload) || !xml.stringValueForXQuery(u"//UserAction", action) ||
        !xml.stringValueForXQuery(u"//Value", value)) {
        return MessageReply::fromStatic(kReplyFailure);
    }

    // The comparison is exact: "True" or "1" counts as off.
    const bool on = value == u"true";
    // This one action covers both directions. SyncOn with the value "false" calls syncOff.
    if (action == u"SyncOn") {
        // The "fontSync" preference is stored only once the agent confirms.
        if (on) {
            sync_.syncOn();
        } else {
            sync_.syncOff();
        }
    } else if (action == u"fontShowOsNotification") {
        prefsStore_.SetPrefValue(prefs_domains::kNotifications, u"fonts.general.showTrayNotifications",
                                 on ? u"1" : u"0", false);
    } else if (action == u"fontShowHomeFeed") {
        prefsStore_.SetPrefValue(prefs_domains::kNotifications, u"fonts.general.showTimelineNotifications",
                                 on ? u"1" : u"0", false);
    }
    // An action that matches none of the branches changes nothing and is still answered with
    // success.
    return MessageReply::fromStatic(kReplySuccess);
}
