// SPDX-License-Identifier: MIT
// The conversation with the sync agent: request documents, the handling of
// its answers and pushes, and the container's agent-process, sign-in,
// sign-out and quit messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/panel_fixture.h"
#include "support/traffic.h"
#include "xml/xml_parser.h"

namespace {

// Text of the first node the query selects; "<missing>" when none.
using traffic::xmlValue;

using traffic::xmlCount;

// The parts are joined as they stand, with no escaping, so status and id must hold no markup
// characters, while extra may be a whole fragment such as a <fontsInfo> list. With extra left out
// the document holds just the status and the request id.
Text response(const Text& status, const Text& id, const Text& extra = {}) {
    return u"<response><status>" + status + u"</status><requestId>" + id + u"</requestId>" + extra + u"</response>";
}

// One font as a bare fragment: the caller supplies the parent, <fontsInfo> inside a response or
// <push> for a push. The full name is built from the family and the id, so id "1" in family "Sans"
// gives "Sans 1", and two fonts of one family differ in full name as long as their ids do.
Text fontXml(const Text& id, const Text& status, const Text& family) {
    return u"<font><id>" + id + u"</id><status>" + status + u"</status><properties><familyName>" + family +
           u"</familyName><fullName>" + family + u" " + id + u"</fullName></properties></font>";
}

// The panel is started but no view is opened. A test whose outcome depends on a view calls
// openView() itself; the others rely on there being none.
class FontsProtocolTest : public PanelTest {
protected:
    // Clearing comes after start(), so that the messages and log lines of the start do not enter
    // the counts, orders and "nothing was sent" checks of the tests.
    FontsProtocolTest() {
        start();
        container.clear();
    }

    // Gives the requests of one name and checks the address of each on the way. The checks are
    // EXPECT, not ASSERT: ASSERT needs a function returning void, and a wrongly addressed request
    // should still be counted by the caller.
    [[nodiscard]] std::vector<MessageRecord> agentRequests(const Text& message) const {
        std::vector<MessageRecord> out;
        for (const MessageRecord& m : container.sent(message)) {
            EXPECT_EQ(m.targetType, u"CmdCtr");
            EXPECT_EQ(m.targetID, u"VESK");
            out.push_back(m);
        }
        return out;
    }

    // The "fontSync" values written to the preference store, in order.
    [[nodiscard]] std::vector<Text> storedFontSync() const {
        // Reads what was recorded since the last container.clear(). Each SetValue sent to the
        // store must be a global "fontSync" of this one application, so a test calling this also
        // fails when some other preference is written that way.
        std::vector<Text> values;
        for (const MessageRecord& m : container.sentTo(u"Q7Prefs_CoreExt", u"SetValue")) {
            EXPECT_EQ(xmlValue(m.payload, u"//appID"), u"com.tarnis.vel.fonts");
            EXPECT_EQ(xmlValue(m.payload, u"//key"), u"fontSync");
            EXPECT_EQ(xmlValue(m.payload, u"//global"), u"true");
            values.push_back(xmlValue(m.payload, u"//value"));
        }
        return values;
    }

    // The proxy credentials a page opening carries now, as "user/password".
    [[nodiscard]] Text proxyCredentials() {
        // The credentials are observed from outside, by opening a page and reading the message
        // that carries them. The call therefore adds messages to the container, and a test that
        // counts messages should do so before calling it.
        panel().links.openManageFontsLink();
        const auto jumps = container.sentTo(u"Q7Container_BL", u"OpenKTXJumpURL");
        if (jumps.empty()) return u"<none>";
        // The last message is the one this call caused, so a second call in the same test reads
        // the credentials as they are then.
        return xmlValue(jumps.back().payload, u"//proxyUserName") + u"/" +
               xmlValue(jumps.back().payload, u"//proxyPassword");
    }

    // Position of the first log line equal to the text as a whole, used to compare the order of
    // two events.
    [[nodiscard]] size_t indexOfLine(const Text& text) const {
        const auto lines = container.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text == text) return i;
        }
        // A missing line counts as lying after all others. In a check of the form a < b, a missing
        // a fails but a missing b passes, so a chain of such checks proves that every line exists
        // only when its last index is also compared with the number of lines.
        return lines.size();
    }
};

