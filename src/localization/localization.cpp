// SPDX-License-Identifier: MIT
// The locale and every localized text, asked of the container's localization
// extension key by key.
#include "localization/localization.h"

#include "base/log.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"
#include "xml/xml_text_writer.h"

namespace {
// Fetches the locale and the panel's, error dialog's and preferences' texts by sending one request
// per value through the host's callbacks and reading the reply. Tables pair each key with a member
// of LocalizedTexts; the three init methods walk them and store what localizeString returns in
// texts_. The groups can be loaded independently of each other. Failed lookups don't stop a load:
// the member then holds the constant below, which callers can meet as ordinary text.
constexpr const char16_t* kUndefined = u"Undefined";

// Pairs a key with the member its text goes to. The member pointer names a field, not an object,
// so the tables can be constant and are applied to texts_ only at load time. The whole key is
// sent, including the English after the equals sign; that English is not used here as a fallback.
struct KeyRow {
    const char16_t* key;
    Text LocalizedTexts::*member;
};

using L = LocalizedTexts;

// Rows 26 to 30 repeat earlier keys on purpose: both lookups are made and the later one wins.
const KeyRow kPanelKeys[] = {
    {u"$$$/VELX/FontsPanel/Installed=synced", &L::installed},
    {u"$$$/VELX/FontsPanel/Retry=Retry", &L::retry},
    {u"$$$/VELX/FontsPanel/SyncFailed=Unable to sync one or more fonts -", &L::syncFailed},
    {u"$$$/VELX/FontsPanel/Others=+@#num@# Others", &L::others},
    {u"$$$/VELX/FontsPanel/LearnMore=Learn More", &L::learnMore},
    {u"$$$/VELX/FontsPanel/FontsConflict=A font with the same name is already installed -", &L::fontsConflict},
    {u"$$$/VELX/FontsPanel/NoInternetHeader=No Internet Connection", &L::noInternetHeader},
    {u"$$$/VELX/FontsPanel/InternetRetry=Retry", &L::internetRetry},
    {u"$$$/VELX/FontsPanel/ContinueOffline=Continue Offline", &L::continueOffline},
    {u"$$$/VELX/FontsPanel/ResumeSync=Resume Sync", &L::resumeSync},
    {u"$$$/VELX/FontsPanel/MainNotify1=Find the perfect fonts", &L::mainNotify1},
    {u"$$$/VELX/FontsPanel/MainNotify2=Sync them to your computer in seconds", &L::mainNotify2},
    {u"$$$/VELX/FontsPanel/MainNotify3=Use them in any application", &L::mainNotify3},
    {u"$$$/VELX/FontsPanel/StartSyncingDescription=GlyphOn is turned off. When you turn it on, fonts\nyou have "
     u"selected from the GlyphOn library will be\nsynced to your computer.",
     &L::startSyncingDescription},
    {u"$$$/VELX/FontsPanel/StartSyncing=Turn GlyphOn On", &L::startSyncing},
    {u"$$$/VELX/FontsPanel/LearnMoreBarDescription=New to GlyphOn?", &L::learnMoreBarDescription},
    {u"$$$/VELX/FontsPanel/LearnMoreBarLink=Learn More->", &L::learnMoreBarLink},
    {u"$$$/VELX/FontsPanel/TextOnHeroImage=Fonts from GlyphOn", &L::textOnHeroImage},
    {u"$$$/VELX/FontsPanel/BrowseGlyphOn=Browse Fonts from GlyphOn", &L::browseGlyphOn},
    {u"$$$/VELX/FontsPanel/WelcomeScreenDescription=Access to the GlyphOn library of fonts is included with "
     u"your<br>Cirrus Suite subscription. Browse as much as you like - and<br>when you see a font you'd like to "
     u"use, you can sync it instantly.",
     &L::welcomeScreenDescription},
    {u"$$$/VELX/SyncOffDlg/FontSyncOff=GlyphOn is Off", &L::syncOffDlgFontSyncOff},
    {u"$$$/VELX/SyncOffDlg/FontSyncOffDesc=Synced fonts are only available to use when\nGlyphOn is turned on.",
     &L::syncOffDlgFontSyncOffDesc},
    {u"$$$/VELX/SyncOffDlg/ResumeSync=Turn GlyphOn On", &L::syncOffDlgResumeSync},
    {u"$$$/VELX/FontsPanel/SyncGlyphOn=Sync Fonts from GlyphOn", &L::syncGlyphOn},
    {u"$$$/VELX/FontsPanel/ManageFonts=Manage Fonts", &L::manageFonts},
    {u"$$$/VELX/FontsPanel/Installed=synced", &L::installed},
    {u"$$$/VELX/FontsPanel/Retry=Retry", &L::retry},
    {u"$$$/VELX/FontsPanel/LearnMore=Learn More", &L::learnMore},
    {u"$$$/VELX/FontsPanel/FontsConflict=A font with the same name is already installed -", &L::fontsConflict},
    {u"$$$/VELX/FontsPanel/SyncFailed=Unable to sync one or more fonts -", &L::syncFailed},
    {u"$$$/VELX/FontsPanel/FontSyncingOneFont=Syncing @#num@# font...", &L::fontSyncingOneFont},
    {u"$$$/VELX/FontsPanel/FontSyncing=Syncing @#num@# fonts...", &L::fontSyncing},
    {u"$$$/VELX/FontsPanel/TabTitle=Fonts", &L::tabTitle},
    {u"$$$/VELX/FontsPanel/MaskDisabledByAdministrator=Your account administrator has disabled access to GlyphOn "
     u"Fonts. Please contact them to enable the service.",
     &L::maskDisabledByAdministrator},
    {u"$$$/VELX/FontsPanel/MaskDisabledFontsUnaccessible=You don't have access to GlyphOn Fonts",
     &L::maskDisabledFontsUnaccessible},
};

// The @#name@# marker is part of the key's text; nothing in this file replaces it, so the member
// holds whatever the reply contains.
const KeyRow kErrorDialogKeys[] = {
    {u"$$$/VELX/ErDlg/Heading=There was a problem syncing one or more fonts", &L::erDlgHeading},
    {u"$$$/VELX/ErDlg/SubHeading=For more info, click the specific errors below", &L::erDlgSubHeading},
    {u"$$$/VELX/ErDlg/SyncFailHeading=There was a problem adding", &L::erDlgSyncFailHeading},
    {u"$$$/VELX/ErDlg/SyncFailSubHeading=The font failed to sync.", &L::erDlgSyncFailSubHeading},
    {u"$$$/VELX/ErDlg/MoreInfo=More Info", &L::erDlgMoreInfo},
    {u"$$$/VELX/ErDlg/ConflictHeading=There was a problem installing", &L::erDlgConflictHeading},
    {u"$$$/VELX/ErDlg/ConflictSubHeading=Font named @#name@# conflicts with the one from GlyphOn.",
     &L::erDlgConflictSubHeading},
    {u"$$$/VELX/ErDlg/Done=Done", &L::erDlgDone},
};

// ON and OFF share the same English but are separate keys with separate members, so a dictionary
// can word them differently.
const KeyRow kPrefsKeys[] = {
    {u"$$$/VELX/FontsPrefs/Notify=Notifications", &L::prefsNotify},
    {u"$$$/VELX/FontsPrefs/OSNotifications=Show OS Notifications", &L::prefsOSNotifications},
    {u"$$$/VELX/FontsPrefs/SyncState=GlyphOn On/Off", &L::prefsSyncState},
    {u"$$$/VELX/FontsPrefs/ON=GlyphOn Sync", &L::prefsOn},
    {u"$$$/VELX/FontsPrefs/OFF=GlyphOn Sync", &L::prefsOff},
    {u"$$$/VELX/FontsPrefs/SyncText=Turning Font Sync off will stop syncing fonts, and remove any synced fonts "
     u"from your machine.",
     &L::prefsSyncText},
    {u"$$$/VELX/FontsPrefs/Settings=Settings", &L::prefsSettings},
};

// Sent straight through the send callback: these records carry no sender fields.
Text sendLocalizationRequest(const CallbackBlock* callbacks, const Text& message, const Text& path,
                             const Text* keyText) {
    // Written as text: the bytes the wrapper's document would serialise to.
    XMLTextWriter xml;
    // Element order is part of the payload: appletID, appletVersion, path, then the optional
    // localizeData. The id and version inside are the panel's, while the record below is built
    // with those of the localization extension.
    xml.open(u"localize");
    xml.element(u"appletID", parties::kPanel.id);
    xml.element(u"appletVersion", parties::kPanel.version);
    xml.element(u"path", path);
    // A null keyText makes the locale request, which ends after path. With a key, the payload
    // gains localizeData holding one data element with that key.
    if (keyText) {
        xml.open(u"localizeData");
        xml.element(u"data", *keyText);
        xml.close(u"localizeData");
    }
    // Must come before take(), so that the payload includes the closing tag.
    xml.close(u"localize");
    const Text payload = xml.take();
    // The reply comes back as the return value, unparsed; both callers interpret it themselves.
    return sendThroughBlock(
        callbacks, outgoingRecord({u"Applet", parties::kLocalization.id, parties::kLocalization.version, {}}, message,
                                  payload, 0));
}

}  // namespace

