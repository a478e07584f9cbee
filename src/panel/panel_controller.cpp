// SPDX-License-Identifier: MIT
// The panel controller: the screen for the state, the user interface's
// screens and rows, the worker's update step, and the panel's view.
#include "panel/panel_controller.h"

#include <iterator>
#include <utility>

#include "base/log.h"
#include "fonts/font_rows.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"

namespace {
struct ScreenRow {
    const char16_t* logLine;
    const char16_t* screen;
};

// Indexed by PanelState.
constexpr ScreenRow kScreens[] = {
    {u"UI is Updating to Waiting State", u"WaitingScreen"},
    {u"UI is Updating to Welcome State", u"WelcomeScreen"},
    {u"UI is Updating to Synced State", u"SyncedScreen"},
    {u"UI is Updating to Sync Off State", u"SyncOffScreen"},
    {u"UI is Updating to Default Sync Off State", u"StartSyncScreen"},
};

// The model counts its families with fonts, so this costs nothing with a large model.
[[nodiscard]] bool hasNoFontsToShow(const FontModel& model) {
    return familiesWithFonts(model) == 0;
}

using L = LocalizedTexts;

// One element of the INIT document. Its parent is the nearest earlier row one
// level up; a row with neither a text nor a path is a container.
struct InitRow {
    int depth;  // 1: child of the root
    const char16_t* name;
    Text L::*text = nullptr;
    const char16_t* path = nullptr;
};

// In document order. The start-sync and welcome screens share picture, header,
// bullet points and footer, so those rows appear twice.
const InitRow kInitRows[] = {
    {1, u"tabDisplayName", &L::tabTitle},
    {1, u"screens"},
    {2, u"startSync"},
    {3, u"heroImgPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/glyphonSyncOn.png"},
    {3, u"headerText", &L::textOnHeroImage},
    {3, u"bulletPoints"},
    {4, u"point1", &L::mainNotify1},
    {4, u"point2", &L::mainNotify2},
    {4, u"point3", &L::mainNotify3},
    {3, u"infoText", &L::startSyncingDescription},
    {3, u"syncButtonText", &L::startSyncing},
    {3, u"footerText", &L::learnMoreBarDescription},
    {3, u"footerLink", &L::learnMoreBarLink},
    {2, u"welcome"},
    {3, u"heroImgPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/glyphonSyncOn.png"},
    {3, u"headerText", &L::textOnHeroImage},
    {3, u"bulletPoints"},
    {4, u"point1", &L::mainNotify1},
    {4, u"point2", &L::mainNotify2},
    {4, u"point3", &L::mainNotify3},
    {3, u"infoText", &L::welcomeScreenDescription},
    {3, u"syncButtonText", &L::browseGlyphOn},
    {3, u"footerText", &L::learnMoreBarDescription},
    {3, u"footerLink", &L::learnMoreBarLink},
    {2, u"syncOff"},
    {3, u"syncOffImagePath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/Fonts-Pause.png"},
    {3, u"syncOffTitle", &L::syncOffDlgFontSyncOff},
    {3, u"syncOffDescription", &L::syncOffDlgFontSyncOffDesc},
    {3, u"synOnButtonText", &L::syncOffDlgResumeSync},  // the user interface reads this spelling
    {2, u"fontsDisabled"},
    {3, u"maskDisabledByAdministrator", &L::maskDisabledByAdministrator},
    {3, u"maskDisabledFontsUnaccessible", &L::maskDisabledFontsUnaccessible},
    {2, u"synced"},
    {3, u"headerBrowseFontsText", &L::syncGlyphOn},
    {3, u"headerManageFontsText", &L::manageFonts},
    {3, u"installedStateText", &L::installed},
    {3, u"retryButtonText", &L::retry},
    {3, u"learnMoreText", &L::learnMore},
    {3, u"conflictErrorText", &L::fontsConflict},
    {3, u"downloadFailedText", &L::syncFailed},
    {3, u"errorIconPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/fonts-error-icon.png"},
    {3, u"syncedIconPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/notification-checkmark.png"},
    {3, u"syncingNSpinnerImgPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/spinner-small-blue.png"},
    {3, u"waitingSpinnerImgPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/spinner-small-white.png"},
    {2, u"waiting"},
    {3, u"waitingBlueSpinnerPath", nullptr, u"../../../FontsPanel/resource/ui/resources/img/1x/spinner-big-blue.png"},
};

constexpr int kMaxDepth = 4;
}  // namespace