// ---- Requests ----------------------------------------------------------------

TEST_F(FontsProtocolTest, FontsInfoRequestWaitsForAView) {
    // No view is open here, so the call must stop before sending. The empty requestId checked at
    // the end shows that a refused call does not generate an id either.
    panel().agentRequests.sendFontsInfoRequest();
    EXPECT_TRUE(agentRequests(u"vesk.fonts.FontsInfoRequest").empty());
    EXPECT_TRUE(container.logged(u"Request will not be made until view is created"));
    EXPECT_TRUE(panel().requestId.empty());
}

TEST_F(FontsProtocolTest, FontsInfoRequestsShareOneGeneratedRequestId) {
    openView();
    // Two calls on purpose: both documents are compared with the one id the panel holds
    // afterwards, so an id generated anew by the second call would make the first document fail.
    panel().agentRequests.sendFontsInfoRequest();
    panel().agentRequests.sendFontsInfoRequest();
    const auto sent = agentRequests(u"vesk.fonts.FontsInfoRequest");
    ASSERT_EQ(sent.size(), 2u);
    const Text id = panel().requestId;
    EXPECT_EQ(id.size(), 38u);
    for (const MessageRecord& m : sent) {
        EXPECT_EQ(m.async, 1);
        EXPECT_EQ(xmlValue(m.payload, u"/request/type"), u"FontsInfoRequest");
        EXPECT_EQ(xmlValue(m.payload, u"/request/requestId"), id);
        // Two children, the type and the request id: the count fails if the document gains an
        // element, which the value checks alone would not notice.
        EXPECT_EQ(xmlCount(m.payload, u"/request/*"), 2);
    }
    EXPECT_TRUE(container.logged(u"Sending FontsInfoRequest msg to Zindel"));
}

TEST_F(FontsProtocolTest, RetriesSendOneRequestPerFontInIdOrderEachFollowedByItsEvent) {
    // The ids are passed in reverse, so that requests going out as f-a, f-b show ordering by id
    // and not the order of the caller's list.
    panel().agentRequests.sendRetryFontSyncRequests({u"f-b", u"f-a"});
    const auto sent = agentRequests(u"vesk.fonts.RetryFontSyncRequest");
    ASSERT_EQ(sent.size(), 2u);
    const Text expectedIds[] = {u"f-a", u"f-b"};
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(xmlValue(sent[i].payload, u"/request/type"), u"RetryFontSyncRequest");
        // No fonts request was made yet: the element is there, empty.
        EXPECT_EQ(xmlCount(sent[i].payload, u"/request/requestId"), 1);
        // xmlValue alone could not make the point of the count above clearly: the count shows that
        // the element exists, this line that it has no text.
        EXPECT_EQ(xmlValue(sent[i].payload, u"/request/requestId"), u"");
        EXPECT_EQ(xmlCount(sent[i].payload, u"//fontId"), 1);
        EXPECT_EQ(xmlValue(sent[i].payload, u"//fontId"), expectedIds[i]);
    }
    // The complete list of names fixes the interleaving: request, event, request, event. Sending
    // both requests first and the events afterwards would fail, and so would any further message.
    EXPECT_EQ(container.sentNames(),
              (std::vector<Text>{u"vesk.fonts.RetryFontSyncRequest", u"velx.analytics.qds.sendEvent",
                                 u"vesk.fonts.RetryFontSyncRequest", u"velx.analytics.qds.sendEvent"}));
    const auto events = container.sentTo(u"Analytics_CoreExt", u"velx.analytics.qds.sendEvent");
    EXPECT_EQ(xmlValue(events[0].payload, u"//eventCode"), u"VELX_FONTS_RETRY");
    // The second event belongs to the second request in id order, hence f-b, although f-b was
    // passed first.
    EXPECT_EQ(xmlValue(events[1].payload, u"//eventParam"), u"f-b");
    // The worker holds the rows back for the retry pause.
    EXPECT_FALSE(panel().session.uiUpdatesAllowed.load());
}

