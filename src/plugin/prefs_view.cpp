// The Fonts tab of the container's preferences dialog: its metadata, the data
// documents the user interface draws it from, and the choices made in it.
#include <utility>

#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
// Feeds the Fonts tab of the preferences dialog and acts on the choices made there.
// GetPreferencesMetadata puts its document in the reply, while CreatePrefsView and
// ShowingPreferences read the stored preferences and send a data document to FontsPanel_UI as a
// separate message. HandlePrefMessagesFromUI works the other way, turning a UserAction and Value
// pair into a sync call or a stored preference.
constexpr const char16_t* kUserInterface = u"FontsPanel_UI";

using Element = std::pair<const char16_t*, Text>;

// "<data>" with the given children. When the document cannot be built the
// skeleton itself goes out, so the user interface still gets an answer.
template <size_t N>
Text buildDataDocument(const Element (&children)[N]) {
    Text document = u"<data></data>";
    XMLParser xml;
    XMLNodeHandle root;
    if (xml.initWithXMLString(document) && xml.getRootNode(root)) {
        for (const auto& [name, value] : children) xml.addChildToNode(name, value, root);
        xml.getXMLString(document);
    }
    return document;
}

// The switch can only be used when turning sync on or off can reach the agent.
const char16_t* syncSwitchState(const FontsAppMessageManager& panel) {
    // The three tests are joined before the choice is made, so a frozen panel gives "disabled"
    // even with Vesker launched and the panel enabled. The user interface receives these exact
    // words.
    return panel.isVeskerLaunched && panel.isPanelEnabled && !panel.isPanelFrozen ? u"undisabled" : u"disabled";
}
}  // namespace

MessageReply FontsAppMessageManager::GetPreferencesMetadata(const Text&) {
    if (isPanelUIHidden()) return MessageReply::fromStatic(u"");

    const Text tabName = localizeString(u"$$$/VELX/FontsPrefs/TabName=Fonts");
    Text document;
    XMLParser xml;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<PanelPreferencesMetadata></PanelPreferencesMetadata>") && xml.getRootNode(root)) {
        xml.addChildToNode(u"icon", u"Fonts", root);
        xml.addChildToNode(u"tabName", tabName, root);
        xml.getXMLString(document);
    }
    // Built text has to go out through fromText: the export passes a static reply's pointer on as
    // it is, and this local string ends with the call.
    return MessageReply::fromText(std::move(document));
}

MessageReply FontsAppMessageManager::CreatePrefsView(const Text&) {
    panelLog(30, u"Inside CreatePrefsView");
    // Runs before the array below is filled, because each Element holds its own copy of the text
    // and would miss a later change.
    initPrefsLocalization();
    const PrefsData prefs = GetPrefsData();

    const Element children[] = {
        {u"locSyncOnOffHeader", texts.prefsSyncState},
        {u"locSyncOn", texts.prefsOn},
        {u"locSyncOff", texts.prefsOff},
        {u"locTurningFontSyncOffDesc", texts.prefsSyncText},
        {u"userPreferenceIsFontSyncOn", prefs.fontSyncOn ? u"true" : u"false"},
        {u"syncOnOffControlState", syncSwitchState(*this)},
        {u"locNotifyHeader", texts.prefsNotify},
        {u"notificationPref1Name", texts.prefsOSNotifications},
        {u"notificationPref1Value", prefs.showTrayNotifications ? u"checked" : u"unchecked"},
    };
    const Text document = buildDataDocument(children);

    panelLog(30, u"sending CreatePrefView");
    Text reply;
    sendToApplet(reply, kUserInterface, u"1.0", u"CreatePrefView", document);
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::ShowingPreferences(const Text&) {
    const PrefsData prefs = GetPrefsData();
    // Only the values that can change are sent, under the same element names as in
    // CreatePrefsView.
    const Element children[] = {
        {u"userPreferenceIsFontSyncOn", prefs.fontSyncOn ? u"true" : u"false"},
        {u"syncOnOffControlState", syncSwitchState(*this)},
        {u"notificationPref1Value", prefs.showTrayNotifications ? u"checked" : u"unchecked"},
    };
    Text reply;
    sendToApplet(reply, kUserInterface, u"1.0", u"ShowingPreferences", buildDataDocument(children));
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::HandlePrefMessagesFromUI(const Text& payload) {
    logging::line(20, u"FontsAppBL", u"FontsPanel_BL", u"", u"HandlePrefMessagesFromUI....%s", payload);

    XMLParser xml;
    Text action;
    Text value;
    // Both elements must be present; otherwise the handler fails before any setting is touched.
    if (!xml.initWithXMLString(payload) || !xml.stringValueForXQuery(u"//UserAction", action) ||
        !xml.stringValueForXQuery(u"//Value", value)) {
        return MessageReply::fromStatic(kReplyFailure);
    }

    // Only the exact text "true" means on; "TRUE" or "1" counts as off.
    const bool on = value == u"true";
    // This one action covers both directions: SyncOn with the value "false" ends in syncOff.
    if (action == u"SyncOn") {
        // The "fontSync" preference is stored only once the agent confirms.
        if (on) {
            syncOn();
        } else {
            syncOff();
        }
    } else if (action == u"fontShowOsNotification") {
        SetPrefValue(u"com.tarnis.vel.notifications", u"fonts.general.showTrayNotifications", on ? u"1" : u"0", false);
    } else if (action == u"fontShowHomeFeed") {
        SetPrefValue(u"com.tarnis.vel.notifications", u"fonts.general.showTimelineNotifications", on ? u"1" : u"0",
                     false);
    }
    // An action that matches no branch changes nothing and is still answered with success.
    return MessageReply::fromStatic(kReplySuccess);
}
