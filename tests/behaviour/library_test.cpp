// SPDX-License-Identifier: MIT
// The built shared library, driven only through the public header, each check
// in a child process of its own so that the library's statics start fresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fontspanel/host_interface.h"
#include "support/fake_container.h"
#include "support/loaded_library.h"
#include "support/platform.h"

namespace {

// Checks the exports of the built library, its answer before initialization, one ordinary session,
// and whether random, partly damaged traffic still lets it shut down. The plain functions that end
// in std::exit(0) are the child-side bodies; the tests at the end start them through EXPECT_EXIT
// and judge them by exit code. Where a session runs, the order is load, init, messages,
// "ShuttingDown", fini, with a FakeContainer answering the library's own requests. The random run
// pairs names from kNames with texts from kPayloads that spoiled() may have altered.
const char16_t kStartup[] =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>lib-1</appletInstanceID><appletDIR>/opt/panel</appletDIR><isHighDPI>1</isHighDPI>"
    u"</CommandLineArguments>";

// Skips init on purpose: the reply must still be a valid pointer to an empty text, and release
// must stay null, so the caller has nothing to free.
void messageBeforeInitializeGetsEmptyReply() {
    Library lib;
    CHILD_CHECK(lib.ok());
    Message m(u"Init", u"<data/>");
    ReleaseFunction release = nullptr;
    const char16_t* reply = lib.process(&m.host, &release);
    CHILD_CHECK(reply && Text(reply).empty() && release == nullptr);
    // A death test passes only if its statement ends the process, so returning from here would
    // fail it. std::exit also skips the destructors of locals, so lib is not destroyed by this
    // scope.
    std::exit(0);
}

void fullSessionThroughTheHeader() {
    Library lib;
    CHILD_CHECK(lib.ok());
    FakeContainer container;
    // Canned answers go in before init, so that requests sent during startup already find them.
    container.reply(u"LocManager_CoreExt", u"GetLocaleForApplet", u"en_US");
    const HostCallbacks callbacks = container.callbacks();
    CHILD_CHECK(lib.init(kStartup, &callbacks) == 0);
    CHILD_CHECK(container.logged(Text(u"Initialize called: ") + kStartup));
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 1);
    CHILD_CHECK(container.count(u"RegisterProperties") == 1);
    // Every heap reply the container handed over was released once.
    CHILD_CHECK(container.outstandingReplies() == 0);

    // A name the panel does not know is no error for the caller: it gets an empty reply without a
    // release function, and the name appears only in a logged warning.
    Message unknown(u"Nobody.Knows.This", u"");
    ReleaseFunction release = nullptr;
    CHILD_CHECK(Text(lib.process(&unknown.host, &release)).empty() && release == nullptr);
    CHILD_CHECK(container.logged(u"WARN: Nobody.Knows.This message is not defined"));

    Message shutdown(u"ShuttingDown", u"");
    CHILD_CHECK(Text(lib.process(&shutdown.host, &release)) == u"Success" && release == nullptr);
    CHILD_CHECK(lib.fini(u"bye") == 0);
    CHILD_CHECK(container.logged(u"Finalize called: bye"));
    std::exit(0);
}

// Payloads the panel understands, to be sent whole, cut short or spoiled.
const std::vector<Text> kPayloads = {
    u"",
    u"<data><uiInstanceID>ui-1</uiInstanceID><reloadData>true</reloadData></data>",
    u"<data><isvisible>1</isvisible></data>",
    u"<data><isvisible>0</isvisible></data>",
    u"<push><font><id>f1</id><status>downloading</status><properties><familyName>Fam &amp; Co</familyName>"
    u"<variationName>Bold</variationName><sortOrder>2</sortOrder><familyURL>https://x/?a=1&amp;b</familyURL>"
    u"<i18n><locales><locale><ianaTag>en</ianaTag><fullName>L</fullName><familyName>LF</familyName></locale>"
    u"</locales></i18n></properties></font><font><id>f2</id><status>conflict</status><conflictingFontName>Old"
    u"</conflictingFontName><properties><familyName>fam &amp; co</familyName></properties></font></push>",
    u"<response><status>success</status><requestId>r</requestId><fontsInfo><font><id>f3</id><status>downloadFailed"
    u"</status><properties><familyName>Other</familyName></properties></font></fontsInfo></response>",
    u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>",
    u"<response><status>failure</status><requestId>0000-5716-9831-4321</requestId></response>",
    u"<propertyChange><propertyID>handleRetryButtonClick</propertyID><data><applet><CommandLineArguments>"
    u"<familyName>FAM &amp; CO</familyName></CommandLineArguments></applet></data></propertyChange>",
    u"<propertyChange><propertyID>handleLearnMoreLinkClick</propertyID><data><applet><CommandLineArguments>"
    u"<familyName>Fam &amp; Co</familyName></CommandLineArguments></applet></data></propertyChange>",
    u"<propertyChange><propertyID>handleBrowseGlyphOnButtonClick</propertyID></propertyChange>",
    u"<feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\" state=\"false\"/>"
    u"<feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"OFF\"/></feature-response>",
    u"<request><request-id>ext-1</request-id><sync>off</sync></request>",
    u"<SignInData><proxy-preferences><proxy-user>u</proxy-user><proxy-password>p</proxy-password>"
    u"</proxy-preferences></SignInData>",
    u"<UserAction>SyncOn</UserAction><Value>true</Value>",
    u"<errorType>conflict</errorType>",
    u"<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><d>&b;&b;</d>",
};