TEST_F(FontsProtocolTest, UpdatePreferencesRequestDocument) {
    // The id is the caller's own and must come back unchanged in the document, unlike the fonts
    // request, which uses the id held by the panel.
    panel().agentRequests.sendUpdatePreferencesRequest(u"OFF", u"ext-7");
    const auto sent = agentRequests(u"vesk.fonts.UpdatePreferencesRequest");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(xmlValue(sent[0].payload, u"/request/type"), u"UpdatePreferencesRequest");
    EXPECT_EQ(xmlValue(sent[0].payload, u"/request/requestId"), u"ext-7");
    EXPECT_EQ(xmlValue(sent[0].payload, u"/request/preferences/syncStatus"), u"OFF");
    // The three children are type, requestId and preferences; syncStatus is nested in the last and
    // is not counted by this query.
    EXPECT_EQ(xmlCount(sent[0].payload, u"/request/*"), 3);
    // The flag stays set after sending, since the answer is what clears it. The tests of the
    // answers below start from this state.
    EXPECT_TRUE(panel().session.prefsRequestPending.load());
    EXPECT_TRUE(container.logged(u"Send Update Preferences to Zindel: OFF"));
}

// ---- Fonts answers and pushes ------------------------------------------------

TEST_F(FontsProtocolTest, FontsInfoResponseAppliesTheListThenRaisesTheUpdate) {
    // Status "failure" and a foreign request id are chosen on purpose: the list is still applied,
    // so neither of them decides whether fonts are taken from a response.
    const Text payload =
        response(u"failure", u"someone-else", u"<fontsInfo>" + fontXml(u"1", u"activated", u"Sans") + u"</fontsInfo>");
    EXPECT_EQ(deliverText(u"velx.fonts.FontsInfoResponse", payload), u"Success");
    EXPECT_TRUE(panel().session.fontsInfoReceived);
    EXPECT_TRUE(panel().updateSignal.raised());
    EXPECT_EQ(panel().session.lastParseResult.load(), ParseResult::Applied);
    EXPECT_EQ(model().families.count(u"Sans"), 1u);
    // The three positions form a chain, raised < received < parsed < number of lines. The last
    // comparison proves that the "Parsed" line exists, and with it the chain proves the other two.
    const size_t raised = indexOfLine(u"GlobalMessageHandler: UpdateRequired");
    const size_t received = indexOfLine(u"FontsInfoResponse Message Received from Zindel");
    const size_t parsed = indexOfLine(u"Parsed Zindel Message with return code: 3");
    EXPECT_LT(raised, received);
    EXPECT_LT(received, parsed);
    EXPECT_LT(parsed, container.lines().size());
}

TEST_F(FontsProtocolTest, FontsInfoResponseWithoutAListAppliesNothing) {
    // Three ways to have no list: a document that loads but holds no <fontsInfo>, text that is not
    // XML, and an empty payload. All three must end alike.
    for (const Text& payload : {response(u"success", u"x"), Text(u"not xml"), Text()}) {
        SCOPED_TRACE(u8(payload));
        // The signal is lowered before each delivery; otherwise the one raised by the previous
        // payload would satisfy the check below.
        panel().updateSignal.lower();
        EXPECT_EQ(deliverText(u"velx.fonts.FontsInfoResponse", payload), u"Success");
        // The result is Nothing, yet the update is still raised and the message still answered
        // with "Success": the answer tells of the delivery, not of the content.
        EXPECT_EQ(panel().session.lastParseResult.load(), ParseResult::Nothing);
        EXPECT_TRUE(panel().updateSignal.raised());
        EXPECT_TRUE(model().families.empty());
    }
}

