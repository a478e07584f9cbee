// SPDX-License-Identifier: MIT
// The error dialog of a family with failed fonts: the container's alert that
// lists them, and its callback that opens the matching help page.
#include "actions/error_dialog.h"

#include <utility>

#include "base/log.h"
#include "xml/xml_parser.h"

namespace {
constexpr const char16_t* kCallback = u"ErrorDialogCallBack";
constexpr const char16_t* kConflictHelpPath = u"d/d8884052b0?locale=";
constexpr const char16_t* kDownloadFailedHelpPath = u"d/2a48517bd2?locale=";
}  // namespace

bool ErrorDialog::handleErrorDialog(const Text& familyName) {
    panelLog(LogLevel::Detail, u"Inside handleErrorDialog");

    AlertWithListData alert;
    alert.heading = texts_.erDlgHeading;
    alert.subHeading = texts_.erDlgSubHeading;
    alert.iconType = 1;

    {
        // The items are built from copies of the model's fonts.
        const FontFamilyMap& families = model_.families;
        if (const auto it = families.find(familyName); it != families.end()) {
            for (const FontView font : it->second.fonts) {
                AlertListItem item;
                if (font.status == FontStatus::Conflict) {
                    item.heading = texts_.erDlgConflictHeading + u" " + Text(font.fullName);
                    item.subHeading = replaceAll(texts_.erDlgConflictSubHeading, u"@#name@#", font.conflictingFontName);
                    item.context = u"<errorType>conflict</errorType>";
                } else if (font.status == FontStatus::DownloadFailed) {
                    item.heading = texts_.erDlgSyncFailHeading + u" " + Text(font.fullName);
                    item.subHeading = texts_.erDlgSyncFailSubHeading;
                    item.context = u"<errorType>downloadFailed</errorType>";
                } else {
                    continue;
                }
                item.linkText = texts_.erDlgMoreInfo;
                item.onActionMessage = kCallback;
                item.warning = false;
                alert.items.push_back(std::move(item));
            }
        }
    }

    alert.okText = texts_.erDlgDone;
    alert.onActionMessage = kCallback;
    alert.context = u"<errorType>getHelp</errorType>";
    if (ContainerClient* container = context_.container()) (void)container->showAlertWithList(alert);
    return true;
}

MessageReply ErrorDialog::ErrorDialogCallBack(TextRef payload) {
    panelLog(LogLevel::Warning, u"Inside ErrorDialogCallBack");

    Text errorType;
    {
        XMLParser xml;
        if (!xml.initWithXMLString(payload) || !xml.stringValueForXQuery(u"//errorType", errorType)) errorType.clear();
    }

    const char16_t* helpPath = errorType == u"conflict"         ? kConflictHelpPath
                               : errorType == u"downloadFailed" ? kDownloadFailedHelpPath
                                                                : nullptr;
    if (helpPath) {
        session_.lastErrorInfoURL = links_.redirectedBaseURL() + helpPath;
        session_.lastURLClicked = LastURLClicked::ErrorDialogInfo;
        links_.openWithLocale(session_.lastErrorInfoURL);
    } else {
        // The vendor's own support page: fixed, never redirected, not kept for a retry.
        (void)links_.requestJumpURL(u"http://" + settings_.supportHost + u"/go/customer_support");
    }
    return MessageReply::fromStatic(kReplySuccess);
}