// Built anew from appletDIR on each call, so appletDIR must be set before the first request. With
// appletDIR C:\panel the result is C:\panel\resource\Dictionary.
Text Localization::dictionaryPath() const {
    return messenger_.appletDIR + u"\\resource\\Dictionary";
}

Text Localization::getLocaleForApplet() {
    panelLog(LogLevel::Detail, u"Inside getLocaleForApplet");
    const Text reply =
        sendLocalizationRequest(messenger_.getHostCallbacks(), u"GetLocaleForApplet", dictionaryPath(), nullptr);
    // Logs the raw reply, before the fallback: an empty reply is logged as blank although the
    // method then returns en_US.
    panelLog(LogLevel::Progress, u"Locale Used for applet: %s", reply);
    return reply.empty() ? Text(u"en_US") : reply;
}

// Turns one key into its text, and returns Undefined rather than an empty string when there is
// none.
Text Localization::localizeString(const Text& key) {
    const Text reply = sendLocalizationRequest(messenger_.getHostCallbacks(), u"LocalizeData", dictionaryPath(), &key);
    // Matches only this exact reply and saves parsing it; any other spelling goes through the
    // parser below.
    if (reply == u"<undefined/>") return kUndefined;
    XMLParser xml;
    Text value;
    // The order matters: the query runs only on a parsed reply, and value is tested only after the
    // query succeeded. A reply that doesn't parse, one without the data node and one with an empty
    // node all give Undefined.
    if (!xml.initWithXMLString(reply) || !xml.stringValueForXQuery(u"//localizedData/data", value) || value.empty())
        return kUndefined;
    return value;
}

bool Localization::initLocalization() {
    panelLog(LogLevel::Detail, u"Inside initLocalization");
    // Makes 35 requests for 30 members, one after another. As the repeated rows overwrite, a
    // repeated lookup that fails replaces a text found earlier with Undefined.
    for (const KeyRow& row : kPanelKeys) texts_.*row.member = localizeString(row.key);
    // True means that the table was walked, not that every text was found; to detect a missing
    // one, compare the member with Undefined.
    return true;
}

// Fills the eight error dialog members in the same way, leaving the panel's texts untouched.
bool Localization::initErrDlgLocalization() {
    panelLog(LogLevel::Detail, u"Inside initErrDlgLocalization");
    for (const KeyRow& row : kErrorDialogKeys) texts_.*row.member = localizeString(row.key);
    return true;
}

// Fills the seven preferences members; calling it again asks for each key anew and overwrites the
// stored texts.
bool Localization::initPrefsLocalization() {
    panelLog(LogLevel::Detail, u"Inside initPrefsLocalization");
    for (const KeyRow& row : kPrefsKeys) texts_.*row.member = localizeString(row.key);
    return true;
}