TEST_F(FontsProtocolTest, PushIsAppliedWholeThenRaisesTheUpdate) {
    // A push has its own root with the fonts directly below it, without the status, request id and
    // <fontsInfo> of a response.
    EXPECT_EQ(deliverText(u"velx.fonts.FontsInfoPush", u"<push>" + fontXml(u"1", u"downloading", u"Sans") + u"</push>"),
              u"Success");
    EXPECT_EQ(totalDownloadingCount(model()), 1);
    EXPECT_TRUE(panel().updateSignal.raised());
    EXPECT_LT(indexOfLine(u"GlobalMessageHandler: UpdateRequired"),
              indexOfLine(u"FontsInfoPush Message Received from Zindel"));
    // A push cut off in its root tag cannot be loaded. It is answered like any other, and the
    // count staying at 1 shows that the font of the earlier push was neither removed nor counted
    // again.
    EXPECT_EQ(deliverText(u"velx.fonts.FontsInfoPush", u"<push"), u"Success");
    EXPECT_EQ(totalDownloadingCount(model()), 1);
}

TEST_F(FontsProtocolTest, RetryResponsesChangeNothingUnderEitherName) {
    // The name is accepted with and without its prefix. The payload reports a failure, the case
    // most likely to cause a reaction, and still nothing is sent and no family appears.
    for (const Text name : {u"RetryFontSyncResponse", u"velx.fonts.RetryFontSyncResponse"}) {
        EXPECT_EQ(deliverText(name, u"<response><status>failure</status></response>"), u"Success");
    }
    EXPECT_TRUE(container.sent().empty());
    EXPECT_TRUE(model().families.empty());
}

// ---- Preference answers --------------------------------------------------------

