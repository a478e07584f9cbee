// SPDX-License-Identifier: MIT
// Dispatch by name, the send forms and the command centre client.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/named_lock.h"
#include "messaging/command_center_client.h"
#include "messaging/handler_binder.h"
#include "messaging/process_message_manager.h"
#include "support/fake_container.h"
#include "support/panel_fixture.h"

namespace {

// Checks both directions of message traffic: incoming records that dispatchMessage hands to a
// registered handler, and outgoing ones whose address fields the fake container records. Handlers
// live in two tables reached through free functions, one for handlers that take the payload and
// one for those that take the whole record. The fixture registers its own names there and removes
// them afterwards. The HandlerBinder tests fill the same tables through the binder, which holds
// each name against a message table first, and then dispatch to an Owner to see which object ran
// and whether its lock was held.
class DispatcherTest : public PanelTest {
protected:
    void SetUp() override {
        construct();
        PayloadHandlerEntry payload;
        payload.handler = [](ProcessMessageManager&, TextRef p) { return MessageReply::fromText(u"payload:" + Text(p)); };
        RecordHandlerEntry record;
        record.handler = [](ProcessMessageManager&, const MessageRecord& r) {
            return MessageReply::fromText(u"record:" + r.sourceID + u"/" + r.targetInstanceID);
        };
        // One name goes into both tables with handlers that answer differently, so the reply tells
        // which table was used.
        payloadHandlerTable()[u"Test.Both"] = payload;
        recordHandlerTable()[u"Test.Both"] = record;
        recordHandlerTable()[u"Test.Record"] = record;
        // A copy of the entry that works under Test.Record, differing in boundObject alone, so a
        // refusal can be put down to that field.
        RecordHandlerEntry bound = record;
        bound.boundObject = manager.get();
        recordHandlerTable()[u"Test.BoundRecord"] = bound;
    }
    // The tables outlive the fixture. An entry left behind would be seen by later tests, and the
    // bound one would keep a pointer to a manager that is gone.
    void TearDown() override {
        for (const char16_t* n : {u"Test.Both", u"Test.Record", u"Test.BoundRecord"}) {
            payloadHandlerTable().erase(n);
            recordHandlerTable().erase(n);
        }
    }
    // Sends a fixed record under the given name and keeps the return value in lastResult, because
    // the reply by itself does not tell an unhandled message from an empty answer.
    MessageReply dispatch(const Text& name) {
        MessageRecord r;
        r.message = name;
        r.payload = u"<p/>";
        r.sourceID = u"Sender_BL";
        r.targetInstanceID = u"inst-7";
        MessageReply reply;
        lastResult = manager->dispatchMessage(MessageView::of(r), reply);
        return reply;
    }
    bool lastResult = false;
};

TEST_F(DispatcherTest, PayloadTableIsSearchedFirst) {
    EXPECT_EQ(dispatch(u"Test.Both").value(), u"payload:<p/>");
    EXPECT_TRUE(lastResult);
}

TEST_F(DispatcherTest, RecordHandlerReceivesTheWholeRecord) {
    EXPECT_EQ(dispatch(u"Test.Record").value(), u"record:Sender_BL/inst-7");
}

TEST_F(DispatcherTest, UnknownNamesAndBoundRecordEntriesTakeTheUnhandledPath) {
    for (const char16_t* name : {u"Test.Unknown", u"Test.BoundRecord"}) {
        SCOPED_TRACE(u8(name));
        container.clear();
        EXPECT_EQ(dispatch(name).value(), u"");
        EXPECT_FALSE(lastResult);
        const auto lines = container.lines();
        // The container was cleared for this name, so the warning is the single line that the
        // dispatch wrote. A record entry with a bound object is treated exactly like a name that
        // is not registered.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 20);
        EXPECT_EQ(lines[0].component, u"FontsAppBL");
        EXPECT_EQ(lines[0].subComponent, u"ProcessMessageManager");
        EXPECT_EQ(lines[0].operation, u"MethodNotFound");
        EXPECT_EQ(lines[0].text, u"WARN: " + Text(name) + u" message is not defined");
    }
}

// The sender's id was given and stays; version and instance were empty and are taken from the
// manager.
TEST_F(DispatcherTest, SendMessageFillsOnlyEmptySenderFields) {
    MessageRecord r;
    r.sourceID = u"Other_BL";
    r.message = u"Hello";
    Text reply;
    manager->sendMessage(reply, r);
    const auto sent = container.sent(u"Hello");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sourceID, u"Other_BL");
    EXPECT_EQ(sent[0].sourceVersion, u"1.0");
    EXPECT_EQ(sent[0].sourceInstanceID, u"inst-1");
}

