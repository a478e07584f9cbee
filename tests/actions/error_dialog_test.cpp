// SPDX-License-Identifier: MIT
// The error dialog: the alert listing a family's failed fonts, and the
// callback that opens the help page of the chosen error.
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

// The full name is derived from the id, so id "b" becomes "b Regular", the text that the dialog
// headings are checked against. The conflicting name defaults to empty; the rows with status
// Conflict pass one.
FontEntry font(const Text& id, FontStatus status, const Text& conflictingName = {}) {
    FontEntry entry;
    entry.id = id;
    entry.fullName = id + u" Regular";
    entry.status = status;
    entry.conflictingFontName = conflictingName;
    return entry;
}

class ErrorDialogTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        // Start-up traffic is dropped here so that alertDocument(), which expects exactly one
        // alert, counts only what the test itself causes.
        container.clear();
        // Short, distinct texts let an assertion tell which one ended up in which element. The
        // conflict sub-heading carries the name marker twice, so replacing only the first
        // occurrence would show.
        LocalizedTexts& t = panel().texts;
        t.erDlgHeading = u"Problem";
        t.erDlgSubHeading = u"Click below";
        t.erDlgConflictHeading = u"Could not install";
        t.erDlgConflictSubHeading = u"@#name@# conflicts; remove @#name@#.";
        t.erDlgSyncFailHeading = u"Could not add";
        t.erDlgSyncFailSubHeading = u"Sync failed.";
        t.erDlgMoreInfo = u"More Info";
        t.erDlgDone = u"Done";
    }

    // Fonts are appended in the order of the list, and the test of model order relies on that. The
    // family is moved into the model once it is complete.
    void addFamily(const Text& name, std::initializer_list<FontEntry> fonts) {
        FontFamily family;
        family.name = name;
        for (const FontEntry& f : fonts) family.fonts.append(f);
        storeFamily(model(), std::move(family));
    }

    // EXPECT is used because a fatal ASSERT cannot return from a function with a result. With no
    // alert the function records the failure and returns an empty text instead of indexing into an
    // empty list, so the caller's checks still run.
    [[nodiscard]] Text alertDocument() const {
        const auto alerts = container.sentTo(u"Q7Container_BL", u"ShowAlertWithList");
        EXPECT_EQ(alerts.size(), 1u);
        return alerts.empty() ? Text() : alerts[0].payload;
    }

    // Counts the entries themselves, which tells an alert with an empty list from one with
    // messages.
    [[nodiscard]] int32_t itemCount(const Text& document) const {
        return traffic::xmlCount(document, u"//AlertWithList/messages/message");
    }

    [[nodiscard]] std::vector<Text> openedPages() const { return traffic::openedPages(container); }
};

TEST_F(ErrorDialogTest, ListsTheFailedFontsOfTheFamilyInModelOrder) {
    // Of the five statuses only Conflict and DownloadFailed count as failures, so b and d are
    // listed and a, c and e are left out. The failures are placed apart, so skipping the fonts
    // between them is covered too.
    addFamily(u"Acme Sans", {font(u"a", FontStatus::Activated), font(u"b", FontStatus::Conflict, u"Old B"),
                             font(u"c", FontStatus::Downloading), font(u"d", FontStatus::DownloadFailed),
                             font(u"e", FontStatus::Deactivated)});

    EXPECT_TRUE(panel().errorDialog.handleErrorDialog(u"ACME sans"));  // family names match case-insensitively

    const Text doc = alertDocument();
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/type"), u"modal");
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/heading"), u"Problem");
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/subHeading"), u"Click below");
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/iconType"), u"FontsError");
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/okText"), u"Done");
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/onActionMessage"), u"ErrorDialogCallBack");
    // The context is markup carried as text inside the alert. The same strings are the payloads
    // that the callback tests deliver, so a change of one side has to be made on the other as
    // well.
    EXPECT_EQ(xmlValue(doc, u"/AlertWithList/context"), u"<errorType>getHelp</errorType>");
    // Fatal, because the checks below address both entries by index.
    ASSERT_EQ(itemCount(doc), 2);

    // Indexes in these paths start at 0, not at 1 as in standard XPath: message[0] is b and
    // message[1] is d.
    const Text conflict = u"//messages/message[0]/";
    EXPECT_EQ(xmlValue(doc, conflict + u"heading"), u"Could not install b Regular");
    // Both markers of "@#name@# conflicts; remove @#name@#." are replaced by the conflicting
    // font's name, while the heading above uses the full name of the failed font.
    EXPECT_EQ(xmlValue(doc, conflict + u"subHeading"), u"Old B conflicts; remove Old B.");
    EXPECT_EQ(xmlValue(doc, conflict + u"linkText"), u"More Info");
    EXPECT_EQ(xmlValue(doc, conflict + u"iconType"), u"none");
    EXPECT_EQ(xmlValue(doc, conflict + u"context"), u"<errorType>conflict</errorType>");
    EXPECT_EQ(xmlValue(doc, conflict + u"onActionMessage"), u"ErrorDialogCallBack");

    const Text failed = u"//messages/message[1]/";
    // A failed download takes the sync-fail texts. The heading is joined with one space: "Could
    // not add" and "d Regular" give "Could not add d Regular".
    EXPECT_EQ(xmlValue(doc, failed + u"heading"), u"Could not add d Regular");
    EXPECT_EQ(xmlValue(doc, failed + u"subHeading"), u"Sync failed.");
    EXPECT_EQ(xmlValue(doc, failed + u"linkText"), u"More Info");
    EXPECT_EQ(xmlValue(doc, failed + u"iconType"), u"none");
    EXPECT_EQ(xmlValue(doc, failed + u"context"), u"<errorType>downloadFailed</errorType>");
    EXPECT_TRUE(container.logged(u"Inside handleErrorDialog"));
}

