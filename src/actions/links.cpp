// SPDX-License-Identifier: MIT
// Links of the panel: the font service's pages, built on the (redirected)
// base URL and opened only through the container's jump-URL request.
#include "actions/links.h"

#include "base/log.h"
#include "xml/xml_parser.h"

namespace {
constexpr const char16_t* kBrowsePath = u"d/dd01e5bd12?locale=";
constexpr const char16_t* kManagePath = u"d/c584715345?locale=";
constexpr const char16_t* kFooterPath = u"d/e835121358?locale=";
constexpr const char16_t* kDisabledLearnMorePath = u"d/cc33252ec5?locale=";

// The container's codes for "the proxy wants credentials".
constexpr int32_t kProxyAuthRequired = 190;
constexpr int32_t kProxyAuthRequiredAlt = 191;
}  // namespace

Text Links::redirectedBaseURL() const {
    const Text& base = settings_.fontServiceBaseURL;
    if (HostConfiguration* configuration = context_.hostConfiguration(); configuration && !base.empty())
        return configuration->redirectURL(base);
    return base;
}

// The analytics event follows the opening whatever its outcome, so that a
// retried link is counted again.
void Links::openBrowseLink() {
    session_.lastURLClicked = LastURLClicked::Browse;
    openWithLocale(redirectedBaseURL() + kBrowsePath);
    analytics_.sendLinkEvent(u"VELX_FONTS_BROWSE_ON_GN");
}

void Links::openGetMoreFontsLink() {
    session_.lastURLClicked = LastURLClicked::GetMore;
    openWithLocale(redirectedBaseURL() + kBrowsePath);
    analytics_.sendLinkEvent(u"VELX_FONTS_GET_MORE");
}

void Links::openManageFontsLink() {
    session_.lastURLClicked = LastURLClicked::Manage;
    openWithLocale(redirectedBaseURL() + kManagePath);
    analytics_.sendLinkEvent(u"VELX_FONTS_MANAGE");
}

void Links::openFooterLink() {
    session_.lastURLClicked = LastURLClicked::Footer;
    openWithLocale(redirectedBaseURL() + kFooterPath);
}

// Never recorded: a retry repeats whatever link failed before this one.
void Links::openDisabledScreenLearnMoreLink() {
    openWithLocale(redirectedBaseURL() + kDisabledLearnMorePath);
}

void Links::openFamilyPage(const Text& familyURL) {
    panelLog(LogLevel::Detail, u"Opening Font Family Url");
    // The retry passes lastFamilyURL itself, which a successful opening clears.
    const Text url = familyURL;
    session_.lastFamilyURL = url;
    session_.lastURLClicked = LastURLClicked::FamilyPage;
    // The agent's URL goes in as it came; the container is the only one that opens it.
    openWithLocale(redirectedBaseURL() + u"i?url=" + url + u"&locale=");
}

void Links::openWithLocale(const Text& address) {
    requestJumpURL(address + locale_);
}

Text Links::requestJumpURL(const Text& address) {
    panelLog(LogLevel::Warning, u"Jump URL being created");
    if (address.empty()) return u" ";
    ContainerClient* const container = context_.container();
    if (!container) return u"true";  // not initialized: nothing can be opened, the link stays recorded

    JumpUrlData data;
    data.clientId = u"GlyphOn2";
    data.redirectURI = address;
    data.scope = u"cirrus_suite,xpo.glyphon,openid";
    data.responseType = u"code";
    data.proxyUserName = session_.proxyUser;
    data.proxyPassword = session_.proxyPassword;
    data.errorHandlingEnabled = u"TRUE";
    const int32_t code = container->openJumpURL(data);

    panelLog(LogLevel::Progress, u"openKTXJumpUrl returned with error code : %d", code);
    if (code == 0) {
        panelLog(LogLevel::Detail, u"URL Opened successfully");
        resetLastURLClickedState();
        return u"true";
    }
    if (code == kProxyAuthRequired || code == kProxyAuthRequiredAlt) {
        panelLog(LogLevel::Progress, u"Proxy Credentials Required");
        container->showProxyDialog();
        return u"false";
    }
    return u"true";  // any other failure: kept for a later retry
}

void Links::retryAfterNetworkIssue() {
    panelLog(LogLevel::Progress, u"Retrying after Network Issue");
    // Copies: a successful opening clears the recorded addresses while the
    // link operation still holds its argument.
    switch (session_.lastURLClicked) {
        case LastURLClicked::Browse: openBrowseLink(); break;
        case LastURLClicked::GetMore: openGetMoreFontsLink(); break;
        case LastURLClicked::Manage: openManageFontsLink(); break;
        case LastURLClicked::Footer: openFooterLink(); break;
        case LastURLClicked::FamilyPage: openFamilyPage(Text(session_.lastFamilyURL)); break;
        case LastURLClicked::ErrorDialogInfo: openWithLocale(Text(session_.lastErrorInfoURL)); break;
        case LastURLClicked::None: break;
    }
}

void Links::resetLastURLClickedState() {
    panelLog(LogLevel::Detail, u"Inside resetLastURLClickedState");
    session_.lastURLClicked = LastURLClicked::None;
    session_.lastFamilyURL.clear();
    session_.lastErrorInfoURL.clear();
}

MessageReply Links::NoInternetScrimClick(TextRef) {
    panelLog(LogLevel::Progress, u"Retry on No Network");
    retryAfterNetworkIssue();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply Links::proxyCredentialsUpdated(TextRef payload) {
    panelLog(LogLevel::Progress, u"Proxy Credentials Updated");
    XMLParser xml;
    if (xml.initWithXMLString(payload)) {
        // A missing element keeps what we had; the values themselves are never logged.
        (void)xml.stringValueForXQuery(u"//proxy-preferences/proxy-user", session_.proxyUser);
        (void)xml.stringValueForXQuery(u"//proxy-preferences/proxy-password", session_.proxyPassword);
    }
    retryAfterNetworkIssue();
    return MessageReply::fromStatic(kReplySuccess);
}
