// Messages that build and switch the user interface's screens: INIT, with the
// static content of every screen, and SWITCH_SCREEN.
#include "base/log.h"
#include "fonts/font_rows.h"
#include "plugin/fonts_app_message_manager.h"
#include "xml/xml_parser.h"

namespace {
constexpr const char16_t* kUiApplet = u"FontsPanel_UI";
constexpr const char16_t* kUiVersion = u"1.0";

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

Text FontsAppMessageManager::buildInitData() {
    panelLog(30, u"Sending INIT message to UI");
    XMLParser xml;
    Text document;
    XMLNodeHandle parents[kMaxDepth + 1];  // parents[d]: the element that rows of depth d + 1 go under
    if (!xml.initWithXMLString(u"<data></data>") || !xml.getRootNode(parents[0])) return document;
    for (const InitRow& row : kInitRows) {
        const Text value = row.text ? texts.*row.text : Text(row.path ? row.path : u"");
        // A failed append leaves the element (and so its children) out; the wrapper has logged it.
        XMLNodeHandle child;
        if (!xml.addChildToNode(row.name, value, parents[row.depth - 1], child)) child = XMLNodeHandle();
        if (row.depth < kMaxDepth) parents[row.depth] = child;
    }
    xml.getXMLString(document);
    return document;
}

void FontsAppMessageManager::sendSwitchScreen(const Text& screen) {
    panelLog(30, u"Sending SWITCHSCREEN message to UI");
    XMLParser xml;
    Text document;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<data></data>") && xml.getRootNode(root)) {
        xml.addChildToNode(u"screen", screen, root);
        xml.getXMLString(document);
    }
    Text reply;
    sendToApplet(reply, kUiApplet, kUiVersion, u"SWITCH_SCREEN", document);
}

void FontsAppMessageManager::sendFontRows(FontFamilyMap& families) {
    // updateUI already holds it; the lock is re-entrant, and no other caller
    // may walk the model without it.
    std::scoped_lock lock(MessengerLock);
    // Rows only make sense on the synced screen; changed families wait for it.
    if (panelState.load() != Synced) return;

    const FontRows rows = buildFontRows(families, {texts.others, texts.fontSyncingOneFont, texts.fontSyncing});
    if (!rows.anyChanged) return;
    if (containerClient) containerClient->changeNotificationIcon(rows.icon);
    if (isInitSent.load()) {
        Text reply;
        sendToApplet(reply, u"FontsPanel_UI", u"1.0", u"UPDATE_SYNCED_SCREEN", rows.payload);
    }
}
