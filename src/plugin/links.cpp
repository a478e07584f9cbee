// Links of the panel: the font service's pages, built on the (redirected)
// base URL and opened only through the container's jump-URL request.
#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"

namespace {
constexpr const char16_t* kBrowsePath = u"d/dd01e5bd12?locale=";
constexpr const char16_t* kManagePath = u"d/c584715345?locale=";
constexpr const char16_t* kFooterPath = u"d/e835121358?locale=";
constexpr const char16_t* kDisabledLearnMorePath = u"d/cc33252ec5?locale=";

// The container's codes for "the proxy wants credentials".
constexpr int32_t kProxyAuthRequired = 190;
constexpr int32_t kProxyAuthRequiredAlt = 191;
}  // namespace

Text FontsAppMessageManager::redirectedBaseURL() const {
    const Text& base = settings_.fontServiceBaseURL;
    if (hostConfiguration && !base.empty()) return hostConfiguration->redirectURL(base);
    return base;
}

// The analytics event follows the opening whatever its outcome, so that a
// retried link is counted again.
void FontsAppMessageManager::openBrowseLink() {
    lastURLClicked = LastURLClicked::Browse;
    openWithLocale(redirectedBaseURL() + kBrowsePath);
    sendLinkEvent(u"VELX_FONTS_BROWSE_ON_GN");
}

void FontsAppMessageManager::openGetMoreFontsLink() {
    lastURLClicked = LastURLClicked::GetMore;
    openWithLocale(redirectedBaseURL() + kBrowsePath);
    sendLinkEvent(u"VELX_FONTS_GET_MORE");
}

void FontsAppMessageManager::openManageFontsLink() {
    lastURLClicked = LastURLClicked::Manage;
    openWithLocale(redirectedBaseURL() + kManagePath);
    sendLinkEvent(u"VELX_FONTS_MANAGE");
}

void FontsAppMessageManager::openFooterLink() {
    lastURLClicked = LastURLClicked::Footer;
    openWithLocale(redirectedBaseURL() + kFooterPath);
}

// Never recorded: a retry repeats whatever link failed before this one.
void FontsAppMessageManager::openDisabledScreenLearnMoreLink() {
    openWithLocale(redirectedBaseURL() + kDisabledLearnMorePath);
}

void FontsAppMessageManager::openFamilyPage(const Text& familyURL) {
    panelLog(10, u"Opening Font Family Url");
    // The retry passes lastFamilyURL itself, which a successful opening clears.
    const Text url = familyURL;
    lastFamilyURL = url;
    lastURLClicked = LastURLClicked::FamilyPage;
    // The agent's URL goes in as it came; the container is the only one that opens it.
    openWithLocale(redirectedBaseURL() + u"i?url=" + url + u"&locale=");
}

void FontsAppMessageManager::openWithLocale(const Text& address) { requestJumpURL(address + locale); }

Text FontsAppMessageManager::requestJumpURL(const Text& address) {
    panelLog(20, u"Jump URL being created");
    if (address.empty()) return u" ";
    if (!containerClient) return u"true";  // not initialized: nothing can be opened, the link stays recorded

    JumpUrlData data;
    data.clientId = u"GlyphOn2";
    data.redirectURI = address;
    data.scope = u"cirrus_suite,xpo.glyphon,openid";
    data.responseType = u"code";
    data.proxyUserName = proxyUser;
    data.proxyPassword = proxyPassword;
    data.errorHandlingEnabled = u"TRUE";
    const int32_t code = containerClient->openJumpURL(data);

    panelLog(30, u"openKTXJumpUrl returned with error code : %d", code);
    if (code == 0) {
        panelLog(10, u"URL Opened successfully");
        resetLastURLClickedState();
        return u"true";
    }
    if (code == kProxyAuthRequired || code == kProxyAuthRequiredAlt) {
        panelLog(30, u"Proxy Credentials Required");
        containerClient->showProxyDialog();
        return u"false";
    }
    return u"true";  // any other failure: kept for a later retry
}