TEST_F(ErrorDialogTest, FillsTheConflictingNameIntoEveryMarker) {
    struct Case {
        Text subHeading;
        Text conflictingName;
        Text expected;
    };
    // The rows cover a repeated marker, a text without one (the name is then not shown at all),
    // and two adjacent markers, where "x" gives "xx" with nothing between.
    const Case cases[] = {
        {u"@#name@# conflicts; remove @#name@#.", u"Old", u"Old conflicts; remove Old."},
        {u"A font conflicts.", u"Old", u"A font conflicts."},
        {u"@#name@#@#name@#", u"x", u"xx"},
        // a name that itself holds the marker is inserted once, not expanded again
        {u"[@#name@#]", u"@#name@#", u"[@#name@#]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.subHeading));
        // Each row needs an empty container and an empty model: a leftover alert would break the
        // count of one in alertDocument(), and a leftover family "F" could be found in place of
        // the new one.
        container.clear();
        clearFontFamilies(model());
        // Changed after start-up on purpose of the row: the dialog uses the text as it stands when
        // it is built.
        panel().texts.erDlgConflictSubHeading = c.subHeading;
        addFamily(u"F", {font(u"a", FontStatus::Conflict, c.conflictingName)});
        panel().errorDialog.handleErrorDialog(u"F");
        EXPECT_EQ(xmlValue(alertDocument(), u"//messages/message[0]/subHeading"), c.expected);
    }
}

TEST_F(ErrorDialogTest, AnUnknownFamilyOrOneWithoutFailuresShowsAnEmptyList) {
    addFamily(u"Fine", {font(u"a", FontStatus::Activated), font(u"b", FontStatus::Downloading)});
    // "Nobody" is not in the model, while "Fine" is there but has no failed font. Both still
    // return true and show the alert with its heading and button.
    for (const Text name : {u"Nobody", u"Fine"}) {
        SCOPED_TRACE(u8(name));
        container.clear();
        EXPECT_TRUE(panel().errorDialog.handleErrorDialog(name));
        const Text doc = alertDocument();
        EXPECT_EQ(xmlValue(doc, u"/AlertWithList/heading"), u"Problem");
        EXPECT_EQ(xmlValue(doc, u"/AlertWithList/okText"), u"Done");
        EXPECT_EQ(xmlValue(doc, u"/AlertWithList/messages"), u"");
        EXPECT_EQ(itemCount(doc), 0);
    }
}

TEST_F(ErrorDialogTest, TheCallbackOpensTheHelpPageOfTheChosenError) {
    const Text base = u"https://fonts.example.test/";
    const Text support = u"http://support.example.test/go/customer_support";
    // When recorded is false, the session must keep the values set at the top of the loop.
    // recordedURL ends in "?locale=" without a value, whereas page is the complete address with
    // en_US appended.
    struct Case {
        const char* name;
        Text payload;
        Text page;
        bool recorded;
        Text recordedURL;
    };
    // errorType is found at any depth but compared with exact case, so "Conflict" is not
    // "conflict". Whatever is not one of the two known errors, broken or empty payloads included,
    // falls back to the support page and records nothing.
    const Case cases[] = {
        {"conflict", u"<errorType>conflict</errorType>", base + u"d/d8884052b0?locale=en_US", true,
         base + u"d/d8884052b0?locale="},
        {"download failed", u"<errorType>downloadFailed</errorType>", base + u"d/2a48517bd2?locale=en_US", true,
         base + u"d/2a48517bd2?locale="},
        {"nested", u"<ctx><errorType>conflict</errorType></ctx>", base + u"d/d8884052b0?locale=en_US", true,
         base + u"d/d8884052b0?locale="},
        {"get help", u"<errorType>getHelp</errorType>", support, false, {}},
        {"other case", u"<errorType>Conflict</errorType>", support, false, {}},
        {"no errorType", u"<context/>", support, false, {}},
        {"not XML", u"conflict", support, false, {}},
        {"empty", u"", support, false, {}},
    };
    container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", u"7");  // leave whatever gets recorded in place
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        // Each row starts from one recorded link, so that a change shows.
        panel().session.lastURLClicked = LastURLClicked::Manage;
        // Emptied so that the rows which record nothing can compare against an empty recordedURL.
        panel().session.lastErrorInfoURL.clear();

        // The callback reports success for unreadable payloads too, since opening the support page
        // counts as handling them.
        EXPECT_EQ(deliverText(u"ErrorDialogCallBack", c.payload), u"Success");

        EXPECT_EQ(openedPages(), std::vector<Text>{c.page});
        EXPECT_EQ(panel().session.lastURLClicked,
                  c.recorded ? LastURLClicked::ErrorDialogInfo : LastURLClicked::Manage);
        EXPECT_EQ(panel().session.lastErrorInfoURL, c.recordedURL);
        EXPECT_TRUE(container.sent(u"velx.analytics.qds.sendEvent").empty());
        EXPECT_TRUE(container.logged(u"Inside ErrorDialogCallBack"));
    }
}