// Mixes known names with ones to be refused, such as the lower-case "init". "ShuttingDown" is not
// in the list; the random run delivers it once itself, after its last random message.
const std::vector<Text> kNames = {
    u"Init", u"CreatePrefsView", u"ShowView", u"ErrorDialogCallBack", u"RetryFontSyncResponse",
    u"GetPreferencesMetadata", u"veskerLaunched", u"veskerTerminated", u"SignInComplete", u"SigningOut", u"OnUIQuit",
    u"NoInternetScrimClick", u"proxyCredentialsUpdated", u"PeriodicRefresh", u"HandleMessagesFromUI",
    u"HandlePrefMessagesFromUI", u"UserContextData", u"ShowingPreferences", u"freezePanel", u"unFreezePanel",
    u"velx.fonts.FontsInfoResponse", u"velx.fonts.FontsInfoPush", u"velx.fonts.RetryFontSyncResponse",
    u"velx.fonts.UpdatePreferencesResponse", u"velx.app.UserContextData",
    u"velx.fonts.getGlyphOnFontsSyncStatusRequest", u"velx.fonts.setGlyphOnFontsSyncStatusRequest",
    u"velx.fonts.PreferencesResponse", u"", u"init", u"Unknown.Message"};

// Takes the payload by value, so the shared kPayloads entry stays intact. One of four outcomes is
// drawn: unchanged, cut short, overwritten in places, or doubled.
Text spoiled(Text payload, std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return payload;
        // The new length is 0 to size - 1, so a non-empty payload always loses at least one unit.
        // The empty case is split off because the remainder by zero is undefined.
        case 1: return payload.substr(0, payload.empty() ? 0 : rng() % payload.size());
        case 2: {
            // Markup characters break the structure, while the two surrogate halves, a control
            // character and an embedded null break the text itself.
            const char16_t odd[] = {u'<', u'>', u'&', u'"', char16_t(0xD800), char16_t(0xDFFF), u'\x01', u'\0', u'/'};
            // The three positions are drawn independently and may coincide, so at most three units
            // change and the length stays the same.
            for (int k = 0; k < 3 && !payload.empty(); ++k) payload[rng() % payload.size()] = odd[rng() % std::size(odd)];
            return payload;
        }
        default: return payload + payload;  // a second root after the first
    }
}

// Loads, drives and unloads the library three times with random traffic,
// on a fast worker; every reply must be a text and every heap reply is
// released by us exactly once.
void randomTrafficIsSurvived(uint32_t seed) {
    // Set before the library is loaded, so the values are in place whenever it reads them. They
    // stay within this child process.
    test_platform::setEnv("FONTSPANEL_WORKER_TICK_MS", "1");
    test_platform::setEnv("FONTSPANEL_RETRY_PAUSE_MS", "3");
    for (uint32_t round = 0; round < 3; ++round) {
        Library lib;
        CHILD_CHECK(lib.ok());
        FakeContainer container;
        container.reply(u"Q7Container_BL", u"IsPanelHidden", u"false");
        container.reply(u"Q7Container_BL", u"OpenKTXJumpURL", u"190");
        container.reply(u"Q7Prefs_CoreExt", u"GetValue", u"ON");
        container.reply(u"LocManager_CoreExt", u"LocalizeData", u"<localizedData><data>t @#num@#</data></localizedData>");
        container.reply(u"", u"GetAppletRelation", u"<r><relative_name>Sib</relative_name></r>");
        const HostCallbacks callbacks = container.callbacks();
        CHILD_CHECK(lib.init(kStartup, &callbacks) == 0);
        // Gives each round its own stream: seed 1 yields 31, 32 and 33, seed 2 yields 62, 63 and
        // 64.
        std::mt19937 rng(seed * 31 + round);
        int handled = 0;
        for (int i = 0; i < 300; ++i) {
            // Name and payload are drawn separately, so a handler can also receive a well-formed
            // payload meant for another message.
            const Text& name = kNames[rng() % kNames.size()];
            Message m(name, spoiled(kPayloads[rng() % kPayloads.size()], rng), rng() % 5 == 0 ? u"inst-x" : u"");
            m.host.version = static_cast<int32_t>(rng() % 4);
            ReleaseFunction release = nullptr;
            const char16_t* reply = lib.process(&m.host, &release);
            CHILD_CHECK(reply != nullptr);
            // The text is compared before the release below, because a heap reply must not be read
            // once it has been released.
            if (Text(reply) == u"Success") ++handled;
            if (release) CHILD_CHECK(release(reply));
        }
        // The traffic reached the handlers, not only the refusals.
        CHILD_CHECK(handled > 50);
        // Shutdown must still succeed after the damaged traffic. It also has to come before the
        // round ends, since container is declared after lib and is therefore destroyed first.
        Message shutdown(u"ShuttingDown", u"");
        ReleaseFunction release = nullptr;
        CHILD_CHECK(Text(lib.process(&shutdown.host, &release)) == u"Success");
        CHILD_CHECK(lib.fini(u"") == 0);
        CHILD_CHECK(container.outstandingReplies() == 0);
    }
    std::exit(0);
}

