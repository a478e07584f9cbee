// SPDX-License-Identifier: MIT
// Links of the panel: the pages they open, what they record for a retry, the
// events they raise, and how the container's jump-URL answer is acted on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/panel_fixture.h"
#include "support/temp_dir.h"
#include "support/traffic.h"
#include "xml/xml_parser.h"

namespace {

using traffic::xmlValue;

class LinksTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        container.clear();
    }

    // The container answers every jump request with this text.
    void jumpAnswer(const Text& reply) { container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", reply); }

    [[nodiscard]] std::vector<Text> openedPages() const { return traffic::openedPages(container); }
    [[nodiscard]] std::vector<Text> eventCodes() const {
        std::vector<Text> codes;
        for (const MessageRecord& m : container.sentTo(u"Analytics_CoreExt", u"velx.analytics.qds.sendEvent"))
            codes.push_back(xmlValue(m.payload, u"//event/eventCode"));
        return codes;
    }

    // What a network retry opens now: the recorded link, if any.
    [[nodiscard]] std::vector<Text> retriedPages() {
        container.clear();
        deliver(u"NoInternetScrimClick");
        return openedPages();
    }

    static constexpr const char16_t* kBase = u"https://fonts.example.test/";
};

TEST_F(LinksTest, EachLinkOpensItsPageRecordsItAndRaisesItsEvent) {
    using Op = void (Links::*)();
    struct Case {
        const char* name;
        Op op;
        const char16_t* path;
        bool recorded;          // false: the link before it stays recorded
        const char16_t* event;  // nullptr: none
    };
    const Case cases[] = {
        {"browse", &Links::openBrowseLink, u"d/dd01e5bd12?locale=", true, u"VELX_FONTS_BROWSE_ON_GN"},
        {"get more", &Links::openGetMoreFontsLink, u"d/dd01e5bd12?locale=", true, u"VELX_FONTS_GET_MORE"},
        {"manage", &Links::openManageFontsLink, u"d/c584715345?locale=", true, u"VELX_FONTS_MANAGE"},
        {"footer", &Links::openFooterLink, u"d/e835121358?locale=", true, nullptr},
        {"disabled learn more", &Links::openDisabledScreenLearnMoreLink, u"d/cc33252ec5?locale=", false, nullptr},
    };
    jumpAnswer(u"7");  // a failure of another kind: whatever was recorded stays
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel().links.openFamilyPage(u"https://f.test/fam");
        container.clear();

        (panel().links.*c.op)();

        EXPECT_EQ(openedPages(), std::vector<Text>{Text(kBase) + c.path + u"en_US"});
        std::vector<Text> expectedNames = {u"OpenKTXJumpURL"};
        if (c.event) {
            expectedNames.push_back(u"velx.analytics.qds.sendEvent");
            EXPECT_EQ(eventCodes(), std::vector<Text>{c.event});
            const MessageRecord event = container.sent(u"velx.analytics.qds.sendEvent").at(0);
            EXPECT_EQ(xmlValue(event.payload, u"//event/eventSubCode"), u"NULL_SUB_CODE");
        }
        EXPECT_EQ(container.sentNames(), expectedNames);  // the event follows the opening
        const Text recorded = c.recorded ? Text(kBase) + c.path : Text(kBase) + u"i?url=https://f.test/fam&locale=";
        EXPECT_EQ(retriedPages(), std::vector<Text>{recorded + u"en_US"});
    }
}

TEST_F(LinksTest, TheJumpRequestCarriesTheSignInFieldsAndHidesThePassword) {
    signIn(
        u"<SignInData><proxy-preferences><proxy-user>alice</proxy-user><proxy-password>pw-7Gq2</proxy-password>"
        u"</proxy-preferences></SignInData>");
    panel().links.openManageFontsLink();

    const auto requests = container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].targetType, u"Applet");
    EXPECT_EQ(requests[0].async, 0);
    const Text& doc = requests[0].payload;
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/clientId"), u"GlyphOn2");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/redirectURI"), Text(kBase) + u"d/c584715345?locale=en_US");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/scope"), u"cirrus_suite,xpo.glyphon,openid");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/responseType"), u"code");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/proxyUserName"), u"alice");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/proxyPassword"), u"pw-7Gq2");
    EXPECT_EQ(xmlValue(doc, u"//JumpUrlData/errorHandlingEnabled"), u"TRUE");
    for (const LoggedLine& line : container.lines()) EXPECT_EQ(line.text.find(u"pw-7Gq2"), Text::npos) << u8(line.text);
}

