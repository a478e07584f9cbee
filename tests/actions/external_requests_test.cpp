// SPDX-License-Identifier: MIT
// Sync-status requests of outside processes: validation, the get and set
// responses, pending changes and their completion by the sync agent.
#include <gtest/gtest.h>

#include <functional>

#include "support/panel_fixture.h"
#include "support/traffic.h"

namespace {

using traffic::preferenceRequests;
using traffic::screens;
using traffic::xmlValue;

// Requests and responses use different name prefixes, so a response name cannot be derived by
// swapping the last word of the request name.
constexpr const char16_t* kGetRequest = u"velx.fonts.getGlyphOnFontsSyncStatusRequest";
constexpr const char16_t* kSetRequest = u"velx.fonts.setGlyphOnFontsSyncStatusRequest";
constexpr const char16_t* kGetResponse = u"tnsproduct.fonts.getGlyphOnFontsSyncStatusResponse";
constexpr const char16_t* kSetResponse = u"tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse";
// What the panel sends to the sync agent. Tests check for its absence to prove that a request was
// settled without involving the agent.
constexpr const char16_t* kAgentRequest = u"vesk.fonts.UpdatePreferencesRequest";

// The id is inserted as it is, so an id with markup characters has to be escaped by the caller
// first.
Text getPayload(const Text& id) {
    return u"<request><request-id>" + id + u"</request-id></request>";
}
Text setPayload(const Text& id, const Text& sync) {
    return u"<request><request-id>" + id + u"</request-id><sync>" + sync + u"</sync></request>";
}
// The agent names the element requestId, while outside processes use request-id. The answer holds
// no sync value, only a status and the id of the request it belongs to.
Text agentAnswer(const Text& id, const Text& status) {
    return u"<response><status>" + status + u"</status><requestId>" + id + u"</requestId></response>";
}

class ActionsExternalRequestsTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        container.clear();
    }
    // Poses as an outside process. The source id and version set here must come back as the target
    // of the response, which expectAddressedToRequester() checks, so the two have to be changed
    // together.
    MessageReply request(const Text& message, const Text& payload) {
        MessageRecord r;
        r.targetType = u"Applet";
        r.targetID = u"FontsPanel_BL";
        r.sourceID = u"Ext_Proc";
        r.sourceVersion = u"3.1";
        r.sourceInstanceID = u"ext-inst";
        r.message = message;
        r.payload = payload;
        return deliverRecord(std::move(r));
    }
    Text requestText(const Text& message, const Text& payload) { return request(message, payload).value(); }
    // Agent running, user signed in, panel enabled and visible, nothing pending:
    // the agent starts (and answers the offline announcement), the user signs in.
    void servable(bool signedIn = true) {
        agentLaunched();
        deliver(u"velx.fonts.UpdatePreferencesResponse", agentAnswer(kOfflineModeRequestId, u"success"));
        if (signedIn) signIn();
        container.clear();
    }
    // The agent confirms the panel's own change: sync is then off or on.
    void agentConfirmsSync(bool off) {
        // The answer does not say on or off; the panel tells which state was confirmed by which of
        // its own two ids is answered.
        deliver(u"velx.fonts.UpdatePreferencesResponse",
                agentAnswer(off ? kSyncOffRequestId : kSyncOnRequestId, u"success"));
        container.clear();
    }
    // Whether a change of an outside process waits under this id: the agent's
    // answer to it is passed on to the requester.
    bool pendingFor(const Text& id) {
        // This probe changes state: it clears the recorded traffic, and its success answer
        // completes the change if one was waiting. Call it last, after the checks on earlier
        // traffic, and do not expect the change to be pending afterwards.
        container.clear();
        deliver(u"velx.fonts.UpdatePreferencesResponse", agentAnswer(id, u"success"));
        return !responses(kSetResponse).empty();
    }
    // The sync state a get request reports ("on" or "off").
    Text reportedSync() {
        container.clear();
        requestText(kGetRequest, getPayload(u"q-report"));
        const auto sent = responses(kGetResponse);
        return sent.empty() ? Text(u"<none>") : xmlValue(sent.back().payload, u"//response/sync");
    }
    // The responses the command centre was asked to deliver.
    [[nodiscard]] std::vector<MessageRecord> responses(const Text& message) const {
        // Messages of the same name with another target type are filtered out; the rest keep their
        // order of sending.
        std::vector<MessageRecord> out;
        for (const MessageRecord& m : container.sent(message))
            if (m.targetType == u"CmdCtr") out.push_back(m);
        return out;
    }
};

