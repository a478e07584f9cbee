// Messages from the user interface and the container about the panel's view:
// the user's clicks ("HandleMessagesFromUI"), the panel being shown or hidden
// ("ShowView"), freezing, and the question whether the panel can be seen.
#include <optional>

#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
// What a click on a family row needs from the model, copied out under the lock.
struct FamilyClickData {
    Text familyURL;
    std::set<Text> failedFontIds;
};

// Copies the data out so that callers can send requests or open links after the lock is released,
// without keeping references into the model. An unknown family gives nullopt.
[[nodiscard]] std::optional<FamilyClickData> lookUpFamily(FontsAppMessageManager& panel, const Text& familyName) {
    std::scoped_lock lock(panel.MessengerLock);
    const FontFamilyMap& families = getFontFamilyMap();
    const auto it = families.find(familyName);  // case-insensitive
    if (it == families.end()) return std::nullopt;
    FamilyClickData data;
    data.familyURL = it->second.familyURL;
    // The end position is just an insertion hint. The set still sorts the identifiers and drops
    // duplicates.
    for (const auto& failed : it->second.failedFonts) data.failedFontIds.insert(data.failedFontIds.end(), failed.first);
    return data;
}
}  // namespace

// Failure is returned only when the payload does not load or has no propertyID. A click with an
// unknown property, an empty family name or a family no longer in the model still returns success
// and does nothing.
MessageReply FontsAppMessageManager::HandleMessagesFromUI(const Text& payload) {
    logging::line(20, u"FontsAppBL", u"FontsPanel_BL", u"", u"HandleMessagesFromUI....%s", payload);
    XMLParser xml;
    if (!xml.initWithXMLString(payload)) return MessageReply::fromStatic(kReplyFailure);
    Text property;
    if (!xml.stringValueForXQuery(u"//propertyChange/propertyID", property)) {
        return MessageReply::fromStatic(kReplyFailure);
    }

    // Runs only in the branches that need a family. A missing element gives an empty name, which
    // those branches skip.
    const auto familyName = [&xml] {
        Text name;
        (void)xml.stringValueForXQuery(u"//propertyChange/data/applet/CommandLineArguments/familyName", name);
        return name;
    };

    if (property == u"handleFooterLinkClick") {
        openFooterLink();
    } else if (property == u"handleBrowseGlyphOnButtonClick") {
        startSyncing();  // decides between starting sync and the browse link
    } else if (property == u"handleSyncOnButtonClick") {
        syncOn();
    } else if (property == u"handleAddFontsFromGlyphOnButtonClick") {
        openGetMoreFontsLink();
    } else if (property == u"handleManageFontsButtonClick") {
        openManageFontsLink();
    } else if (property == u"handleLearnMoreLinkClick") {
        if (const Text name = familyName(); !name.empty()) handleErrorDialog(name);
    } else if (property == u"handleRetryButtonClick") {
        if (const Text name = familyName(); !name.empty()) {
            const auto family = lookUpFamily(*this, name);
            // An empty set must not be passed on: sendRetryFontSyncRequests would pause
            // user-interface updates without sending anything.
            if (family && !family->failedFontIds.empty()) sendRetryFontSyncRequests(family->failedFontIds);
        }
    } else if (property == u"fontFamilyNameClick") {
        if (const Text name = familyName(); !name.empty()) {
            const auto family = lookUpFamily(*this, name);
            if (family && !family->familyURL.empty()) openFamilyPage(family->familyURL);
        }
    } else if (property == u"handleFontsLearnMoreClickOnMaskScreen") {
        openDisabledScreenLearnMoreLink();
    }
    // "showFontsTab" and unknown properties: nothing to do.
    return MessageReply::fromStatic(kReplySuccess);
}

// Records focus, refreshes the screen when shown, then forwards the payload to the related applet.
// Without an isvisible element it returns before any of this.
MessageReply FontsAppMessageManager::ShowView(const Text& payload) {
    XMLParser xml;
    if (!xml.initWithXMLString(payload)) return MessageReply::fromStatic(kReplyError);
    Text visible;
    if (!xml.stringValueForXQuery(u"//isvisible", visible)) return MessageReply::fromStatic(kReplySuccess);

    if (visible == u"1") {
        panelLog(30, u"ShowView called with focus on fonts panel");
        // While this is true, a failed download is not marked as an error pin in
        // applyFontsMessage.
        panelHasFocus = true;
        // Asks for fonts only if sync is on and data is still lacking. A Synced panel that has had
        // its answer sends nothing, while one still in Waiting asks again even after an answer.
        if (!isSyncOff && (panelState == Waiting || !fontsInfoReceived)) sendFontsInfoRequest();
        showScreenForState();
        Text reply;
        postToApplet(reply, u"HomePanel_BL", u"1.0", u"UpdatePanelsVisitedStatus",
                     Text(u"<TabId>") + u"FontsPanel_BL" + u"</TabId>");
    } else if (visible == u"0") {
        panelHasFocus = false;
    }
    Text reply;
    // Reached for "1", "0" and any other value, so the related applet gets the message unchanged
    // in each case.
    sendToRelatedApplet(reply, u"ShowView", payload, true);
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::freezePanel(const Text&) {
    // Only records the state; no screen is switched here. It lasts until unFreezePanel or a
    // sign-out.
    isPanelFrozen = true;
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::unFreezePanel(const Text&) {
    isPanelFrozen = false;
    return MessageReply::fromStatic(kReplySuccess);
}

// Asks the container about this panel and about the assets panel. Anything but "true", including
// an empty reply, reads as visible, so UpdatePreferencesResponse then goes on to process the
// agent's answer.
bool FontsAppMessageManager::isPanelUIHidden() {
    panelLog(30, u"Inside isPanelUIHidden");
    // Either answer "true" counts as hidden; both questions go out every time,
    // whatever the first answer.
    Text ownReply;
    sendToApplet(ownReply, u"Q7Container_BL", appletVersion, u"IsPanelHidden", appletID);
    Text assetsReply;
    sendToApplet(assetsReply, u"Q7Container_BL", appletVersion, u"IsPanelHidden", u"AssetsPanel_BL");
    return ownReply == u"true" || assetsReply == u"true";
}
