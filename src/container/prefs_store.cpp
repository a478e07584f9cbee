// SPDX-License-Identifier: MIT
// Reads and writes of the user's preferences in the container's preference store.
#include "container/prefs_store.h"

#include <initializer_list>
#include <utility>

#include "base/log.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"

namespace {

// Builds the q7prefs request from (element, text) pairs; false when the document cannot be made.
bool buildPrefsRequest(std::initializer_list<std::pair<const char16_t*, const Text*>> children, bool global,
                       Text& out) {
    XMLParser xml;
    if (!xml.initWithXMLString(u"<q7prefs/>")) return false;
    XMLNodeHandle root;
    xml.getRootNode(root);
    for (const auto& [name, value] : children) xml.addChildToNode(name, *value, root);
    if (global) xml.addChildToNode(u"global", u"true", root);
    xml.getXMLString(out);
    return true;
}
}  // namespace

Text PrefsStore::GetPrefValue(const Text& domain, const Text& key, const Text& defaultValue, bool global) {
    static const Text kFalse = u"false";
    Text payload;
    if (!buildPrefsRequest({{u"appID", &domain}, {u"key", &key}, {u"default", &defaultValue}, {u"encrypted", &kFalse}},
                           global, payload)) {
        return u"Failed";
    }
    Text reply;
    return messenger_.sendToApplet(reply, parties::kPrefsStore.id, parties::kPrefsStore.version, u"GetValue", payload);
}

Text PrefsStore::SetPrefValue(const Text& domain, const Text& key, const Text& value, bool global) {
    static const Text kFalse = u"false";
    static const Text kTrue = u"true";
    Text payload;
    if (!buildPrefsRequest(
            {{u"appID", &domain}, {u"key", &key}, {u"value", &value}, {u"encrypted", &kFalse}, {u"persist", &kTrue}},
            global, payload)) {
        return u"Failed";
    }
    Text reply;
    return messenger_.sendToApplet(reply, parties::kPrefsStore.id, parties::kPrefsStore.version, u"SetValue", payload);
}

PrefsData PrefsStore::GetPrefsData() {
    panelLog(LogLevel::Detail, u"Inside GetPrefsData");
    Text sync = GetPrefValue(prefs_domains::kFonts, u"fontSync", {}, true);
    if (sync.empty()) {
        panelLog(LogLevel::Progress, u"GetPrefsData: Setting sync on as no user pref found");
        sync = u"ON";
    }
    const Text tray = GetPrefValue(prefs_domains::kNotifications, u"fonts.general.showTrayNotifications", u"1", false);
    PrefsData data;
    data.fontSyncOn = sync == u"ON";
    data.showTrayNotifications = tray == u"1";
    return data;
}
