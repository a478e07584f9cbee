// SPDX-License-Identifier: MIT
// The panel's localized texts, one per localization key.
#pragma once

#include "base/text.h"

// "Undefined" when a lookup failed.
struct LocalizedTexts {
    // Panel (loaded on "Init").
    Text installed, retry, syncFailed, others, learnMore, fontsConflict;
    Text noInternetHeader, internetRetry, continueOffline, resumeSync;
    Text mainNotify1, mainNotify2, mainNotify3;
    Text startSyncingDescription, startSyncing;
    Text learnMoreBarDescription, learnMoreBarLink, textOnHeroImage;
    Text browseGlyphOn, welcomeScreenDescription;
    Text syncOffDlgFontSyncOff, syncOffDlgFontSyncOffDesc, syncOffDlgResumeSync;
    Text syncGlyphOn, manageFonts;
    Text fontSyncingOneFont, fontSyncing, tabTitle;
    Text maskDisabledByAdministrator, maskDisabledFontsUnaccessible;
    // Error dialog (loaded on "Init").
    Text erDlgHeading, erDlgSubHeading, erDlgSyncFailHeading, erDlgSyncFailSubHeading, erDlgMoreInfo;
    Text erDlgConflictHeading, erDlgConflictSubHeading, erDlgDone;
    // Preferences tab (loaded on "CreatePrefsView").
    Text prefsNotify, prefsOSNotifications, prefsSyncState, prefsOn, prefsOff, prefsSyncText, prefsSettings;
};
