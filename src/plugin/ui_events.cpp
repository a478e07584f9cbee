// Messages from the user interface and the container about the panel's view:
// the user's clicks ("HandleMessagesFromUI"), the panel being shown or hidden
// ("ShowView"), freezing, and the question whether the panel can be seen.
#include <optional>

#include "base/log.h"
#include "messaging/parties.h"
#include "panel/click_properties.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
// What a click on a family row needs from the model, copied out under the lock.
struct FamilyClickData {
    Text familyURL;
    std::set<Text> failedFontIds;
};

[[nodiscard]] std::optional<FamilyClickData> lookUpFamily(FontsAppMessageManager& panel, const Text& familyName) {
    std::scoped_lock lock(panel.MessengerLock);
    const FontFamilyMap& families = getFontFamilyMap();
    const auto it = families.find(familyName);  // case-insensitive
    if (it == families.end()) return std::nullopt;
    FamilyClickData data;
    data.familyURL = it->second.familyURL;
    for (const auto& failed : it->second.failedFonts) data.failedFontIds.insert(data.failedFontIds.end(), failed.first);
    return data;
}
}  // namespace

MessageReply FontsAppMessageManager::HandleMessagesFromUI(const Text& payload) {
    logging::line(20, u"FontsAppBL", u"FontsPanel_BL", u"", u"HandleMessagesFromUI....%s", payload);
    XMLParser xml;
    if (!xml.initWithXMLString(payload)) return MessageReply::fromStatic(kReplyFailure);
    Text property;
    if (!xml.stringValueForXQuery(u"//propertyChange/propertyID", property)) {
        return MessageReply::fromStatic(kReplyFailure);
    }

    const auto familyName = [&xml] {
        Text name;
        (void)xml.stringValueForXQuery(u"//propertyChange/data/applet/CommandLineArguments/familyName", name);
        return name;
    };

    const std::optional<Click> click = clickForProperty(property);
    if (!click) return MessageReply::fromStatic(kReplySuccess);  // unknown properties: nothing to do
    switch (*click) {
        case Click::FooterLink: openFooterLink(); break;
        case Click::BrowseGlyphOn: startSyncing(); break;  // decides between starting sync and the browse link
        case Click::SyncOn: syncOn(); break;
        case Click::AddFontsFromGlyphOn: openGetMoreFontsLink(); break;
        case Click::ManageFonts: openManageFontsLink(); break;
        case Click::LearnMore:
            if (const Text name = familyName(); !name.empty()) handleErrorDialog(name);
            break;
        case Click::Retry:
            if (const Text name = familyName(); !name.empty()) {
                const auto family = lookUpFamily(*this, name);
                if (family && !family->failedFontIds.empty()) sendRetryFontSyncRequests(family->failedFontIds);
            }
            break;
        case Click::FamilyName:
            if (const Text name = familyName(); !name.empty()) {
                const auto family = lookUpFamily(*this, name);
                if (family && !family->familyURL.empty()) openFamilyPage(family->familyURL);
            }
            break;
        case Click::ShowFontsTab: break;  // the tab shows itself
        case Click::LearnMoreOnMaskScreen: openDisabledScreenLearnMoreLink(); break;
    }
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::ShowView(const Text& payload) {
    XMLParser xml;
    if (!xml.initWithXMLString(payload)) return MessageReply::fromStatic(kReplyError);
    Text visible;
    if (!xml.stringValueForXQuery(u"//isvisible", visible)) return MessageReply::fromStatic(kReplySuccess);

    if (visible == u"1") {
        panelLog(30, u"ShowView called with focus on fonts panel");
        panelHasFocus = true;
        if (!isSyncOff && (panelState == PanelState::Waiting || !fontsInfoReceived)) sendFontsInfoRequest();
        showScreenForState();
        Text reply;
        postToApplet(reply, parties::kHomePanel.id, parties::kHomePanel.version, u"UpdatePanelsVisitedStatus",
                     Text(u"<TabId>") + parties::kPanel.id + u"</TabId>");
    } else if (visible == u"0") {
        panelHasFocus = false;
    }
    Text reply;
    sendToRelatedApplet(reply, u"ShowView", payload, true);
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::freezePanel(const Text&) {
    isPanelFrozen = true;
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply FontsAppMessageManager::unFreezePanel(const Text&) {
    isPanelFrozen = false;
    return MessageReply::fromStatic(kReplySuccess);
}

bool FontsAppMessageManager::isPanelUIHidden() {
    panelLog(30, u"Inside isPanelUIHidden");
    // Either answer "true" counts as hidden; both questions go out every time,
    // whatever the first answer.
    Text ownReply;
    sendToApplet(ownReply, parties::kContainer.id, appletVersion, u"IsPanelHidden", appletID);
    Text assetsReply;
    sendToApplet(assetsReply, parties::kContainer.id, appletVersion, u"IsPanelHidden", parties::kAssetsPanelID);
    return ownReply == u"true" || assetsReply == u"true";
}