TEST(LibraryExports, ExactlyTheThreeEntryPointsAreExportedUnderTheAbiVersion) {
#if defined(_WIN32)
    GTEST_SKIP() << "binutils' nm does not run under Windows; scripts/test_windows.sh reads the DLL's export table "
                    "with objdump -p instead";
#endif
    // -D lists the dynamic symbols, and --defined-only leaves out those the library merely
    // imports.
    const std::string command = std::string("nm -D --defined-only ") + FONTSPANEL_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Name to symbol version ("initialize@@FONTSPANEL_1.0": the default version).
    std::map<std::string, std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.rfind(' ');
        // On 64-bit targets nm prints 16 address digits, a space, the type letter, a space and the
        // name, which puts the letter at index 17. The size test keeps substr from throwing on
        // shorter lines.
        const std::string type = s.size() > 17 ? s.substr(17, 1) : "";
        // Only code and data symbols; absolute version nodes do not count.
        if (space == std::string::npos || type == "A") continue;
        const std::string symbol = s.substr(space + 1);
        const auto at = symbol.find("@@");
        // "initialize@@FONTSPANEL_1.0" has its "@@" at 10 and gives "initialize" with version
        // "FONTSPANEL_1.0". A symbol without "@@" is kept whole with an empty version, so it
        // cannot match an expected entry.
        symbols[symbol.substr(0, at)] = at == std::string::npos ? "" : symbol.substr(at + 2);
    }
    // popen only starts a shell and succeeds even if nm is missing; the exit status is what shows
    // that the listing was really produced.
    ASSERT_EQ(pclose(pipe), 0);
    const std::map<std::string, std::string> expected{
        {"finalize", "FONTSPANEL_1.0"}, {"initialize", "FONTSPANEL_1.0"}, {"processMessage", "FONTSPANEL_1.0"}};
    // Comparing whole maps fails on an extra export as well as on a missing one or a wrong
    // version.
    EXPECT_EQ(symbols, expected);
}

TEST(LibraryExports, MessageBeforeInitializeGetsEmptyReply) {
    EXPECT_EXIT(messageBeforeInitializeGetsEmptyReply(), ::testing::ExitedWithCode(0), "");
}

TEST(LibraryExports, SessionThroughThePublicHeader) {
    EXPECT_EXIT(fullSessionThroughTheHeader(), ::testing::ExitedWithCode(0), "");
}

TEST(LibraryReliability, RandomTrafficThroughRepeatedLoadsIsSurvived) {
    // FONTSPANEL_FUZZ_SEED replays a reported run; CI uses fixed seeds.
    std::vector<uint32_t> seeds = {1, 2, 3};
    // The variable replaces all the fixed seeds with one. Text that does not start with a number
    // is read by strtoul as 0, so the run then uses seed 0.
    if (const char* fixed = std::getenv("FONTSPANEL_FUZZ_SEED")) seeds = {static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))};
    for (const uint32_t seed : seeds) {
        // Puts the seed into any failure message, ready to be passed back through the variable
        // above.
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed gets a child of its own, and EXPECT_EXIT is not fatal, so a crash under one
        // seed does not keep the next from running.
        EXPECT_EXIT(randomTrafficIsSurvived(seed), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
