// SPDX-License-Identifier: MIT
// End-to-end sessions: the built fontspanel-host runs scenarios against the
// built panel library, and the tests read what the user interface and the
// other parties received from its transcript and state files.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_run.h"

namespace e2e {
namespace {

pugi::xml_document parse(const char* text) {
    pugi::xml_document doc;
    doc.load_string(text);
    return doc;
}

// `expected` appears in `seen` in this order, other entries allowed in between.
::testing::AssertionResult inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
    auto at = seen.begin();
    for (const std::string& want : expected) {
        at = std::find(at, seen.end(), want);
        if (at == seen.end()) {
            std::string all;
            for (const auto& s : seen) all += s + " ";
            return ::testing::AssertionFailure() << "missing " << want << " (in order) in: " << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The last row the user interface received for a family.
pugi::xml_document lastRow(const HostRun& run, const std::string& family) {
    pugi::xml_document row;
    for (const pugi::xml_node& m : run.messages("UPDATE_SYNCED_SCREEN")) {
        pugi::xml_document payload = parse(m.child_value("payload"));
        for (const pugi::xml_node& f : payload.child("data").children("fontFamily"))
            if (family == f.child_value("fontFamilyName")) {
                row.reset();
                row.append_copy(f);
            }
    }
    return row;
}

// The stored values of the preference file, as appID/key -> value.
std::map<std::string, std::string> storedPrefs(const HostFolder& folder) {
    std::map<std::string, std::string> values;
    pugi::xml_document doc;
    if (!doc.load_file((folder.stateDir() / "prefs.xml").c_str())) return values;
    for (const pugi::xml_node& p : doc.child("prefs").children("pref"))
        values[std::string(p.attribute("appID").value()) + "/" + p.attribute("key").value()] = p.text().get();
    return values;
}

TEST(ScriptedSession, RunsEveryStageThroughTheBuiltLibrary) {
    HostFolder folder;
    const HostRun run = folder.run({});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(run.hasTranscript);

    const auto names = run.sentNames();
    const auto init = std::find(names.begin(), names.end(), "INIT");
    ASSERT_NE(init, names.end());
    EXPECT_LT(init - names.begin(), std::find(names.begin(), names.end(), "SWITCH_SCREEN") - names.begin())
        << "INIT must precede the first SWITCH_SCREEN";
    EXPECT_TRUE(inOrder(run.screens(), {"WelcomeScreen", "WaitingScreen", "SyncedScreen", "SyncOffScreen",
                                        "WaitingScreen", "SyncedScreen"}));

    // Six fonts: four in the short list, all in the long one, two counted as others.
    const pugi::xml_document marlow = lastRow(run, "Marlow Serif");
    const pugi::xml_node row = marlow.child("fontFamily");
    ASSERT_TRUE(row) << "no row for Marlow Serif reached the user interface";
    EXPECT_STREQ(row.child_value("state"), "activated");
    EXPECT_EQ(count(row.child_value("fontChildrenShortList"), "<span"), 4u);
    EXPECT_EQ(count(row.child_value("fontChildrenLongList"), "fontFamilyItemSynced\">"), 7u);
    EXPECT_NE(std::string(row.child_value("fontChildrenOthers")).find("+2 Others"), std::string::npos);
    // The ampersand travels HTML-escaped inside the XML text.
    EXPECT_TRUE(lastRow(run, "Quill &amp; Ink Script").child("fontFamily"));

    // The fontSync preference followed the agent: on, off from the tab, on again; the file holds the last.
    std::vector<std::string> stored;
    for (const pugi::xml_node& m : run.messages("SetValue")) {
        const pugi::xml_document request = parse(m.child_value("payload"));
        if (std::string_view(request.child("q7prefs").child_value("key")) == "fontSync")
            stored.emplace_back(request.child("q7prefs").child_value("value"));
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"ON", "OFF", "ON"}));
    EXPECT_EQ(storedPrefs(folder)["com.tarnis.vel.fonts/fontSync"], "ON");

    const auto responses = run.messages("tnsproduct.fonts.getGlyphOnFontsSyncStatusResponse");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_STREQ(responses[0].attribute("targetID").value(), "sync-status-widget");
    const pugi::xml_document response = parse(responses[0].child_value("payload"));
    EXPECT_STREQ(response.child("response").child_value("status"), "success");
    EXPECT_STREQ(response.child("response").child_value("sync"), "on");

    // Links go through the container's redirection of the font service.
    for (const pugi::xml_node& opened : run.transcript.document_element().child("final").children("opened"))
        EXPECT_EQ(std::string(opened.text().get()).rfind("https://fonts-staging.glyphon.example/", 0), 0u)
            << opened.text().get();
    EXPECT_GE(run.messages("ShowProxyDialog").size(), 1u);
    EXPECT_EQ(run.messages("proxyCredentialsUpdated", "to-library").size(), 1u);

    const std::string analytics = readFile(folder.stateDir() / "analytics.log");
    EXPECT_NE(analytics.find("VELX_FONTS_RETRY eventSubCode=NULL_SUB_CODE Product_ID=ms-black"), std::string::npos);
    EXPECT_NE(analytics.find("VELX_FONTS_MANAGE"), std::string::npos);

    const pugi::xml_node replies = run.transcript.document_element().child("final").child("replies");
    EXPECT_GT(replies.attribute("handedToLibrary").as_int(), 0);
    EXPECT_EQ(replies.attribute("neverReleased").as_int(), 0) << "every reply is released exactly once";
    EXPECT_EQ(replies.attribute("unknownReleases").as_int(), 0);

    // The proxy password never shows: not in the trace, the transcript or the library's log.
    for (const std::string& text :
         {run.out, run.err, readFile(folder.path() / "transcript.xml"), readFile(folder.stateDir() / "fontspanel.log")})
        EXPECT_EQ(text.find("s3cret-proxy-pass"), std::string::npos);
}

TEST(ScriptedSession, SyncTurnedOffInThePreferencesStaysOffAfterARestart) {
    HostFolder folder;
    const HostRun first =
        folder.run({folder
                        .scenario("off.scn", std::string(kSignedInPrefix) + "pref-ui SyncOn false\n"
                                                                            "expect screen SyncOffScreen\n")
                        .string()});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(storedPrefs(folder)["com.tarnis.vel.fonts/fontSync"], "OFF");

    const HostRun second = folder.run({folder
                                           .scenario("again.scn",
                                                     "ui-init\nvesker-launched\nsign-in\n"
                                                     "user-context panel-enabled=true\n"
                                                     "expect screen SyncOffScreen\n")
                                           .string()});
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.screens().back(), "SyncOffScreen");
    EXPECT_TRUE(second.messages("vesk.fonts.FontsInfoRequest").empty()) << "sync is off: no fonts are asked for";
    for (const pugi::xml_node& m : second.messages("vesk.fonts.UpdatePreferencesRequest")) {
        const pugi::xml_document request = parse(m.child_value("payload"));
        EXPECT_STREQ(request.child("request").child("preferences").child_value("syncStatus"), "OFF");
    }
}

TEST(ScriptedSession, TextsComeFromTheLocaleDictionaryAndFallBackToTheKeyDefault) {
    HostFolder folder;
    const auto resources = folder.copyResources();
    // Take one visible text out of the German dictionary.
    const auto dictionary = resources / "FontsPanel" / "resource" / "Dictionary" / "de_DE.dict";
    std::string text = readFile(dictionary);
    const std::size_t line = text.find("$$$/VELX/FontsPanel/TabTitle=");
    ASSERT_NE(line, std::string::npos);
    text.erase(line, text.find('\n', line) - line + 1);
    writeFile(dictionary, text);

    const HostRun run =
        folder.run({"--resources", resources.string(), folder.scenario("de.scn", "locale de_DE\nui-init\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto locale = run.messages("GetLocaleForApplet");
    ASSERT_EQ(locale.size(), 1u);
    EXPECT_STREQ(locale[0].child_value("reply"), "de_DE");
    const auto inits = run.messages("INIT");
    ASSERT_EQ(inits.size(), 1u);
    const pugi::xml_document init = parse(inits[0].child_value("payload"));
    const pugi::xml_node data = init.child("data");
    EXPECT_STREQ(data.child_value("tabDisplayName"), "Fonts");
    EXPECT_STREQ(data.child("screens").child("welcome").child_value("syncButtonText"),
                 "Schriften von GlyphOn durchsuchen");
    EXPECT_STREQ(data.child("screens").child("synced").child_value("installedStateText"), "synchronisiert");
}

TEST(ScriptedSession, TheUsersEntitlementDecidesTheFirstScreen) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* lastScreen;
        const char* analytics;
        const char* syncRequested;  // the last syncStatus asked of the agent
    } cases[] = {
        {"default sync off, then the user starts syncing",
         "ui-init\nvesker-launched\nsign-in\nuser-context panel-enabled=true default-sync=OFF\n"
         "expect screen StartSyncScreen\nclick handleBrowseGlyphOnButtonClick\nwait-ui screen=SyncedScreen\n",
         "SyncedScreen", "VELX_SYNC_ACTION_AND_STATE eventSubCode=NULL_SUB_CODE VELX_Sync_Action=TurnON", "ON"},
        {"panel masked for the user", "ui-init\nvesker-launched\nsign-in\nuser-context panel-enabled=false\n",
         "DisabledScreen", "VELX_PANEL_MASKED PanelName=FONTS_PANEL", "ON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder;
        const HostRun run = folder.run({folder.scenario("s.scn", c.scenario).string()});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        ASSERT_FALSE(run.screens().empty());
        EXPECT_EQ(run.screens().back(), c.lastScreen);
        EXPECT_NE(readFile(folder.stateDir() / "analytics.log").find(c.analytics), std::string::npos);
        EXPECT_TRUE(run.messages("OpenKTXJumpURL").empty()) << "starting to sync opens no page";
        const auto requests = run.messages("vesk.fonts.UpdatePreferencesRequest");
        ASSERT_FALSE(requests.empty());
        const pugi::xml_document last = parse(requests.back().child_value("payload"));
        EXPECT_STREQ(last.child("request").child("preferences").child_value("syncStatus"), c.syncRequested);
    }
}

TEST(ScriptedSession, OutsideProcessesSetTheSyncStateAndHearBackOnceTheAgentAnswers) {
    HostFolder folder;
    const HostRun run =
        folder.run({folder
                        .scenario("ext.scn", std::string(kSignedInPrefix) + "external-set widget set-1 off\n"
                                                                            "expect screen SyncOffScreen\n"
                                                                            "agent prefs-answer none\n"
                                                                            "external-set widget set-2 on\n"
                                                                            "external-set widget set-3 off\n")
                        .string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    // The agent is asked with the requester's own identifiers.
    std::vector<std::string> ids;
    for (const pugi::xml_node& m : run.messages("vesk.fonts.UpdatePreferencesRequest"))
        ids.emplace_back(parse(m.child_value("payload")).child("request").child_value("requestId"));
    EXPECT_TRUE(inOrder(ids, {"set-1", "set-2"}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "set-3"), 0);

    // set-1 is answered after the agent confirmed; set-2 waits for an agent that never answers;
    // set-3 arrives meanwhile and is refused at once.
    const auto responses = run.messages("tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse");
    ASSERT_EQ(responses.size(), 2u);
    const pugi::xml_document first = parse(responses[0].child_value("payload"));
    EXPECT_STREQ(first.child("response").child_value("request-id"), "set-1");
    EXPECT_STREQ(first.child("response").child_value("status"), "success");
    const pugi::xml_document refused = parse(responses[1].child_value("payload"));
    EXPECT_STREQ(refused.child("response").child_value("request-id"), "set-3");
    EXPECT_STREQ(refused.child("response").child_value("status"), "failure");
    EXPECT_STREQ(refused.child("response").child("error").attribute("id").value(), "Waiting");
    for (const pugi::xml_node& r : responses) EXPECT_STREQ(r.attribute("targetID").value(), "widget");

    EXPECT_EQ(storedPrefs(folder)["com.tarnis.vel.fonts/fontSync"], "OFF");
}

TEST(ScriptedSession, SigningOutAndInAgainRebuildsThePanelFromTheAgent) {
    HostFolder folder;
    const HostRun run = folder.run(
        {folder
             .scenario("again.scn", std::string(kSignedInPrefix) + "agent add-family \"Marlow Serif\"\n"
                                                                   "agent progress\n"
                                                                   "wait-ui\n"
                                                                   "sign-out\n"
                                                                   "ui-init\n"
                                                                   "sign-in\n"
                                                                   "user-context panel-enabled=true\n"
                                                                   "wait-ui screen=SyncedScreen\n"
                                                                   "expect row \"Halden Grotesk\" activated\n"
                                                                   "expect row \"Marlow Serif\" downloadFailed\n")
             .string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto names = run.sentNames();
    const auto signout = std::find(names.begin(), names.end(), "SIGNOUT");
    ASSERT_NE(signout, names.end());
    EXPECT_NE(std::find(signout, names.end(), "INIT"), names.end()) << "the page is drawn anew after SIGNOUT";
    EXPECT_TRUE(inOrder(run.screens(), {"SyncedScreen", "WelcomeScreen", "WaitingScreen", "SyncedScreen"}));

    // The panel keeps its request identifier across the sign-out.
    const auto requests = run.messages("vesk.fonts.FontsInfoRequest");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_STREQ(parse(requests[0].child_value("payload")).child("request").child_value("requestId"),
                 parse(requests[1].child_value("payload")).child("request").child_value("requestId"));
}

}  // namespace
}  // namespace e2e