bool PanelController::getFontsPanelState() {
    panelLog(LogLevel::Progress, u"Inside getFontsPanelState");
    if (session_.uiInstances.empty()) {
        panelLog(LogLevel::Progress, u"Default Fonts Panel State was found to be %d",
                 static_cast<int32_t>(session_.panelState.load()));
        return false;
    }
    panelLog(LogLevel::Progress, u"View already created- Changing fonts panel state");

    PanelState chosen = PanelState::Synced;
    if (session_.defaultFontSync == kDefaultSyncOff) {
        chosen = PanelState::DefaultSyncOff;
    } else if (session_.isWaiting) {
        chosen = PanelState::Waiting;
    } else if (session_.isSyncOff) {
        chosen = PanelState::SyncOff;
    } else if (hasNoFontsToShow(model_)) {
        chosen = PanelState::Welcome;
    }
    session_.panelState = chosen;
    panelLog(LogLevel::Progress, u"Fonts Panel State set to %d", static_cast<int32_t>(session_.panelState.load()));
    return true;
}

void PanelController::showScreenForState() {
    if (!session_.isInitSent) return;
    if (!session_.isPanelEnabled) {
        panelLog(LogLevel::Progress, u"Fonts panel is disabled for this user. So disabled screen is being shown up");
        sendSwitchScreen(u"DisabledScreen");
        return;
    }
    const auto state = static_cast<int32_t>(session_.panelState.load());
    if (state < 0 || state >= static_cast<int32_t>(std::size(kScreens))) return;
    panelLog(LogLevel::Progress, kScreens[state].logLine);
    sendSwitchScreen(kScreens[state].screen);
}

Text PanelController::getFontsPanelErrorState() {
    panelLog(LogLevel::Progress, u"Inside getFontsPanelErrorState");
    if (!session_.isPanelEnabled || isPanelUIHidden()) return u"FontsDisabledForUser";
    if (!session_.isSignedIn) return u"SignInPending";
    if (!isVeskerLaunched_) return u"UnresponsivePlugin";
    if (session_.prefsRequestPending) return u"Waiting";
    return u"UnknownError";
}

void PanelController::updateUI(const std::function<bool()>& stopping) {
    MessengerGuard lock(lock_);
    if (!session_.modelChanged || !getFontsPanelState()) return;

    panelLog(LogLevel::Progress, u"Updating UI");
    session_.modelChanged = false;
    panelLog(LogLevel::Progress, u"Fonts Panel Previous State : %d",
             static_cast<int32_t>(session_.previousState.load()));
    panelLog(LogLevel::Progress, u"Fonts Panel Current State : %d", static_cast<int32_t>(session_.panelState.load()));

    if (session_.previousState != session_.panelState) {
        showScreenForState();
        session_.previousState = session_.panelState.load();
    }
    if (session_.uiUpdatesAllowed && session_.lastParseResult != ParseResult::Nothing) {
        panelLog(LogLevel::Progress, u"Updating fonts panel main view");
        sendFontRows(stopping);
    }
}

Text PanelController::buildInitData() {
    panelLog(LogLevel::Progress, u"Sending INIT message to UI");
    XMLParser xml;
    Text document;
    XMLNodeHandle parents[kMaxDepth + 1];  // parents[d]: the element that rows of depth d + 1 go under
    if (!xml.initWithXMLString(u"<data></data>") || !xml.getRootNode(parents[0])) return document;
    for (const InitRow& row : kInitRows) {
        const Text value = row.text ? texts_.*row.text : Text(row.path ? row.path : u"");
        // A failed append leaves the element (and so its children) out; the wrapper has logged it.
        XMLNodeHandle child;
        if (!xml.addChildToNode(row.name, value, parents[row.depth - 1], child)) child = XMLNodeHandle();
        if (row.depth < kMaxDepth) parents[row.depth] = child;
    }
    xml.getXMLString(document);
    return document;
}