TEST_F(FontsProtocolTest, UpdatePreferencesResponseFollowsTheAgentsAnswer) {
    // One row per kind of answer: the state before it, the payload, and the state expected after
    // it. In the rows that store a value, the sync flag follows it (ON gives false, OFF gives
    // true) and the default ends at 9999; in the rows that store nothing, flag and default keep
    // their values.
    const struct {
        const char* name;
        Text payload;
        bool syncOffBefore;
        // This value can change the outcome of the same answer. A refused sync-on stores OFF and
        // shows SyncOff when it is 9999, but with 1 it stores nothing, shows DefaultSyncOff and
        // leaves the 1 in place.
        int32_t defaultBefore;
        // The values written to the store, in order. An empty list demands that nothing is
        // written, not merely that the value stays the same.
        std::vector<Text> stored;
        bool syncOffAfter;
        // Each row starts in Waiting, so Waiting here means that the answer led to no other state.
        PanelState stateAfter;
        int32_t defaultAfter;
    } cases[] = {
        {"offline announcement",
         response(u"success", kOfflineModeRequestId),
         true,
         1,
         {},
         true,
         PanelState::Waiting,
         1},
        {"sync on confirmed",
         response(u"success", kSyncOnRequestId),
         true,
         9999,
         {u"ON"},
         false,
         PanelState::Waiting,
         9999},
        {"sync on confirmed for a default-off user",
         response(u"success", kSyncOnRequestId),
         true,
         1,
         {u"ON"},
         false,
         PanelState::Waiting,
         9999},
        {"sync off confirmed",
         response(u"success", kSyncOffRequestId),
         false,
         0,
         {u"OFF"},
         true,
         PanelState::SyncOff,
         9999},
        {"sync off confirmed for a default-off user",
         response(u"success", kSyncOffRequestId),
         false,
         1,
         {u"OFF"},
         true,
         PanelState::DefaultSyncOff,
         9999},
        {"sync on failed",
         response(u"failure", kSyncOnRequestId),
         true,
         9999,
         {u"OFF"},
         true,
         PanelState::SyncOff,
         9999},
        {"sync on failed for a default-off user",
         response(u"failure", kSyncOnRequestId),
         true,
         1,
         {},
         true,
         PanelState::DefaultSyncOff,
         1},
        {"sync off failed",
         response(u"failure", kSyncOffRequestId),
         false,
         0,
         {u"ON"},
         false,
         PanelState::Waiting,
         9999},
        {"status compared exactly",
         response(u"Success", kSyncOffRequestId),
         false,
         9999,
         {u"ON"},
         false,
         PanelState::Waiting,
         9999},
        {"unknown id, success", response(u"success", u"1234"), false, 9999, {}, false, PanelState::Waiting, 9999},
        {"unknown id, failure", response(u"failure", u"1234"), true, 9999, {}, true, PanelState::Waiting, 9999},
        {"payload that does not load", u"<response><status>success", true, 9999, {}, true, PanelState::Waiting, 9999},
        {"payload that does not load, default-off user", u"", true, 1, {}, true, PanelState::DefaultSyncOff, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the values stored for earlier rows would be read again by storedFontSync().
        container.clear();
        // Every row starts from one waiting state with a request pending; messages would reach it differently per row.
        panel().session.isSyncOff = c.syncOffBefore;
        panel().session.defaultFontSync = c.defaultBefore;
        panel().session.panelState = PanelState::Waiting;
        panel().session.previousState = PanelState::Waiting;
        panel().session.prefsRequestPending = true;
        // "Success" is expected in every row, failures and unreadable payloads included: it
        // acknowledges the message and does not repeat the agent's status.
        EXPECT_EQ(deliverText(u"velx.fonts.UpdatePreferencesResponse", c.payload), u"Success");
        // Any answer ends the wait, even one with an unknown id or one that does not load.
        // Otherwise a single bad answer would leave the request pending.
        EXPECT_FALSE(panel().session.prefsRequestPending.load());
        EXPECT_EQ(storedFontSync(), c.stored);
        EXPECT_EQ(panel().session.isSyncOff.load(), c.syncOffAfter);
        EXPECT_EQ(panel().session.panelState.load(), c.stateAfter);
        EXPECT_EQ(panel().session.defaultFontSync.load(), c.defaultAfter);
        // Without a view no fonts request goes out, even when sync turns on.
        EXPECT_EQ(container.count(u"vesk.fonts.FontsInfoRequest"), 0u);
    }
}

TEST_F(FontsProtocolTest, ConfirmedSyncOnWithAViewAsksForTheFonts) {
    // The open view is the difference from the table above, where the same confirmation sends no
    // fonts request.
    openView();
    deliver(u"velx.fonts.UpdatePreferencesResponse", response(u"success", kSyncOnRequestId));
    EXPECT_EQ(agentRequests(u"vesk.fonts.FontsInfoRequest").size(), 1u);
    EXPECT_EQ(storedFontSync(), std::vector<Text>{u"ON"});
}

TEST_F(FontsProtocolTest, RefusedSyncOnWithAViewShowsSyncOffNotWaiting) {
    openView();
    panel().sync.syncOn();
    // Establishes that the waiting screen really was shown by the request, so that the switch
    // checked below is a change caused by the refusal. The container is cleared next to leave that
    // first switch out of the count.
    ASSERT_EQ(traffic::screens(container), std::vector<Text>{u"WaitingScreen"});
    container.clear();
    deliver(u"velx.fonts.UpdatePreferencesResponse", response(u"failure", kSyncOnRequestId));
    const auto screens = container.sent(u"SWITCH_SCREEN");
    // Exactly one switch: passing through the waiting screen again before reaching the sync-off
    // screen would fail here.
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(xmlValue(screens[0].payload, u"//screen"), u"SyncOffScreen");
    EXPECT_EQ(storedFontSync(), std::vector<Text>{u"OFF"});
}

TEST_F(FontsProtocolTest, WhileThePanelIsHiddenTheAnswerIsIgnored) {
    container.reply(u"Q7Container_BL", u"IsPanelHidden", u"true");
    // The state a sent request leaves, set directly: the test is about the answer alone.
    panel().session.prefsRequestPending = true;
    // Both flags start as true, and a handled sync-on confirmation would turn both to false.
    // Finding them unchanged therefore shows that the answer was ignored.
    panel().session.isSyncOff = true;
    deliver(u"velx.fonts.UpdatePreferencesResponse", response(u"success", kSyncOnRequestId));
    EXPECT_TRUE(panel().session.prefsRequestPending.load());
    EXPECT_TRUE(panel().session.isSyncOff.load());
    EXPECT_TRUE(storedFontSync().empty());
    EXPECT_TRUE(container.logged(u"Panel UI is hidden not updating db and UI"));
}

TEST_F(FontsProtocolTest, AnExternalRequestIsAnsweredThenHandledAsThePanelsOwn) {
    const struct {
        // The value an outside tool asked for, the agent's status, and the status passed on to the
        // tool. In the last row OFF is refused: the tool hears "failure", ON is stored and sync
        // stays on, just as when the panel's own sync-off fails.
        Text value;
        Text status;
        Text answer;
        std::vector<Text> stored;
        bool syncOffAfter;
    } cases[] = {
        {u"ON", u"success", u"success", {u"ON"}, false},
        {u"OFF", u"success", u"success", {u"OFF"}, true},
        {u"OFF", u"failure", u"failure", {u"ON"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.value + u" " + c.status));
        container.clear();
        // The table varies the sync flag against the pending request's value.
        panel().session.isSyncOff = c.value == u"ON";
        MessageRecord request;
        request.sourceID = u"ExternalTool";
        request.sourceVersion = u"2.0";
        // The entry is found by the request id in the agent's answer, and the record kept with it
        // names the requester: its sourceID is where the answer is expected to go.
        panel().session.pendingExternalRequests[u"ext-1"] = PendingExternalRequest{c.value, request};
        // A second request that is not being answered. It must survive, which shows that only the
        // matching entry is removed.
        panel().session.pendingExternalRequests[u"ext-2"] = PendingExternalRequest{u"ON", request};

        deliver(u"velx.fonts.UpdatePreferencesResponse", response(c.status, u"ext-1"));
        const auto answers = container.sentTo(u"ExternalTool", u"tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(xmlValue(answers[0].payload, u"//request-id"), u"ext-1");
        EXPECT_EQ(xmlValue(answers[0].payload, u"//status"), c.answer);
        EXPECT_EQ(panel().session.pendingExternalRequests.count(u"ext-1"), 0u);
        EXPECT_EQ(panel().session.pendingExternalRequests.count(u"ext-2"), 1u);
        EXPECT_EQ(storedFontSync(), c.stored);
        EXPECT_EQ(panel().session.isSyncOff.load(), c.syncOffAfter);
        // The requester hears first, then the preference follows.
        const auto names = container.sentNames();
        // Both searches are known to succeed, since the number of answers and the stored values
        // were checked above. Comparing the two positions thus compares real messages and not the
        // end of the list.
        const auto answerAt =
            std::find(names.begin(), names.end(), u"tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse");
        const auto storeAt = std::find(names.begin(), names.end(), u"SetValue");
        EXPECT_LT(answerAt, storeAt);
        // The unanswered ext-2 is still there; it is removed so that the next row begins with its
        // own two entries alone.
        panel().session.pendingExternalRequests.clear();
    }
}

// ---- Agent process -------------------------------------------------------------

TEST_F(FontsProtocolTest, AgentProcessStartAndStop) {
    EXPECT_EQ(deliverText(u"veskerLaunched"), u"Success");
    EXPECT_TRUE(panel().isVeskerLaunched);
    EXPECT_TRUE(container.logged(u"Inside veskerLaunched"));

    // A family is put into the model so that its survival can be checked: the end of the agent
    // process must not empty the font list.
    applyFontToFamily(model(), u"Sans", {}, FontEntry{u"1", u"Sans", FontStatus::Activated, {}, {}, {}});
    // Synced without a view: only a view makes the panel choose it.
    panel().session.panelState = PanelState::Synced;
    EXPECT_EQ(deliverText(u"veskerTerminated"), u"Success");
    EXPECT_FALSE(panel().isVeskerLaunched);
    EXPECT_EQ(model().families.size(), 1u);
    EXPECT_EQ(panel().session.panelState.load(), PanelState::Synced);
}

// ---- Sign-in, sign-out, quit -----------------------------------------------------

TEST_F(FontsProtocolTest, SignInTakesTheProxyCredentialsWithoutLoggingThePassword) {
    const Text payload =
        u"<SignInData><proxy-preferences><proxy-user>alice</proxy-user>"
        u"<proxy-password>pa55-W0rd!</proxy-password></proxy-preferences></SignInData>";
    EXPECT_EQ(deliverText(u"SignInComplete", payload), u"Success");
    EXPECT_TRUE(panel().session.isSignedIn);
    EXPECT_EQ(proxyCredentials(), u"alice/pa55-W0rd!");
    // No user context has arrived in this test, and the sign-in leads to Welcome. The next test
    // delivers the context first and expects the state to stay as it was.
    EXPECT_EQ(panel().session.panelState.load(), PanelState::Welcome);
    EXPECT_FALSE(panel().session.isWaiting.load());
    EXPECT_TRUE(container.logged(u"Setting Proxy Credentials"));
    // The lines are read after proxyCredentials() has opened a page, so the check covers what is
    // logged when the password is sent as well as when it is taken from the payload.
    for (const LoggedLine& line : container.lines())
        EXPECT_EQ(line.text.find(u"pa55-W0rd!"), Text::npos) << u8(line.text);
}

TEST_F(FontsProtocolTest, SignInAfterTheUserContextKeepsTheStateAndABadPayloadKeepsTheCredentials) {
    userContext();
    // The state and credentials a sign-in must keep, set directly so that a change shows.
    panel().session.panelState = PanelState::SyncOff;
    panel().session.proxyUser = u"bob";
    // The root element is never closed, so the payload does not load. The sign-in itself still
    // counts; only the credentials are left alone.
    EXPECT_EQ(deliverText(u"SignInComplete", u"<SignInData>"), u"Success");
    EXPECT_TRUE(panel().session.isSignedIn);
    EXPECT_EQ(panel().session.panelState.load(), PanelState::SyncOff);
    EXPECT_FALSE(container.logged(u"Setting Proxy Credentials"));
    // Only the user was set, so the password part after the slash is empty.
    EXPECT_EQ(proxyCredentials(), u"bob/");
    // A payload that loads but lacks the credentials empties them.
    deliver(u"SignInComplete", u"<SignInData/>");
    EXPECT_EQ(proxyCredentials(), u"/");
}

TEST_F(FontsProtocolTest, SigningOutTellsTheViewThenErasesTheModelAndResetsTheSession) {
    // The font is Downloading so that the download count starts at 1 and its fall to 0 can be
    // seen, besides the family disappearing.
    applyFontToFamily(model(), u"Sans", {}, FontEntry{u"1", u"Sans", FontStatus::Downloading, {}, {}, {}});
    size_t familiesWhenTold = 0;
    // The responder runs while the view is being told and notes the size of the model at that
    // moment. A value of 1 shows that the view hears of the sign-out while the fonts are still
    // there.
    container.respond(u"FontsPanel_UI", u"SIGNOUT", [&](const MessageRecord&) {
        familiesWhenTold = model().families.size();
        return Text();
    });
    FontsAppMessageManager& p = panel();
    p.requestId = u"{KEEP}";
    p.isVeskerLaunched = true;
    p.locale = u"fr_FR";
    // From here on every session field gets a value other than the one expected after the
    // sign-out, for example false for isSyncOff, which must become true. A field left at its reset
    // value would pass without being reset, so a new session field needs a line here as well as a
    // check below.
    p.session.isSignedIn = true;
    p.session.fontsInfoReceived = true;
    p.session.proxyUser = u"u";
    p.session.proxyPassword = u"p";
    p.session.lastURLClicked = LastURLClicked::Browse;
    p.session.panelState = PanelState::Synced;
    p.session.previousState = PanelState::Synced;
    p.session.uiUpdatesAllowed = false;
    p.session.panelHasFocus = true;
    p.session.isSyncOff = false;
    p.session.isWaiting = false;
    p.session.firstUserContextPending = false;
    p.session.refreshPending = true;
    p.session.lastParseResult = ParseResult::DownloadFailed;
    p.session.isPanelEnabled = false;
    p.session.modelChanged = true;
    p.session.prefsRequestPending = true;
    p.session.isPanelFrozen = true;
    p.session.defaultFontSync = 1;
    p.session.userContextReceived = true;
    p.session.isInitSent = true;
    p.session.uiInstances = {u"ui-1"};
    p.session.pendingExternalRequests[u"ext"] = PendingExternalRequest{u"ON", MessageRecord{}};
    p.session.lastPanelHidden = true;

    EXPECT_EQ(deliverText(u"SigningOut"), u"Success");

    const auto told = container.sentTo(u"FontsPanel_UI", u"SIGNOUT");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].targetVersion, u"1.0");
    EXPECT_EQ(xmlCount(told[0].payload, u"/data"), 1);
    EXPECT_EQ(familiesWhenTold, 1u);
    EXPECT_TRUE(model().families.empty());
    EXPECT_EQ(totalDownloadingCount(model()), 0);
    // The log confirms the same order as the responder: the message to the view first, then the
    // erasing.
    EXPECT_LT(indexOfLine(u"Sending SigningOut message to UI"), indexOfLine(u"Font Structures Erased"));

    EXPECT_FALSE(p.session.isSignedIn);
    EXPECT_FALSE(p.session.fontsInfoReceived);
    EXPECT_EQ(p.session.proxyUser, u"");
    EXPECT_EQ(p.session.proxyPassword, u"");
    EXPECT_EQ(p.session.lastURLClicked, LastURLClicked::None);
    EXPECT_EQ(p.session.panelState.load(), PanelState::Waiting);
    EXPECT_EQ(p.session.previousState.load(), PanelState::Waiting);
    EXPECT_TRUE(p.session.uiUpdatesAllowed.load());
    EXPECT_FALSE(p.session.panelHasFocus.load());
    EXPECT_TRUE(p.session.isSyncOff.load());
    EXPECT_TRUE(p.session.isWaiting.load());
    EXPECT_TRUE(p.session.firstUserContextPending);
    EXPECT_FALSE(p.session.refreshPending.load());
    EXPECT_EQ(p.session.lastParseResult.load(), ParseResult::NoneYet);
    EXPECT_TRUE(p.session.isPanelEnabled.load());
    EXPECT_FALSE(p.session.modelChanged.load());
    EXPECT_FALSE(p.session.prefsRequestPending.load());
    EXPECT_FALSE(p.session.isPanelFrozen);
    EXPECT_EQ(p.session.defaultFontSync.load(), 9999);
    EXPECT_FALSE(p.session.userContextReceived);
    EXPECT_FALSE(p.session.isInitSent.load());
    EXPECT_TRUE(p.session.uiInstances.empty());
    EXPECT_TRUE(p.session.pendingExternalRequests.empty());
    EXPECT_FALSE(p.session.lastPanelHidden);
    // What outlives a sign-out.
    EXPECT_EQ(p.requestId, u"{KEEP}");
    EXPECT_TRUE(p.isVeskerLaunched);
    EXPECT_EQ(p.locale, u"fr_FR");
}

