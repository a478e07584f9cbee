// SPDX-License-Identifier: MIT
// The user interface's own messages: "Init" and the user's clicks.
#include "actions/user_interface.h"

#include <optional>
#include <set>

#include "base/log.h"
#include "messaging/parties.h"
#include "panel/click_properties.h"
#include "xml/xml_parser.h"

namespace {
// What a click on a family row needs from the model, copied out under the lock.
struct FamilyClickData {
    Text familyURL;
    std::set<Text> failedFontIds;
};

[[nodiscard]] std::optional<FamilyClickData> lookUpFamily(const FontModel& model, const Text& familyName) {
    const FontFamilyMap& families = model.families;
    const auto it = families.find(familyName);  // case-insensitive
    if (it == families.end()) return std::nullopt;
    FamilyClickData data;
    data.familyURL = it->second.familyURL;
    for (const auto& failed : it->second.failedFonts) data.failedFontIds.insert(data.failedFontIds.end(), failed.first);
    return data;
}
}  // namespace

MessageReply UserInterface::Init(const MessageRecord& record) {
    panelLog(LogLevel::Progress, u"Init message received for Panel");
    XMLParser xml;
    if (!xml.initWithXMLString(record.payload)) return MessageReply::fromStatic(kReplyError);

    // A decided sync-off state is kept. That includes the default-off one: the
    // user interface often loads after the decision and the agent's answer, and
    // nothing would then end a wait.
    if (!session_.userContextReceived) {
        session_.panelState = session_.previousState = PanelState::Welcome;
        session_.isWaiting = false;
    } else if (session_.panelState != PanelState::SyncOff && session_.panelState != PanelState::DefaultSyncOff) {
        session_.panelState = session_.previousState = PanelState::Waiting;
        session_.isWaiting = true;
    }

    session_.uiInstances.clear();
    session_.uiUpdatesAllowed = true;
    session_.lastParseResult = ParseResult::NoneYet;
    session_.panelHasFocus = false;
    session_.prefsRequestPending = false;

    localization_.initLocalization();
    localization_.initErrDlgLocalization();

    const Text initData = controller_.buildInitData();
    panelLog(LogLevel::Progress, u"sending INIT message to UI");
    Text reply;
    messenger_.sendToApplet(reply, parties::kPanelUI.id, parties::kPanelUI.version, u"INIT", initData);
    session_.isInitSent = true;

    Text reloadData;
    if (xml.stringValueForXQuery(u"//reloadData", reloadData) && reloadData == u"true") sync_.resetFlagsOnReload();

    Text uiInstanceID;  // stays empty when the element is absent
    if (!xml.stringValueForXQuery(u"//uiInstanceID", uiInstanceID)) uiInstanceID.clear();
    session_.uiInstances.insert(uiInstanceID);

    controller_.showScreenForState();

    if (!session_.isSyncOff && (session_.panelState == PanelState::Waiting || !session_.fontsInfoReceived))
        agentRequests_.sendFontsInfoRequest();
    if (session_.userContextReceived) userContext_.updateFontsStateBasedOnAPS();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply UserInterface::HandleMessagesFromUI(TextRef payload) {
    logging::line(LogLevel::Warning, u"FontsAppBL", u"FontsPanel_BL", u"", u"HandleMessagesFromUI....%s", payload);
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
        case Click::FooterLink: links_.openFooterLink(); break;
        case Click::BrowseGlyphOn: sync_.startSyncing(); break;  // decides between starting sync and the browse link
        case Click::SyncOn: sync_.syncOn(); break;
        case Click::AddFontsFromGlyphOn: links_.openGetMoreFontsLink(); break;
        case Click::ManageFonts: links_.openManageFontsLink(); break;
        case Click::LearnMore:
            if (const Text name = familyName(); !name.empty()) errorDialog_.handleErrorDialog(name);
            break;
        case Click::Retry:
            if (const Text name = familyName(); !name.empty()) {
                const auto family = lookUpFamily(model_, name);
                if (family && !family->failedFontIds.empty())
                    agentRequests_.sendRetryFontSyncRequests(family->failedFontIds);
            }
            break;
        case Click::FamilyName:
            if (const Text name = familyName(); !name.empty()) {
                const auto family = lookUpFamily(model_, name);
                if (family && !family->familyURL.empty()) links_.openFamilyPage(family->familyURL);
            }
            break;
        case Click::ShowFontsTab: break;  // the tab shows itself
        case Click::LearnMoreOnMaskScreen: links_.openDisabledScreenLearnMoreLink(); break;
    }
    return MessageReply::fromStatic(kReplySuccess);
}