// The requester's source id and version turn into the target of the response. The instance id is
// not echoed: the request carries "ext-inst", yet the response leaves the field empty.
void expectAddressedToRequester(const MessageRecord& m) {
    EXPECT_EQ(m.targetType, u"CmdCtr");
    EXPECT_EQ(m.targetID, u"Ext_Proc");
    EXPECT_EQ(m.targetVersion, u"3.1");
    EXPECT_EQ(m.targetInstanceID, u"");
    EXPECT_EQ(m.sourceID, u"FontsPanel_BL");
    EXPECT_EQ(m.async, 1);
}

TEST_F(ActionsExternalRequestsTest, MalformedRequestsAreRefusedWithoutAResponse) {
    // Each row gives the request, its payload and the log line that names the reason. Get and set
    // word the same problem differently, for example "XML failed to load" and "XML Parsing
    // Failed", so the lines cannot be shared. Sync values must match "on" or "off" exactly: other
    // case, a leading space or "true" is refused.
    struct Case {
        const char16_t* message;
        Text payload;
        const char16_t* line;
    } cases[] = {
        {kGetRequest, u"request-id=1", u"XML failed to load"},
        {kGetRequest, u"", u"XML failed to load"},
        {kGetRequest, u"<request/>", u"Request-Id Field Empty, Returning"},
        {kGetRequest, getPayload(u""), u"Request-Id Field Empty, Returning"},
        {kGetRequest, u"<other><request-id>q</request-id></other>", u"Request-Id Field Empty, Returning"},
        {kSetRequest, u"<request>", u"XML Parsing Failed"},
        {kSetRequest, u"<request><sync>on</sync></request>", u"Request-Id is empty, Returning"},
        {kSetRequest, setPayload(u"", u"on"), u"Request-Id is empty, Returning"},
        {kSetRequest, getPayload(u"s-1"), u"Sync Field is empty, Returning"},
        {kSetRequest, setPayload(u"s-1", u""), u"Sync Field is empty, Returning"},
        {kSetRequest, setPayload(u"s-1", u"On"), u"Undefined Sync Value"},
        {kSetRequest, setPayload(u"s-1", u"OFF"), u"Undefined Sync Value"},
        {kSetRequest, setPayload(u"s-1", u" on"), u"Undefined Sync Value"},
        {kSetRequest, setPayload(u"s-1", u"true"), u"Undefined Sync Value"},
    };
    // The panel is made able to serve requests, with sync on, so that a refusal can only come from
    // the payload.
    servable();
    agentConfirmsSync(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.message) + " " + u8(c.payload));
        container.clear();

        EXPECT_EQ(requestText(c.message, c.payload), u"Failure");

        // Nothing at all may go out: no response, even where an id could be read, and no request
        // to the agent.
        EXPECT_TRUE(container.sent().empty());
        EXPECT_TRUE(panel().session.pendingExternalRequests.empty());
        const auto line = container.findLine(c.line);
        // Fatal, because the result is dereferenced on the next line.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->level, 30);
        // The handling line is logged before the payload is judged, so it appears for refused
        // requests as well. The message is wrapped in Text because comparing two raw pointers
        // would compare addresses, not characters.
        EXPECT_TRUE(container.logged(Text(u"Handling ") + (Text(c.message) == kGetRequest ? u"get" : u"set") +
                                     u"GlyphOnFontsSyncStatusRequest from external process"));
    }
}

TEST_F(ActionsExternalRequestsTest, GetAnswersTheSyncStateToTheRequester) {
    servable();
    // Note the inversion: syncOff false must be reported as "on". agentConfirmsSync() also clears
    // the traffic, so each round sees one response.
    for (const bool syncOff : {false, true}) {
        SCOPED_TRACE(syncOff);
        agentConfirmsSync(syncOff);

        EXPECT_EQ(requestText(kGetRequest, getPayload(u"q-1")), u"Success");

        const auto sent = responses(kGetResponse);
        ASSERT_EQ(sent.size(), 1u);
        expectAddressedToRequester(sent[0]);
        // The whole payload is compared, which fixes the order of the elements as well as their
        // values.
        EXPECT_EQ(sent[0].payload, Text(u"<response><request-id>q-1</request-id><sync>") + (syncOff ? u"off" : u"on") +
                                       u"</sync><status>success</status></response>");
    }
}