TEST_F(DispatcherTest, SendFormsAddressTheirTargets) {
    Text reply;
    manager->sendToCore(reply, u"m1", u"p");
    manager->postToCore(reply, u"m2", u"p");
    manager->sendToContainer(reply, u"m3", u"p");
    manager->postToContainer(reply, u"m4", u"p");
    manager->sendToApplet(reply, u"FontsPanel_UI", u"1.0", u"m5", u"p");
    manager->postToApplet(reply, u"HomePanel_BL", u"1.0", u"m6", u"p");
    struct Expect {
        const char16_t* type;
        const char16_t* id;
        uint8_t async;
    } expected[] = {{u"Core", u"", 0},
                    {u"Core", u"", 1},
                    {u"Container", u"", 0},
                    {u"Container", u"", 1},
                    {u"Applet", u"FontsPanel_UI", 0},
                    {u"Applet", u"HomePanel_BL", 1}};
    const auto sent = container.sent();
    // Has to stop the test on a mismatch: the loop runs to sent.size() and would read past the six
    // expected rows if more messages had gone out.
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].targetType, expected[i].type);
        EXPECT_EQ(sent[i].targetID, expected[i].id);
        EXPECT_EQ(sent[i].async, expected[i].async);
        EXPECT_EQ(sent[i].targetInstanceID, u"");
        EXPECT_EQ(sent[i].flagB, 1);
        EXPECT_EQ(sent[i].sourceID, u"FontsPanel_BL");
    }
}

TEST_F(DispatcherTest, RelatedAppletIsLearnedOnce) {
    // The relation request goes to the core with an empty target id, so its reply is scripted
    // under an empty id as well.
    container.reply(u"", u"GetAppletRelation",
                    u"<relation><relative_name>Sibling_BL</relative_name><relative_version>2.1</relative_version>"
                    u"</relation>");
    Text reply;
    manager->sendToRelatedApplet(reply, u"ShowView", u"<v/>", true);
    manager->sendToRelatedApplet(reply, u"ShowView", u"<v/>", true);
    // Two sends cause one relation request: the name and version learnt from the first reply
    // address the second message too.
    EXPECT_EQ(container.sentNames(), (std::vector<Text>{u"GetAppletRelation", u"ShowView", u"ShowView"}));
    const auto views = container.sent(u"ShowView");
    EXPECT_EQ(views[0].targetID, u"Sibling_BL");
    EXPECT_EQ(views[0].targetVersion, u"2.1");
    EXPECT_EQ(views[0].targetType, u"Applet");
    EXPECT_EQ(views[0].async, 1);
    EXPECT_EQ(container.sent(u"GetAppletRelation")[0].targetType, u"Core");
}

TEST_F(DispatcherTest, RelationWithoutNameIsAskedAgain) {
    container.reply(u"", u"GetAppletRelation", u"not xml");
    Text reply;
    manager->sendToRelatedApplet(reply, u"ShowView", u"", false);
    manager->sendToRelatedApplet(reply, u"ShowView", u"", false);
    // A reply without a relative's name is not remembered, so the next send asks once more. The
    // message itself still goes out, with an empty target id.
    EXPECT_EQ(container.count(u"GetAppletRelation"), 2u);
    EXPECT_EQ(container.sent(u"ShowView")[0].targetID, u"");
}