void PanelController::sendSwitchScreen(const Text& screen) {
    panelLog(LogLevel::Progress, u"Sending SWITCHSCREEN message to UI");
    XMLParser xml;
    Text document;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<data></data>") && xml.getRootNode(root)) {
        xml.addChildToNode(u"screen", screen, root);
        xml.getXMLString(document);
    }
    Text reply;
    messenger_.sendToApplet(reply, parties::kPanelUI.id, parties::kPanelUI.version, u"SWITCH_SCREEN", document);
}

void PanelController::sendFontRows(const std::function<bool()>& stopping) {
    // Rows only make sense on the synced screen; changed families wait for it.
    if (session_.panelState.load() != PanelState::Synced) return;

    // The rows of a large model take a while: a click or a "ShuttingDown"
    // must not wait for all of them.
    const RowsPause pause = [this, &stopping]() NO_THREAD_SAFETY_ANALYSIS {
        lock_.yieldToWaiters();
        return !(stopping && stopping()) && session_.panelState.load() == PanelState::Synced;
    };
    FontRows rows = buildFontRows(model_, {texts_.others, texts_.fontSyncingOneFont, texts_.fontSyncing}, pause);
    if (!rows.anyChanged) return;
    if (ContainerClient* container = context_.container()) container->changeNotificationIcon(rows.icon);
    if (session_.isInitSent.load()) {
        // As sendToApplet addresses it, with the document moved in rather than copied.
        MessageRecord record = outgoingRecord({u"Applet", parties::kPanelUI.id, parties::kPanelUI.version, {}},
                                              u"UPDATE_SYNCED_SCREEN", {}, 0);
        record.payload = std::move(rows.payload);
        Text reply;
        messenger_.sendMessage(reply, record);
    }
}

MessageReply PanelController::ShowView(TextRef payload) {
    XMLParser xml;
    if (!xml.initWithXMLString(payload)) return MessageReply::fromStatic(kReplyError);
    Text visible;
    if (!xml.stringValueForXQuery(u"//isvisible", visible)) return MessageReply::fromStatic(kReplySuccess);

    if (visible == u"1") {
        panelLog(LogLevel::Progress, u"ShowView called with focus on fonts panel");
        session_.panelHasFocus = true;
        if (!session_.isSyncOff && (session_.panelState == PanelState::Waiting || !session_.fontsInfoReceived))
            agentRequests_.sendFontsInfoRequest();
        showScreenForState();
        Text reply;
        messenger_.postToApplet(reply, parties::kHomePanel.id, parties::kHomePanel.version,
                                u"UpdatePanelsVisitedStatus", Text(u"<TabId>") + parties::kPanel.id + u"</TabId>");
    } else if (visible == u"0") {
        session_.panelHasFocus = false;
    }
    // Forwarded as the wrapper writes the document: the same text for a plain
    // payload, and never markup the related applet cannot read.
    XMLNodeHandle root;
    Text forwarded;
    if (!xml.getRootNode(root) || !xml.serialisesWellFormed(root) || !xml.getXMLStringOfNode(root, forwarded)) {
        panelLog(LogLevel::Warning, u"WARN: ShowView payload is not well-formed XML; not forwarded");
        return MessageReply::fromStatic(kReplySuccess);
    }
    Text reply;
    messenger_.sendToRelatedApplet(reply, u"ShowView", forwarded, true);
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply PanelController::freezePanel(TextRef) {
    session_.isPanelFrozen = true;
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply PanelController::unFreezePanel(TextRef) {
    session_.isPanelFrozen = false;
    return MessageReply::fromStatic(kReplySuccess);
}

bool PanelController::isPanelUIHidden() {
    panelLog(LogLevel::Progress, u"Inside isPanelUIHidden");
    // Either answer "true" counts as hidden; both questions go out every time,
    // whatever the first answer.
    Text ownReply;
    messenger_.sendToApplet(ownReply, parties::kContainer.id, messenger_.appletVersion, u"IsPanelHidden",
                            messenger_.appletID);
    Text assetsReply;
    messenger_.sendToApplet(assetsReply, parties::kContainer.id, messenger_.appletVersion, u"IsPanelHidden",
                            parties::kAssetsPanelID);
    return ownReply == u"true" || assetsReply == u"true";
}
