// SPDX-License-Identifier: MIT
// The user's entitlement: the two feature entries of the user context that
// matter to the panel (panel enabled, default font sync), the first state
// decision they trigger, and sync following the panel's visibility.
#include "actions/user_context.h"

#include "base/log.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"

namespace {
constexpr const char16_t* kPanelEnabledFeature = u"com.tarnis.fram.vel.v1.fontsPanelEnabled";
constexpr const char16_t* kDefaultFontSyncFeature = u"com.tarnis.fram.vel.v1.fonts.defaultFontSync";

[[nodiscard]] Text attribute(const TextMap& attributes, const char16_t* name) {
    const auto it = attributes.find(name);
    return it != attributes.end() ? it->second : Text();
}
}  // namespace

MessageReply UserContext::UserContextData(TextRef payload) {
    panelLog(LogLevel::Progress, u"Inside UserContextData");
    // Received even when unusable: the state decision must not wait forever for a good one.
    session_.userContextReceived = true;

    XMLParser xml;
    if (!xml.initWithXMLString(payload)) {
        if (session_.firstUserContextPending) {
            session_.firstUserContextPending = false;
            sync_.updateFontsStateBasedOnPref();
        }
        return MessageReply::fromStatic(kReplyFailure);
    }

    int32_t count = 0;
    const XMLNodeListHandle entries = xml.getNodeListForXQuery(u"//feature-response/feature-entry", &count);
    for (int32_t i = 0; i < count; ++i) {
        const TextMap attributes = xml.getAttrsMapOfNode(xml.getNodeAtIndexFromNodeList(entries, i));
        const Text id = attribute(attributes, u"id");
        if (id.empty()) continue;
        const Text state = attribute(attributes, u"state");

        if (id == kPanelEnabledFeature) {
            session_.isPanelEnabled = state != u"false";
            // Reported on every masking context, also when the panel was masked already.
            if (state == u"false") analytics_.sendPanelMaskedEvent();
        } else if (id == kDefaultFontSyncFeature) {
            // A choice the user made before outranks the default for new users.
            if (!prefsStore_.GetPrefValue(prefs_domains::kFonts, u"fontSync", {}, true).empty()) {
                session_.defaultFontSync = kDefaultSyncUndecided;
                panelLog(LogLevel::Progress, u"UserContextData: User Pref Already present");
            } else if (state != u"OFF") {
                session_.defaultFontSync = kDefaultSyncOn;
                panelLog(LogLevel::Progress, u"UserContextData: Default Fonts Sync is enabled for user");
            } else {
                session_.defaultFontSync = kDefaultSyncOff;
                session_.panelState = PanelState::DefaultSyncOff;
                session_.previousState = PanelState::DefaultSyncOff;
                panelLog(LogLevel::Progress, u"UserContextData: Default Fonts Sync is disabled for user");
            }
        }
    }

    // Only the first context since start or sign-out decides the state; later ones update silently.
    if (session_.firstUserContextPending) {
        session_.firstUserContextPending = false;
        sync_.updateFontsStateBasedOnPref();
    }
    return MessageReply::fromStatic(kReplySuccess);
}

void UserContext::updateFontsStateBasedOnAPS() {
    panelLog(LogLevel::Progress, u"updateFontsStateBasedOnAPS");
    if (!prefsStore_.GetPrefsData().fontSyncOn) return;
    if (controller_.isPanelUIHidden() == session_.lastPanelHidden) return;
    panelLog(LogLevel::Progress, u"updateFontsStateBasedOnAPS: Visibility of fonts panel changed");
    // Visibility is never cached: each use below asks the container again.
    session_.lastPanelHidden = controller_.isPanelUIHidden();
    if (controller_.isPanelUIHidden()) {
        sync_.syncOff();
    } else {
        sync_.syncOn();
    }
}