TEST_F(DispatcherTest, HighDpiOnlyForOne) {
    // The element's text has to be exactly "1"; "true" does not count, and a missing element reads
    // as false.
    struct Case {
        const char16_t* element;
        bool expected;
    } cases[] = {{u"<isHighDPI>1</isHighDPI>", true},
                 {u"<isHighDPI>true</isHighDPI>", false},
                 {u"<isHighDPI>0</isHighDPI>", false},
                 {u"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.element));
        ProcessMessageManager base;
        base.initialize(u"<CommandLineArguments><appletID>A</appletID>" + Text(c.element) + u"</CommandLineArguments>",
                        container.callbacks());
        EXPECT_EQ(base.isHighDPI, c.expected);
        EXPECT_EQ(base.appletID, u"A");
    }
    // Arguments that do not parse leave the id empty, and initialize still returns 1 for an empty
    // text without callbacks.
    ProcessMessageManager broken;
    broken.initialize(u"<CommandLineArguments><appletID>", container.callbacks());
    EXPECT_TRUE(broken.appletID.empty());
    EXPECT_EQ(broken.initialize(u"", HostCallbacks{}), 1);
}

TEST_F(DispatcherTest, CommandCenterClientAddressesTheAgent) {
    CommandCenterClient client(manager->getHostCallbacks(), u"FontsPanel_BL", u"1.0", u"inst-1");
    // An empty first argument is refused before anything reaches the container, even though a
    // payload is given.
    EXPECT_FALSE(client.sendToCommandCenter(u"", u"<x/>", u"X", u"", u""));
    EXPECT_TRUE(container.sent().empty());
    EXPECT_TRUE(client.sendToSyncAgent(u"vesk.fonts.FontsInfoRequest", u"<request/>"));
    const auto sent = container.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetType, u"CmdCtr");
    EXPECT_EQ(sent[0].targetID, u"VESK");
    EXPECT_EQ(sent[0].targetVersion, u"");
    EXPECT_EQ(sent[0].targetInstanceID, u"");
    EXPECT_EQ(sent[0].async, 1);
    EXPECT_EQ(sent[0].sourceID, u"FontsPanel_BL");
    EXPECT_EQ(sent[0].sourceVersion, u"1.0");
    EXPECT_EQ(sent[0].sourceInstanceID, u"inst-1");
}

TEST_F(DispatcherTest, NoSendCallbackMeansEmptyReplies) {
    ProcessMessageManager silent;
    silent.initialize(u"<CommandLineArguments/>", HostCallbacks{});
    // Starts with old content to show that the result is empty rather than whatever the caller's
    // text held before.
    Text reply = u"stale";
    EXPECT_EQ(silent.sendToCore(reply, u"m", u""), u"");
    CommandCenterClient client(silent.getHostCallbacks(), u"a", u"b", u"c");
    // True although no callback exists to carry the message, so the return value is no proof of
    // delivery.
    EXPECT_TRUE(client.sendToSyncAgent(u"m", u""));
}

// ---- Binding names to component handlers ---------------------------------------

struct Counter {
    // Not owned. Owner's constructor points it at the lock of the same object, and hit relies on
    // it being set.
    NamedLock* lock = nullptr;
    int calls = 0;
    bool lockedForOthers = false;
    MessageReply hit(TextRef payload) {
        ++calls;
        // The lock is probed from a second thread because the question is what others see while
        // the handler runs. A successful try is undone at once, or the lock would stay taken by a
        // thread that has ended. The join makes the flag final before the handler returns.
        std::thread([this] {
            lockedForOthers = !lock->try_lock();
            if (!lockedForOthers) lock->unlock();
        }).join();
        return MessageReply::fromText(u"hit:" + Text(payload));
    }
    MessageReply record(const MessageRecord& r) { return MessageReply::fromText(u"record:" + r.sourceID); }
};

struct Owner : ProcessMessageManager {
    // Runs after both members are constructed, so the address is valid. It ties the counter to
    // this very object; a copied counter would still point at the first one's lock.
    Owner() { counter.lock = &MessengerLock; }
    NamedLock MessengerLock;
    Counter counter;
};