TEST_F(FontsProtocolTest, AQuittingViewIsForgottenAndTheAnswerIsZero) {
    FontsAppMessageManager& p = panel();
    // Two views are registered and the payload of the quit names one of them, so removing too much
    // would show.
    p.session.uiInstances = {u"ui-1", u"ui-2"};
    p.session.uiUpdatesAllowed = false;
    p.session.lastParseResult = ParseResult::Applied;
    p.session.panelHasFocus = true;
    p.session.prefsRequestPending = true;
    MessageRecord quit;
    quit.message = u"OnUIQuit";
    quit.payload = u"ui-1";
    EXPECT_EQ(deliverRecord(quit).value(), u"0");
    EXPECT_EQ(p.session.uiInstances, (std::set<Text>{u"ui-2"}));
    // These resets happen although ui-2 is still registered: they follow from any known view
    // quitting, not from the last one.
    EXPECT_TRUE(p.session.uiUpdatesAllowed.load());
    EXPECT_EQ(p.session.lastParseResult.load(), ParseResult::NoneYet);
    EXPECT_FALSE(p.session.panelHasFocus.load());
    EXPECT_FALSE(p.session.prefsRequestPending.load());
    // The quit leaves no log line; the container was cleared after the start, so an empty list
    // speaks for this message alone.
    EXPECT_TRUE(container.lines().empty());

    quit.payload = u"unknown";
    // An id that is not registered gets the same answer and leaves the set as it is, so a repeated
    // quit of one view does no harm to the others.
    EXPECT_EQ(deliverRecord(quit).value(), u"0");
    EXPECT_EQ(p.session.uiInstances, (std::set<Text>{u"ui-2"}));
}

}  // namespace