TEST_F(ErrorDialogTest, ARetryOpensTheSameHelpPageWithTheLocaleOnce) {
    container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", u"7");
    // The first page comes from the callback and the other two from the retries. The recorded link
    // stops at "?locale=", so a retry can append the locale again; recording the finished link
    // would yield "?locale=en_USen_US".
    deliver(u"ErrorDialogCallBack", u"<errorType>downloadFailed</errorType>");
    deliver(u"NoInternetScrimClick");
    deliver(u"NoInternetScrimClick");
    const Text page = u"https://fonts.example.test/d/2a48517bd2?locale=en_US";
    EXPECT_EQ(openedPages(), (std::vector<Text>{page, page, page}));
}

// Help pages follow the configuration's redirection; the support page never does.
class ErrorDialogRedirectTest : public PanelTest {
protected:
    // The configuration has to be in place before start(), so it is prepared in the constructor
    // and the test calls start() itself. Members are initialised before the constructor body runs,
    // so dir_ is usable here although it is declared further down.
    ErrorDialogRedirectTest() {
        // The support host has rules both with and without the scheme. An unchanged support page
        // therefore shows that redirection was not applied, rather than that no rule matched.
        const Text file = dir_.write("config.xml",
                                     "<Q7Config><redirections><hostRedirections>"
                                     "<link><from>fonts.example.test</from><to>mirror.example</to></link>"
                                     "<link><from>support.example.test</from><to>elsewhere.example</to></link>"
                                     "<link><from>http://support.example.test</from><to>http://x.example</to></link>"
                                     "</hostRedirections></redirections></Q7Config>");
        container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<r><output>" + file + u"</output></r>");
    }

    TempDir dir_{"fontspanel-errdlg"};
};

TEST_F(ErrorDialogRedirectTest, HelpPagesAreRedirectedTheSupportPageIsNot) {
    start();
    // Without a loaded configuration nothing would be redirected, and the comparison below would
    // fail for a misleading reason.
    ASSERT_NE(panel().context.hostConfiguration(), nullptr);
    container.clear();

    deliver(u"ErrorDialogCallBack", u"<errorType>conflict</errorType>");
    deliver(u"ErrorDialogCallBack", u"<errorType>getHelp</errorType>");

    // Only the host is exchanged: the path and the locale query of the help page survive the
    // redirection.
    EXPECT_EQ(traffic::openedPages(container), (std::vector<Text>{u"https://mirror.example/d/d8884052b0?locale=en_US",
                                                                  u"http://support.example.test/go/customer_support"}));
}

}  // namespace