// One row for each handler kind, so that the binder can be tried with a matching kind, the other
// kind and none.
constexpr PanelMessage kTestMessages[] = {
    {u"Test.Bind", HandlerKind::Payload, false, false},
    {u"Test.BindRecord", HandlerKind::Record, false, false},
    {u"Test.Subscribed", HandlerKind::None, true, false},
};

TEST(HandlerBinderTest, ANameIsBoundOnceAndRunsOnTheReceiversComponentUnderItsLock) {
    HandlerBinder<Owner> bind(kTestMessages);
    bind.payload(u"Test.Bind", &Owner::counter, &Counter::hit);
    // Binding the same handler a second time is refused too; the check is on the name, not on
    // whether anything would change.
    EXPECT_THROW(bind.payload(u"Test.Bind", &Owner::counter, &Counter::hit), std::logic_error);
    EXPECT_THROW(bind.record(u"Test.Bind", &Owner::counter, &Counter::record), std::logic_error);
    bind.record(u"Test.BindRecord", &Owner::counter, &Counter::record);

    // Two owners of the same type show that a bound name is not tied to an object: the call lands
    // on the manager that dispatches, and the other one's count stays 0.
    Owner first;
    Owner receiver;
    MessageRecord record;
    record.sourceID = u"Sender_BL";
    MessageReply reply;
    const auto deliver = [&](const char16_t* name, const char16_t* payload) {
        record.message = name;
        record.payload = payload;
        return receiver.dispatchMessage(MessageView::of(record), reply);
    };
    EXPECT_TRUE(deliver(u"Test.Bind", u"x"));
    EXPECT_EQ(reply.value(), u"hit:x");
    EXPECT_EQ(receiver.counter.calls, 1);
    EXPECT_EQ(first.counter.calls, 0);
    EXPECT_TRUE(receiver.counter.lockedForOthers);
    EXPECT_TRUE(deliver(u"Test.BindRecord", u""));
    EXPECT_EQ(reply.value(), u"record:Sender_BL");

    // Another manager's registration binds the names anew.
    HandlerBinder<Owner> again(kTestMessages);
    // The name is still in the global table from the first binder, so the rule of binding once
    // holds per binder. Without the lock, the probe in hit gets it and lockedForOthers turns
    // false.
    again.payload(u"Test.Bind", &Owner::counter, &Counter::hit, /*takeLock=*/false);
    EXPECT_TRUE(deliver(u"Test.Bind", u"y"));
    EXPECT_FALSE(receiver.counter.lockedForOthers);

    payloadHandlerTable().erase(u"Test.Bind");
    recordHandlerTable().erase(u"Test.BindRecord");
}

TEST(HandlerBinderTest, TheMessageTableDecidesWhatMayBeBound) {
    HandlerBinder<Owner> bind(kTestMessages);
    // No row, a row of the other kind, a row with no handler.
    EXPECT_THROW(bind.payload(u"Test.Unlisted", &Owner::counter, &Counter::hit), std::logic_error);
    EXPECT_THROW(bind.payload(u"Test.BindRecord", &Owner::counter, &Counter::hit), std::logic_error);
    EXPECT_THROW(bind.record(u"Test.Bind", &Owner::counter, &Counter::record), std::logic_error);
    EXPECT_THROW(bind.payload(u"Test.Subscribed", &Owner::counter, &Counter::hit), std::logic_error);
    // A refused name leaves no entry behind in the table.
    EXPECT_FALSE(payloadHandlerTable().count(u"Test.Unlisted"));

    bind.payload(u"Test.Bind", &Owner::counter, &Counter::hit);
    // The row without a handler kind does not count as open: the check passes below once the
    // payload and record rows are bound, though Test.Subscribed never is.
    EXPECT_THROW(bind.requireComplete(), std::logic_error);  // Test.BindRecord has no handler yet
    bind.record(u"Test.BindRecord", &Owner::counter, &Counter::record);
    EXPECT_NO_THROW(bind.requireComplete());

    payloadHandlerTable().erase(u"Test.Bind");
    recordHandlerTable().erase(u"Test.BindRecord");
}

}  // namespace