TEST_F(LinksTest, TheContainersCodeDecidesBetweenDoneProxyDialogAndRetryLater) {
    struct Case {
        const char16_t* reply;
        const char16_t* result;
        bool proxyDialog;
        bool cleared;  // the recorded link is forgotten
        int32_t loggedCode;
    };
    const Case cases[] = {
        {u"0", u"true", false, true, 0},         {u"", u"true", false, true, 0},  // no answer reads as code 0
        {u"garbage", u"true", false, true, 0},                                    // no leading digits: code 0 as well
        {u"190", u"false", true, false, 190},    {u"191", u"false", true, false, 191},
        {u"190abc", u"false", true, false, 190}, {u"192", u"true", false, false, 192},
        {u"-190", u"true", false, false, -190},  {u"12x", u"true", false, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.reply));
        jumpAnswer(u"7");
        panel().links.openFamilyPage(u"fam");
        container.clear();
        jumpAnswer(c.reply);

        EXPECT_EQ(panel().links.requestJumpURL(u"https://page.example/"), c.result);

        EXPECT_EQ(container.count(u"ShowProxyDialog"), c.proxyDialog ? 1u : 0u);
        EXPECT_EQ(container.logged(u"Proxy Credentials Required"), c.proxyDialog);
        EXPECT_EQ(container.logged(u"URL Opened successfully"), c.cleared);
        EXPECT_TRUE(container.logged(u"openKTXJumpUrl returned with error code : " + intToText(c.loggedCode)));
        // Only the fields show that a forgotten address is gone too.
        if (c.cleared) {
            EXPECT_TRUE(panel().session.lastFamilyURL.empty());
        }
        EXPECT_EQ(retriedPages(),
                  c.cleared ? std::vector<Text>{} : std::vector<Text>{Text(kBase) + u"i?url=fam&locale=en_US"});
    }
}

TEST_F(LinksTest, AnEmptyAddressAsksTheContainerNothing) {
    EXPECT_EQ(panel().links.requestJumpURL(u""), u" ");
    EXPECT_TRUE(container.sent().empty());
    EXPECT_TRUE(container.logged(u"Jump URL being created"));
}

TEST_F(LinksTest, AFamilyPageTakesTheAgentsUrlUnchanged) {
    jumpAnswer(u"7");
    const Text familyURL = u"https://fonts.example.test/fonts/f?id=1&x=2";
    panel().links.openFamilyPage(familyURL);

    EXPECT_EQ(openedPages(), std::vector<Text>{Text(kBase) + u"i?url=" + familyURL + u"&locale=en_US"});
    EXPECT_TRUE(container.logged(u"Opening Font Family Url"));
    EXPECT_TRUE(eventCodes().empty());
    EXPECT_EQ(retriedPages(), std::vector<Text>{Text(kBase) + u"i?url=" + familyURL + u"&locale=en_US"});
}

TEST_F(LinksTest, ASuccessfulOpeningForgetsTheFailedLinkBeforeIt) {
    jumpAnswer(u"7");
    panel().links.openManageFontsLink();
    jumpAnswer(u"0");
    panel().links.openFooterLink();

    container.clear();
    EXPECT_EQ(deliverText(u"NoInternetScrimClick"), u"Success");
    EXPECT_TRUE(openedPages().empty());
}

TEST_F(LinksTest, AFailedDisabledScreenLinkLeavesTheEarlierLinkToRetry) {
    jumpAnswer(u"7");
    panel().links.openBrowseLink();
    panel().links.openDisabledScreenLearnMoreLink();

    container.clear();
    deliver(u"NoInternetScrimClick");
    EXPECT_EQ(openedPages(), std::vector<Text>{Text(kBase) + u"d/dd01e5bd12?locale=en_US"});
    EXPECT_EQ(eventCodes(), std::vector<Text>{u"VELX_FONTS_BROWSE_ON_GN"});
}

TEST_F(LinksTest, NewProxyCredentialsOpenTheLinkAgainWithThemAndCountItAgain) {
    jumpAnswer(u"190");
    panel().links.openManageFontsLink();
    EXPECT_EQ(container.count(u"ShowProxyDialog"), 1u);

    container.clear();
    jumpAnswer(u"0");
    deliver(u"proxyCredentialsUpdated",
            u"<proxy-preferences><proxy-user>bob</proxy-user><proxy-password>pw</proxy-password></proxy-preferences>");
    const auto requests = container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(xmlValue(requests[0].payload, u"//redirectURI"), Text(kBase) + u"d/c584715345?locale=en_US");
    EXPECT_EQ(xmlValue(requests[0].payload, u"//proxyUserName"), u"bob");
    EXPECT_EQ(eventCodes(), std::vector<Text>{u"VELX_FONTS_MANAGE"});
    EXPECT_TRUE(retriedPages().empty());
}

// A configuration file redirecting the base URL; only the base is rewritten.
class LinksRedirectTest : public PanelTest {
protected:
    LinksRedirectTest() {
        const Text file = dir_.write("config.xml",
                                     "<Q7Config><redirections><hostRedirections>"
                                     "<link><from>fonts.example.test</from><to>mirror.example</to></link>"
                                     "</hostRedirections></redirections></Q7Config>");
        container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<r><output>" + file + u"</output></r>");
    }

    TempDir dir_{"fontspanel-links"};
};

TEST_F(LinksRedirectTest, OnlyTheBaseUrlIsRedirected) {
    start();
    ASSERT_NE(panel().context.hostConfiguration(), nullptr);
    container.clear();

    panel().links.openFamilyPage(u"https://fonts.example.test/family/x");
    const auto requests = container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(xmlValue(requests[0].payload, u"//redirectURI"),
              u"https://mirror.example/i?url=https://fonts.example.test/family/x&locale=en_US");
}

}  // namespace
