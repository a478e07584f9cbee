// SPDX-License-Identifier: MIT
// The catalogue's contract tables (docs/messages.md), read from the document
// and played against the real library, with and without the checker: the
// replies the library reads, the fields of a delivered record, the orders of
// the three calls and the way to each screen. A row the checker judges
// otherwise than the table says, or that the library does not bear out,
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "contract.h"
#include "harness.h"

namespace {

using namespace checktest;

std::string ruleId(fpcheck::Rule rule) {
    return fpcheck::ruleInfo(rule).id;
}

// The rule ids named in a cell, sorted.
std::vector<std::string> rulesNamed(const std::string& cell) {
    std::vector<std::string> rules;
    for (const std::string& span : codeSpans(cell)) {
        // A code span counts as a rule id when it holds both a dot and a hyphen: `send.null-reply`
        // does, `GetValue` has neither, and `velx.fonts.FontsInfoResponse` has dots but no hyphen.
        // A new rule id has to keep to that form or it is passed over here.
        if (span.find('.') != std::string::npos && span.find('-') != std::string::npos) rules.push_back(span);
    }
    // Sorted, since the callers compare the result as a whole list, whatever the order in the
    // cell.
    std::sort(rules.begin(), rules.end());
    return rules;
}

// ---- replies the library reads ----

struct ReplyRow {
    std::string name;
    // True when the table calls an empty reply to this message a breach.
    bool breach;
};

std::vector<ReplyRow> replyRows() {
    std::vector<ReplyRow> rows;
    for (const auto& cells : tableAfter(catalogue(), "### Replies the library reads")) {
        if (cells.size() < 5) continue;
        const std::vector<std::string> names = codeSpans(cells[0]);
        // Rows whose first cell does not hold exactly one code span are passed over in silence. A
        // message lost that way still comes to light, because the comparison with the checker's
        // own table then finds it missing.
        if (names.size() != 1) continue;
        // The cell must name send.null-reply and nothing else; a second rule beside it would make
        // this false.
        rows.push_back({names[0], rulesNamed(cells[4]) == std::vector<std::string>{"send.null-reply"}});
    }
    return rows;
}

TEST(CatalogueReplies, AreTheCheckersTable) {
    std::map<std::string, bool> documented, checked;
    // emplace refuses a key that is already there, so a message documented twice fails here
    // instead of hiding one of its rows.
    for (const ReplyRow& row : replyRows()) EXPECT_TRUE(documented.emplace(row.name, row.breach).second) << row.name;
    for (const fpcheck::SentMessage& sent : fpcheck::kSentMessages) checked[narrow(sent.name)] = sent.emptyReplyIsBreach;
    // Two empty maps would be equal, so a heading that no longer matches would otherwise pass
    // unnoticed.
    EXPECT_FALSE(documented.empty());
    EXPECT_EQ(documented, checked);
}

// A session that makes the library send every message of the table: the
// start, the user interface, the agent, sync on, fonts with a failed one,
// every kind of click, the preferences tab, both outside requests, sign-out.
void everySend() {
    gAnswersOnce[u"OpenKTXJumpURL"] = u"190";
    start();
    deliver(u"Init", u"<init><uiInstanceID>ui-1</uiInstanceID></init>");
    deliver(u"veskerLaunched");
    deliver(u"SignInComplete", u"<SignInData/>");
    deliver(u"UserContextData", u"<feature-response/>");
    deliver(u"ShowView", u"<view><isvisible>1</isvisible></view>");
    deliver(u"velx.fonts.UpdatePreferencesResponse",
            u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>");
    deliver(u"velx.fonts.FontsInfoResponse",
            u"<response><status>success</status><fontsInfo><font><id>ms-black</id><status>downloadFailed</status>"
            u"<properties><familyName>Marlow Serif</familyName><variationName>Black</variationName>"
            u"<sortOrder>1</sortOrder><familyURL>https://fonts.example/marlow</familyURL>"
            u"<fullName>Marlow Serif Black</fullName></properties></font></fontsInfo></response>");
    // The rows come from the worker, after the delivery has returned. The clicks below name the
    // family from this list, so they wait until its rows have been sent.
    require(waitForSend(u"UPDATE_SYNCED_SCREEN", 1), "the worker sent no rows");
    // The four clicks differ only in the property; the family is the same in each, even where the
    // link or button may have no use for it.
    const auto click = [](const char16_t* property) {
        const std::u16string payload = u"<propertyChange><propertyID>" + std::u16string(property) +
                                       u"</propertyID><data><applet><CommandLineArguments><familyName>Marlow Serif"
                                       u"</familyName></CommandLineArguments></applet></data></propertyChange>";
        deliver(u"HandleMessagesFromUI", payload.c_str());
    };
    click(u"handleFooterLinkClick");
    click(u"handleManageFontsButtonClick");
    click(u"handleLearnMoreLinkClick");
    click(u"handleRetryButtonClick");
    deliver(u"CreatePrefsView");
    deliver(u"ShowingPreferences");
    deliver(u"GetPreferencesMetadata");
    deliver(u"HandlePrefMessagesFromUI", u"<pref><UserAction>fontShowOsNotification</UserAction><Value>true</Value></pref>");
    deliver(u"velx.fonts.getGlyphOnFontsSyncStatusRequest", u"<request><request-id>41</request-id></request>");
    deliver(u"velx.fonts.setGlyphOnFontsSyncStatusRequest",
            u"<request><request-id>42</request-id><sync>off</sync></request>");
    // The id ties this answer to the request to switch sync off, number 42. Request 41 only asks
    // for the status and gets no such answer here.
    deliver(u"velx.fonts.UpdatePreferencesResponse",
            u"<response><status>success</status><requestId>42</requestId></response>");
    deliver(u"SigningOut");
    stop();
}

class ReplyRowCase : public ::testing::TestWithParam<size_t> {};

// The row's message answered with the empty text and everything else as a
// container should: the checker reports send.null-reply exactly where the
// table says, naming that message.
TEST_P(ReplyRowCase, EmptyReplyIsJudgedAsTheTableSays) {
    // The table is parsed again on each call. The index stays good because the number of tests was
    // taken from the same rows.
    const ReplyRow row = replyRows()[GetParam()];
    static std::string name;
    // Assigned on its own line, because a static's initializer runs only once and would keep the
    // first row's name for later rows run in the same process.
    name = row.name;
    const Case c{"Reply", Target::Real, [] {
                     // The answers are set before everySend() starts the session, so that the
                     // messages sent during the start get the empty text as well.
                     gAnswers[widen(name)] = u"";
                     // GetValue is also answered key by key, under "GetValue " and the key.
                     // Emptying the entry for the bare name would leave those three answers in
                     // place, so they are emptied too.
                     if (name == "GetValue") {
                         for (const char16_t* key : {u"fontSync", u"fonts.general.showTrayNotifications",
                                                     u"fonts.general.showTimelineNotifications"}) {
                             gAnswers[u"GetValue " + std::u16string(key)] = u"";
                         }
                     }
                     everySend();
                     // Without this a row marked as no breach would pass even if the session never
                     // sent its message, and the table's claim would go untested.
                     require(sentCount(widen(name)) > 0, "the session never sent the row's message");
                 }, {}};
    const Outcome outcome = runCase(c);
    ASSERT_TRUE(exitedCleanly(outcome)) << outcome.stderrText << outcome.log;
    const std::vector<std::string> expected =
        row.breach ? std::vector<std::string>{"send.null-reply"} : std::vector<std::string>{};
    EXPECT_EQ(rulesIn(outcome.json), expected) << outcome.log;
    if (row.breach) {
        EXPECT_NE(outcome.log.find("send.null-reply: #"), std::string::npos);
        // The summary gives the rule alone. Only the breach line tells which message was answered
        // badly, so the name is looked for there.
        EXPECT_NE(outcome.log.find("sendCallback \"" + row.name + "\""), std::string::npos) << outcome.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ReplyRowCase, ::testing::Range<size_t>(0, replyRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = replyRows()[info.param].name;
                             // gtest takes letters, digits and underscores in a test name:
                             // `VELX.CmdCntr.registerMsg` becomes VELX_CmdCntr_registerMsg.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// ---- the fields of a delivered record ----

struct FieldRow {
    std::string field;
    std::vector<std::string> rules;
};

std::vector<FieldRow> fieldRows() {
    std::vector<FieldRow> rows;
    for (const auto& cells : tableAfter(catalogue(), "### What a container sets in a record it delivers")) {
        if (cells.size() < 4 || codeSpans(cells[0]).size() != 1) continue;
        rows.push_back({codeSpans(cells[0])[0], rulesNamed(cells[3])});
    }
    return rows;
}

// The pointer leads into the checker's own table, so callers may keep it; null stands for a name
// that the table does not have.
const fpcheck::RecordField* checkedField(const std::string& name) {
    for (const fpcheck::RecordField& field : fpcheck::kRecordFields) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

TEST(CatalogueRecordFields, AreTheCheckersTable) {
    const std::vector<FieldRow> rows = fieldRows();
    // The loop below goes through the document's rows only. Equal counts are what brings out a
    // field that the checker has and the document leaves out.
    ASSERT_EQ(rows.size(), std::size(fpcheck::kRecordFields));
    for (const FieldRow& row : rows) {
        const fpcheck::RecordField* field = checkedField(row.field);
        ASSERT_NE(field, nullptr) << row.field << " is not a field the checker knows";
        std::vector<std::string> rules;
        for (const fpcheck::Rule rule : field->rules) {
            // kNone marks an unused place in the field's list of rules and has no counterpart in
            // the document.
            if (rule != fpcheck::kNone) rules.push_back(ruleId(rule));
        }
        std::sort(rules.begin(), rules.end());
        EXPECT_EQ(row.rules, rules) << row.field;
    }
}

class FieldRowCase : public ::testing::TestWithParam<size_t> {};

// Each field set to what the table says a container must avoid: a null text,
// a lone surrogate, a version out of range; the fields the table leaves
// unchecked set to odd values instead. The checker names exactly the rule of
// that fault, and the library still answers.
TEST_P(FieldRowCase, FaultsAreReportedAsTheTableSays) {
    static FieldRow row;
    row = fieldRows()[GetParam()];
    const fpcheck::RecordField* field = checkedField(row.field);
    ASSERT_NE(field, nullptr);
    // The body cannot read the local pointer without a capture, so it is handed over through a
    // static, like the row and the fault.
    static const fpcheck::RecordField* checked;
    checked = field;
    struct Variant {
        std::string what;
        fpcheck::Rule rule;
    };
    std::vector<Variant> variants;
    for (const fpcheck::Rule rule : field->rules) {
        // Only these three rules have a fault that the body knows how to make; others in the
        // field's list get no variant. A field with both the null text and the lone surrogate rule
        // is played twice, each time in its own child.
        if (rule == fpcheck::Rule::NullText || rule == fpcheck::Rule::BadVersion ||
            rule == fpcheck::Rule::LoneSurrogate) {
            variants.push_back({ruleId(rule), rule});
        }
    }
    if (variants.empty()) variants.push_back({"odd value", fpcheck::kNone});
    for (const Variant& variant : variants) {
        static fpcheck::Rule fault;
        fault = variant.rule;
        const Case c{"Field", Target::Real, [] {
                         start();
                         // The surrogate is followed by the closing zero and not by its second
                         // half. The array is static, so the record can point to it for as long as
                         // the session lasts.
                         static const char16_t lone[] = {u'x', 0xD800, 0};
                         HostMessage m = record(u"freezePanel");
                         m.extraText = u"";
                         // The field's text is a pointer to a member of HostMessage, and the arrow
                         // binds first: this reads m.*(checked->text). A field with the null text
                         // rule must therefore have such a member, as there is no fallback here.
                         if (fault == fpcheck::Rule::NullText) m.*checked->text = nullptr;
                         if (fault == fpcheck::Rule::LoneSurrogate) {
                             // A field without a text member of its own is tried through extraText
                             // instead.
                             if (checked->text) m.*checked->text = lone;
                             else m.extraText = lone;
                         }
                         if (fault == fpcheck::Rule::BadVersion) m.version = 9;
                         // All the odd values are set at once, whichever field the row is about,
                         // so every row without one of the three faults plays the same record and
                         // must come out clean.
                         if (fault == fpcheck::kNone) {
                             m.async = 7;
                             m.flagB = 9;
                             m.flagC = 9;
                             m.flagD = 9;
                             m.flagE = 9;
                             m.flagF = 9;
                         }
                         const std::u16string reply = deliver(m);
                         // A name with a lone surrogate is no name the library knows.
                         const bool unknown = fault == fpcheck::Rule::LoneSurrogate &&
                                              checked->text == &HostMessage::message;
                         // Three answers are possible: a null text is refused, a message name
                         // spoilt by the surrogate is unknown and gets an empty text, and the
                         // rest, such as version 9 or a spoilt payload, still gets Success.
                         require(reply == (fault == fpcheck::Rule::NullText ? u"InvalidArguments"
                                           : unknown                        ? u""
                                                                            : u"Success"),
                                 "the library's answer did not come through");
                         stop();
                     }, {}};
        const Outcome outcome = runCase(c);
        ASSERT_TRUE(exitedCleanly(outcome)) << row.field << " " << variant.what << outcome.stderrText;
        const std::vector<std::string> expected =
            fault == fpcheck::kNone ? std::vector<std::string>{} : std::vector<std::string>{ruleId(fault)};
        EXPECT_EQ(rulesIn(outcome.json), expected) << row.field << " " << variant.what << "\n" << outcome.log;
    }
}

// The index runs over the checker's table, while the body uses it to pick a row of the document.
// The two must list the fields in the same order for a test's name to fit what it plays.
INSTANTIATE_TEST_SUITE_P(Catalogue, FieldRowCase, ::testing::Range<size_t>(0, std::size(fpcheck::kRecordFields)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(fpcheck::kRecordFields[info.param].name);
                         });

// ---- orders of calls ----

struct LifecycleRow {
    std::vector<std::string> calls;
    std::vector<std::string> rules;
};

std::vector<LifecycleRow> lifecycleRows() {
    std::vector<LifecycleRow> rows;
    for (const auto& cells : tableAfter(catalogue(), "### Orders of calls")) {
        if (cells.size() < 3) continue;
        // The calls keep the order of the cell, which is the order they are played in; only the
        // rules are sorted.
        rows.push_back({codeSpans(cells[0]), rulesNamed(cells[2])});
    }
    return rows;
}

// Plays the calls and checks what the library does against the table's
// account of it: a session starts (and sends its start-up messages) only
// when none runs; before the first start no message is known.
void playCalls(const std::vector<std::string>& calls) {
    // Two flags are needed because they end differently: ShuttingDown ends running, while started
    // stays true to the end, as the library goes on answering messages after a shutdown.
    bool running = false, started = false;
    size_t starts = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        if (call == "initialize") {
            start();
            if (!running) ++starts;
            running = started = true;
            // Each session start sends this message once. For initialize, ShuttingDown, initialize
            // the count goes from 1 to 2; without the ShuttingDown between them the second
            // initialize finds a running session and the count stays at 1.
            require(sentCount(u"VELX.CmdCntr.registerMsg") == starts,
                    "the start-up messages came otherwise than a session start would send them");
        } else if (call == "ShuttingDown") {
            require(deliver(u"ShuttingDown") == (started ? u"Success" : u""), "ShuttingDown answered otherwise");
            if (started) running = false;
        } else if (call == "finalize") {
            // finalize changes neither flag. After one without ShuttingDown the session still
            // counts as running, so a further initialize is expected to send no start-up messages.
            require(gLib.finalize(u"FontsPanel_BL-1") == 0, "finalize did not answer 0");
        } else if (call == "freezePanel") {
            require(deliver(u"freezePanel") == (started ? u"Success" : u""), "a message was answered otherwise");
        } else if (call == "unload") {
            // Nothing is called for this word; the branch only makes sure that no further call
            // follows it in the row.
            require(i + 1 == calls.size(), "unload is the last call of a row");
        } else {
            // A misspelt or new call in the table fails here rather than being skipped and leaving
            // the row half played.
            require(false, "a call the test does not know");
        }
    }
}

class LifecycleRowCase : public ::testing::TestWithParam<size_t> {};

TEST_P(LifecycleRowCase, TheLibraryAndTheCheckerDoAsTheTableSays) {
    static LifecycleRow row;
    row = lifecycleRows()[GetParam()];
    // The same calls run without the checker and then through it, against the same expectations. A
    // difference between the rounds shows that the checker changes what the library does. Rules
    // are compared in the second round only.
    for (const Target target : {Target::Bare, Target::Real}) {
        const Case c{"Lifecycle", target, [] { playCalls(row.calls); }, {}};
        const Outcome outcome = runCase(c);
        ASSERT_TRUE(exitedCleanly(outcome)) << (target == Target::Bare ? "bare: " : "checked: ")
                                            << outcome.stderrText << outcome.log;
        if (target == Target::Real) {
            EXPECT_EQ(rulesIn(outcome.json), row.rules) << outcome.log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LifecycleRowCase, ::testing::Range<size_t>(0, lifecycleRows().size()));

TEST(CatalogueLifecycle, ShowsEveryLifecycleRuleAndARestart) {
    // Each breach of the lifecycle rules has a row that shows it, and a restart one that shows none.
    std::set<std::string> shown;
    bool restart = false;
    for (const LifecycleRow& row : lifecycleRows()) {
        shown.insert(row.rules.begin(), row.rules.end());
        // A restart is a row with exactly two initialize calls and no rule named.
        restart = restart || (row.rules.empty() && std::count(row.calls.begin(), row.calls.end(), "initialize") == 2);
    }
    // The list is written by hand, so a new lifecycle rule has to be added here before a missing
    // row for it is noticed.
    for (const fpcheck::Rule rule :
         {fpcheck::Rule::InitializeTwice, fpcheck::Rule::MessageBeforeInitialize, fpcheck::Rule::MessageAfterFinalize,
          fpcheck::Rule::FinalizeBeforeInitialize, fpcheck::Rule::FinalizeWithoutShutdown,
          fpcheck::Rule::FinalizeTwice}) {
        EXPECT_TRUE(shown.count(ruleId(rule))) << ruleId(rule);
    }
    EXPECT_TRUE(restart);
}

// ---- screens from a fresh start ----

struct ScreenRow {
    std::string screen;
    std::vector<std::string> steps;
    std::vector<std::string> answer;  // GetValue, key[, value]
};

std::vector<ScreenRow> screenRows() {
    std::vector<ScreenRow> rows;
    for (const auto& cells : tableAfter(catalogue(), "## Screens from a fresh start")) {
        if (cells.size() < 3 || codeSpans(cells[0]).size() != 1) continue;
        ScreenRow row{codeSpans(cells[0])[0], {}, codeSpans(cells[2])};
        // The added arrow lets the last step end like the others, so the loop needs no special
        // case: "`Init` → `veskerLaunched`" gives two steps.
        std::string steps = cells[1] + " →";
        for (size_t at = steps.find("→"); at != std::string::npos; at = steps.find("→")) {
            std::string step = steps.substr(0, at);
            step.erase(0, step.find_first_not_of(' '));
            // If the cell is blank, the line above has already emptied the step, and npos + 1
            // wraps to 0, which leaves it empty. Such a step is then rejected as unknown by the
            // test.
            step.erase(step.find_last_not_of(' ') + 1);
            row.steps.push_back(step);
            // The arrow takes more than one byte in UTF-8, so its length is measured instead of
            // being taken as 1.
            steps.erase(0, at + std::string("→").size());
        }
        rows.push_back(row);
    }
    return rows;
}

// The payload of each step, by its words in the table.
const std::map<std::string, std::pair<std::u16string, std::u16string>>& screenSteps() {
    // The keys are the table's own words, backticks included. Rewording a step in the document
    // means changing its key here, or the row stops at "unknown step".
    static const std::map<std::string, std::pair<std::u16string, std::u16string>> steps = {
        {"`Init`", {u"Init", u"<init><uiInstanceID>ui-1</uiInstanceID></init>"}},
        {"`veskerLaunched`", {u"veskerLaunched", u""}},
        {"`SignInComplete`", {u"SignInComplete", u"<SignInData/>"}},
        {"`UserContextData`", {u"UserContextData", u"<feature-response/>"}},
        {"`UserContextData` with `fontsPanelEnabled` `false`",
         {u"UserContextData",
          u"<feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\" state=\"false\"/>"
          u"</feature-response>"}},
        {"`UserContextData` with `defaultFontSync` `OFF`",
         {u"UserContextData",
          u"<feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"OFF\"/>"
          u"</feature-response>"}},
        {"`velx.fonts.UpdatePreferencesResponse` with `success` for `1111-9831-5716-1234`",
         {u"velx.fonts.UpdatePreferencesResponse",
          u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>"}},
        {"`velx.fonts.FontsInfoResponse` with one `activated` font",
         {u"velx.fonts.FontsInfoResponse",
          u"<response><status>success</status><fontsInfo><font><id>ms-bold</id><status>activated</status>"
          u"<properties><familyName>Marlow Serif</familyName><variationName>Bold</variationName>"
          u"<sortOrder>1</sortOrder><familyURL>https://fonts.example/marlow</familyURL>"
          u"<fullName>Marlow Serif Bold</fullName></properties></font></fontsInfo></response>"}},
    };
    return steps;
}

std::u16string lastScreen() {
    // Each later SWITCH_SCREEN replaces the one before, so the last remains; the text is empty
    // while none has been sent.
    std::u16string screen;
    for (const Sent& sent : sentMessages()) {
        if (sent.name == u"SWITCH_SCREEN") screen = sent.payload;
    }
    return screen;
}

class ScreenRowCase : public ::testing::TestWithParam<size_t> {};

// Each row played from a fresh start through the checker: the last screen
// sent is the row's, and the session is clean.
TEST_P(ScreenRowCase, BringsThePanelThere) {
    static ScreenRow row;
    row = screenRows()[GetParam()];
    // Checked before the child starts, so the at() in the body finds every step.
    for (const std::string& step : row.steps) ASSERT_TRUE(screenSteps().count(step)) << "unknown step: " << step;
    ASSERT_TRUE(row.answer.empty() || (row.answer.size() >= 2 && row.answer[0] == "GetValue")) << row.screen;
    const Case c{"Screen", Target::Real, [] {
                     if (!row.answer.empty()) {
                         // The third cell holds GetValue, a key and perhaps a value. With two
                         // entries the key is answered with an empty text, with three the third is
                         // the answer. It is set before start(), so that a question asked during
                         // the start gets it too.
                         gAnswers[u"GetValue " + widen(row.answer[1])] =
                             row.answer.size() > 2 ? widen(row.answer[2]) : u"";
                     }
                     start();
                     for (const std::string& step : row.steps) {
                         const auto& [name, payload] = screenSteps().at(step);
                         deliver(name.c_str(), payload.c_str());
                     }
                     // The tags are part of the search, so only the whole name matches and not a
                     // longer name that contains it.
                     const std::u16string wanted = u"<screen>" + widen(row.screen) + u"</screen>";
                     const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                     // The screen may be sent by the worker after the last delivery has returned,
                     // so the test waits for it, for ten seconds at most. Screens shown on the way
                     // are passed over, as only the latest is looked at.
                     while (lastScreen().find(wanted) == std::u16string::npos &&
                            std::chrono::steady_clock::now() < deadline) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     }
                     // The loop also ends when the time is up, so the screen is looked at once
                     // more to tell the two endings apart.
                     require(lastScreen().find(wanted) != std::u16string::npos, "the panel shows another screen");
                     stop();
                 }, {}};
    const Outcome outcome = runCase(c);
    ASSERT_TRUE(exitedCleanly(outcome)) << row.screen << ": " << outcome.stderrText;
    EXPECT_EQ(rulesIn(outcome.json), std::vector<std::string>{}) << outcome.log;
}

// The screen's name becomes the test's name unchanged, so each screen can have only one row and
// its name must hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, ScreenRowCase, ::testing::Range<size_t>(0, screenRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return screenRows()[info.param].screen; });

TEST(CatalogueScreens, NameEveryScreen) {
    std::set<std::string> screens;
    for (const ScreenRow& row : screenRows()) screens.insert(row.screen);
    // The sets must be equal, so a screen that loses its row fails, and so does a row for a screen
    // not listed here.
    EXPECT_EQ(screens, (std::set<std::string>{"WaitingScreen", "WelcomeScreen", "SyncedScreen", "SyncOffScreen",
                                              "StartSyncScreen", "DisabledScreen"}));
}

}  // namespace