TEST_F(ActionsExternalRequestsTest, GetFailsWithTheReasonWhileTheStateIsUnknown) {
    // hidden is the container's reply to IsPanelHidden; an empty reply counts as not hidden.
    // Several rows break more than one condition to pin the order of the reasons: a disabled panel
    // wins over a missing sign-in, and that wins over an agent that is not running.
    struct Case {
        const char* name;
        bool launched;
        bool signedIn;
        bool enabled;
        const char16_t* hidden;
        const char16_t* errorId;
    } cases[] = {
        {"agent not running", false, true, true, u"false", u"UnresponsivePlugin"},
        {"not signed in either", false, false, true, u"false", u"SignInPending"},
        {"not signed in", true, false, true, u"", u"SignInPending"},
        {"masked panel", false, false, false, u"false", u"FontsDisabledForUser"},
        {"hidden panel", true, false, true, u"true", u"FontsDisabledForUser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.reply(u"Q7Container_BL", u"IsPanelHidden", c.hidden);
        // Starting again gives each row a fresh panel. Without it the sign-in of the first row
        // would carry over into the rows that need a signed-out user.
        start();
        if (c.launched) agentLaunched();
        if (c.signedIn) signIn();
        if (!c.enabled) userContext(false);
        container.clear();

        // Success here means that the request was understood and answered. The failure itself is
        // told in the response, unlike a malformed request, which returns Failure and gets no
        // response.
        EXPECT_EQ(requestText(kGetRequest, getPayload(u"q-2")), u"Success");

        const auto sent = responses(kGetResponse);
        ASSERT_EQ(sent.size(), 1u);
        expectAddressedToRequester(sent[0]);
        EXPECT_EQ(sent[0].payload, Text(u"<response><request-id>q-2</request-id><status>failure</status><error id=\"") +
                                       c.errorId + u"\" msg=\"\"/></response>");
    }
}

TEST_F(ActionsExternalRequestsTest, TheRequestIdIsEchoedEscaped) {
    servable();
    const Text id = u"a<b>&\"c'";
    Text escaped = id;
    // escapeXMLText() rewrites its argument in place, so the raw id is kept aside for the
    // comparison after parsing.
    ASSERT_TRUE(escapeXMLText(escaped));
    EXPECT_EQ(requestText(kGetRequest, getPayload(escaped)), u"Success");
    const auto sent = responses(kGetResponse);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(xmlValue(sent[0].payload, u"//response/request-id"), id);
    // The parsed id equals the raw one, and no literal <b> appears in the payload, so the id
    // stayed text and did not become an element of the response.
    EXPECT_EQ(sent[0].payload.find(u"<b>"), Text::npos);
}

TEST_F(ActionsExternalRequestsTest, SetToTheCurrentValueSucceedsAtOnce) {
    servable();
    // Each round asks for the state that is already in force. The answer therefore comes at once,
    // with no request to the agent and nothing left waiting.
    for (const bool syncOff : {false, true}) {
        SCOPED_TRACE(syncOff);
        agentConfirmsSync(syncOff);

        EXPECT_EQ(requestText(kSetRequest, setPayload(u"s-1", syncOff ? u"off" : u"on")), u"Success");

        const auto sent = responses(kSetResponse);
        ASSERT_EQ(sent.size(), 1u);
        expectAddressedToRequester(sent[0]);
        EXPECT_EQ(sent[0].payload, u"<response><request-id>s-1</request-id><status>success</status></response>");
        EXPECT_TRUE(container.sent(kAgentRequest).empty());
        EXPECT_TRUE(container.logged(u"Handling setGlyphOnFontsSyncStatusRespone for external process"));
        // Kept last because pendingFor() clears the traffic that the checks above read.
        EXPECT_FALSE(pendingFor(u"s-1"));
    }
}

TEST_F(ActionsExternalRequestsTest, SetThatCannotBeServedFailsAtOnceWithTheReason) {
    // breakIt takes away one condition after the panel was made servable, so each row has a single
    // cause. The row without sign-in needs no such step, as servable(false) already leaves the
    // user signed out.
    struct Case {
        const char* name;
        bool signedIn;
        std::function<void()> breakIt;
        const char16_t* errorId;
    } cases[] = {
        {"agent not running", true, [this] { deliver(u"veskerTerminated"); }, u"UnresponsivePlugin"},
        {"not signed in", false, [] {}, u"SignInPending"},
        {"a change is pending", true, [this] { uiClick(u"handleSyncOnButtonClick"); }, u"Waiting"},
        {"masked panel", true, [this] { userContext(false); }, u"FontsDisabledForUser"},
        {"hidden panel", true, [this] { container.reply(u"Q7Container_BL", u"IsPanelHidden", u"true"); },
         u"FontsDisabledForUser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the reply that the hidden-panel row changes, so that the set-up of a row does
        // not depend on the rows before it.
        container.reply(u"Q7Container_BL", u"IsPanelHidden", u"false");
        start();
        servable(c.signedIn);
        agentConfirmsSync(false);
        c.breakIt();
        // Needed after breakIt, whose own traffic, such as that of the click on the sync button,
        // must not be counted as the result of the outside request.
        container.clear();

        EXPECT_EQ(requestText(kSetRequest, setPayload(u"s-2", u"off")), u"Success");

        const auto sent = responses(kSetResponse);
        ASSERT_EQ(sent.size(), 1u);
        expectAddressedToRequester(sent[0]);
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/status"), u"failure");
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/error/@id"), c.errorId);
        // The request asked for "off" while sync was on, so an unchanged flag proves that the
        // failed request had no effect.
        EXPECT_TRUE(container.sent(kAgentRequest).empty());
        // A get cannot tell while the request cannot be served.
        EXPECT_FALSE(panel().session.isSyncOff);
        EXPECT_FALSE(pendingFor(u"s-2"));
    }
}

TEST_F(ActionsExternalRequestsTest, AChangeIsAnsweredWhenTheAgentAnswers) {
    // The stored preference follows the state that results, not the one requested: a refused "off"
    // stores "ON" and a refused "on" stores "OFF".
    struct Case {
        const char* name;
        bool syncOffBefore;
        const char16_t* sync;
        const char16_t* agentStatus;
        bool syncOffAfter;
        const char16_t* storedPref;
    } cases[] = {
        {"off, confirmed", false, u"off", u"success", true, u"OFF"},
        {"on, confirmed", true, u"on", u"success", false, u"ON"},
        {"off, refused: stays on", false, u"off", u"failure", false, u"ON"},
        {"on, refused: stays off", true, u"on", u"failure", true, u"OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        servable();
        openView();
        agentConfirmsSync(c.syncOffBefore);

        EXPECT_EQ(requestText(kSetRequest, setPayload(u"ext-7", c.sync)), u"Success");

        // Waiting for the agent: the request carries the requester's id, no response yet.
        const Text status = Text(c.sync) == u"on" ? u"ON" : u"OFF";
        // The outside process writes "on" or "off", the agent is asked with "ON" or "OFF". The
        // requester's id is passed through unchanged, which is what lets the agent's answer be
        // matched to the requester later.
        EXPECT_EQ(preferenceRequests(container, status), std::vector<Text>{u"ext-7"});
        EXPECT_TRUE(responses(kSetResponse).empty());
        EXPECT_TRUE(container.logged(status == u"ON" ? u"SyncOn Called By External Process"
                                                     : u"SyncOff Called By External Process"));
        // Only switching on shows the waiting screen; switching off shows no screen until the
        // agent has answered.
        EXPECT_EQ(screens(container), status == u"ON" ? std::vector<Text>{u"WaitingScreen"} : std::vector<Text>{});
        // Separates the two phases: everything recorded from here on is caused by the agent's
        // answer.
        container.clear();

        deliver(u"velx.fonts.UpdatePreferencesResponse", agentAnswer(u"ext-7", c.agentStatus));

        const auto sent = responses(kSetResponse);
        ASSERT_EQ(sent.size(), 1u);
        expectAddressedToRequester(sent[0]);
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/request-id"), u"ext-7");
        // The agent's status is handed on as it came, so "failure" from the agent reaches the
        // requester as "failure".
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/status"), c.agentStatus);
        const auto stored = container.sentTo(u"Q7Prefs_CoreExt", u"SetValue");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(xmlValue(stored[0].payload, u"//value"), c.storedPref);
        // Whenever sync ends up on, the fonts are requested once, and that includes the row where
        // "off" was refused and sync never changed.
        if (!c.syncOffAfter) {
            EXPECT_EQ(container.count(u"vesk.fonts.FontsInfoRequest"), 1u);
        }
        // Applies only to the change from on to off. In the row where "on" is refused sync was off
        // before, and the screens are not checked.
        if (c.syncOffAfter && !c.syncOffBefore) {
            EXPECT_EQ(screens(container), std::vector<Text>{u"SyncOffScreen"});
        }
        // reportedSync() and pendingFor() both clear the traffic, so they follow all checks on the
        // messages sent.
        EXPECT_EQ(reportedSync(), c.syncOffAfter ? u"off" : u"on");
        EXPECT_FALSE(pendingFor(u"ext-7"));
    }
}

TEST_F(ActionsExternalRequestsTest, ASecondChangeWhileOneIsPendingFailsWithWaiting) {
    servable();
    agentConfirmsSync(false);
    // The agent is left without an answer on purpose, which keeps this change pending while the
    // second one arrives.
    requestText(kSetRequest, setPayload(u"first", u"off"));
    container.clear();

    EXPECT_EQ(requestText(kSetRequest, setPayload(u"second", u"off")), u"Success");

    const auto sent = responses(kSetResponse);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(xmlValue(sent[0].payload, u"//response/request-id"), u"second");
    EXPECT_EQ(xmlValue(sent[0].payload, u"//response/error/@id"), u"Waiting");
    EXPECT_TRUE(container.sent(kAgentRequest).empty());
    EXPECT_FALSE(pendingFor(u"second"));
    // Shows that the refused second request did not displace the first. This call also completes
    // the first change, so no check that needs it pending may follow.
    EXPECT_TRUE(pendingFor(u"first"));
}

TEST_F(ActionsExternalRequestsTest, SignOutDropsPendingChangesUnanswered) {
    servable();
    agentConfirmsSync(false);
    requestText(kSetRequest, setPayload(u"ext-8", u"off"));
    deliverRecord([] {
        MessageRecord r;
        r.message = u"SigningOut";
        return r;
    }());

    // Even a success for the right id is no longer passed on, because signing out has removed the
    // entry that linked the id to its requester.
    deliver(u"velx.fonts.UpdatePreferencesResponse", agentAnswer(u"ext-8", u"success"));
    EXPECT_TRUE(responses(kSetResponse).empty());
}

// An outside request under one of the panel's own identifiers would be taken
// for the panel's request: its answer could flip the panel's sync state
// against the user's own click, or (offline id) never be answered at all.
TEST_F(ActionsExternalRequestsTest, ThePanelsOwnRequestIdsAreRefused) {
    for (const char16_t* id : {kSyncOnRequestId, kSyncOffRequestId, kOfflineModeRequestId}) {
        SCOPED_TRACE(u8(id));
        start();
        servable();
        // With sync on, a request for "off" would normally go to the agent, so the refusal below
        // can only be due to the id.
        agentConfirmsSync(false);

        EXPECT_EQ(requestText(kSetRequest, setPayload(id, u"off")), u"Success");

        const auto sent = responses(kSetResponse);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/request-id"), id);
        EXPECT_EQ(xmlValue(sent[0].payload, u"//response/status"), u"failure");
        EXPECT_TRUE(container.sent(kAgentRequest).empty());
        EXPECT_TRUE(panel().session.pendingExternalRequests.empty());
        // Nothing was asked of the agent: the next change is served.
        container.clear();
        // If the refused request had left the pending flag set, this one would fail with Waiting
        // and no request would reach the agent.
        requestText(kSetRequest, setPayload(u"ext-9", u"off"));
        EXPECT_EQ(preferenceRequests(container, u"OFF"), std::vector<Text>{u"ext-9"});
    }
}

// Each user-interface quit clears the pending flag while the agent's answer
// to the earlier change may never come; the map must not grow with every one.
TEST_F(ActionsExternalRequestsTest, PendingChangesAreBounded) {
    servable();
    agentConfirmsSync(false);
    MessageRecord quit;
    quit.message = u"OnUIQuit";
    quit.payload = u"ui-1";
    size_t accepted = 0;
    for (int i = 0; i < 40; ++i) {
        container.clear();
        // Every pass uses a new id, id-0 to id-39, and the agent never answers, so each accepted
        // change would add one more entry.
        requestText(kSetRequest, setPayload(u"id-" + intToText(i), u"off"));
        // A request to the agent is the sign of acceptance; a refused change produces only a
        // response.
        if (container.sent(kAgentRequest).size() == 1) ++accepted;
        // The quit clears the pending flag. Without it, the second pass onwards would be refused
        // with Waiting and the limit would never be reached.
        deliverRecord(quit);
    }
    // id-0 to id-15 fill the map and the remaining 24 requests are refused. The traffic is cleared
    // on each pass, so the response checked below is the one to id-39.
    EXPECT_EQ(accepted, 16u);
    EXPECT_EQ(panel().session.pendingExternalRequests.size(), 16u);
    // The refused ones were answered with failure.
    EXPECT_EQ(xmlValue(responses(kSetResponse).at(0).payload, u"//response/status"), u"failure");

    // A request that replaces an entry already held is still served.
    container.clear();
    // id-3 is among the sixteen held, so serving it overwrites an entry and the size stays at 16.
    // The limit applies to new ids only.
    requestText(kSetRequest, setPayload(u"id-3", u"off"));
    EXPECT_EQ(preferenceRequests(container, u"OFF"), std::vector<Text>{u"id-3"});
    EXPECT_EQ(panel().session.pendingExternalRequests.size(), 16u);
}

}  // namespace
