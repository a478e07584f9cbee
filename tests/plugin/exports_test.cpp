// SPDX-License-Identifier: MIT
// The C boundary in-process: MessageRecord conversions, reply handover and
// release, and the checks of processMessage.
#include <gtest/gtest.h>

#include <cstring>

#include "fontspanel/host_interface.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "support/fake_container.h"

namespace {

// A complete incoming record whose texts point into `texts`.
struct IncomingMessage {
    // The order matters: it matches the assignments in the constructor and the field list in
    // IncompleteRecordsAreRefused. Tests pick entries by index, 7 for the message name and 8 for
    // the payload.
    Text texts[9] = {u"Applet", u"FontsPanel_BL", u"1.0", u"inst-9", u"Sender", u"2.0", u"s-1", u"Test.Echo", u"<p/>"};
    HostMessage host{};

    // The host record borrows its pointers from this object's own texts. A copy would still point
    // into the source object, and assigning to an entry of texts can move its characters, so a
    // test that changes one sets the matching host pointer again. The trailing fields that are not
    // set here stay zero from the member initializer.
    explicit IncomingMessage(int32_t version = 3) {
        host.version = version;
        host.targetType = texts[0].c_str();
        host.targetID = texts[1].c_str();
        host.targetVersion = texts[2].c_str();
        host.targetInstanceID = texts[3].c_str();
        host.sourceID = texts[4].c_str();
        host.sourceVersion = texts[5].c_str();
        host.sourceInstanceID = texts[6].c_str();
        host.message = texts[7].c_str();
        host.payload = texts[8].c_str();
        host.async = 1;
        // 7 and 8 differ from each other and from the defaults of a fresh record, so a flag that
        // is swapped or not read shows up.
        host.flagB = 7;
        host.flagC = 8;
    }
};

// Handlers the tests register in the process-wide tables.
class BoundaryTest : public ::testing::Test {
protected:
    // One handler for each kind of reply: an owned text, a static text and an empty reply. Tests
    // reach them through processMessage by the message name.
    void SetUp() override {
        PayloadHandlerEntry echo;
        echo.handler = [](ProcessMessageManager&, TextRef payload) { return MessageReply::fromText(Text(payload)); };
        payloadHandlerTable()[u"Test.Echo"] = echo;
        PayloadHandlerEntry success;
        success.handler = [](ProcessMessageManager&, TextRef) { return MessageReply::fromStatic(kReplySuccess); };
        payloadHandlerTable()[u"Test.Static"] = success;
        PayloadHandlerEntry empty;
        empty.handler = [](ProcessMessageManager&, TextRef) { return MessageReply{}; };
        payloadHandlerTable()[u"Test.Empty"] = empty;
    }
    // The table outlives the fixture, so the entries are removed to keep later tests in the same
    // process from finding them.
    void TearDown() override {
        payloadHandlerTable().erase(u"Test.Echo");
        payloadHandlerTable().erase(u"Test.Static");
        payloadHandlerTable().erase(u"Test.Empty");
    }
};

TEST(BoundaryRecord, FreshRecordDefaults) {
    const MessageRecord r;
    EXPECT_EQ(r.targetType, u"Invalid");
    EXPECT_TRUE(r.targetID.empty() && r.payload.empty() && r.extraText.empty());
    EXPECT_EQ(r.async, 0);
    EXPECT_EQ(r.flagB, 1);
    EXPECT_EQ(r.flagC + r.flagD + r.flagE + r.flagF, 0);
}

TEST(BoundaryRecord, VersionDecidesWhichTrailingFieldsAreRead) {
    const char16_t extra[] = u"extra";
    // Version 1 ends at flagC, version 2 adds extraText and flagD, and version 3 adds flagE and
    // flagF.
    struct Case {
        int32_t version;
        bool readsExtra;
        bool readsEF;
    } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        IncomingMessage in(c.version);
        // Garbage where an old record has no fields: must not be read.
        in.host.extraText = c.readsExtra ? extra : reinterpret_cast<const char16_t*>(uintptr_t{1});
        // The flags are set for every version, so a value from beyond the record's version would
        // be noticed. With version 2 the result must be flagD 4 but flagE and flagF 0.
        in.host.flagD = 4;
        in.host.flagE = 5;
        in.host.flagF = 6;
        const MessageRecord r = MessageRecord::fromHostMessage(in.host);
        EXPECT_EQ(r.message, u"Test.Echo");
        EXPECT_EQ(r.sourceInstanceID, u"s-1");
        EXPECT_EQ(r.async, 1);
        EXPECT_EQ(r.flagB, 7);
        EXPECT_EQ(r.flagC, 8);
        EXPECT_EQ(r.extraText, c.readsExtra ? Text(u"extra") : Text());
        EXPECT_EQ(r.flagD, c.readsExtra ? 4 : 0);
        EXPECT_EQ(r.flagE, c.readsEF ? 5 : 0);
        EXPECT_EQ(r.flagF, c.readsEF ? 6 : 0);
    }
}

TEST(BoundaryRecord, OutgoingViewIsVersion3AndPointsIntoTheRecord) {
    MessageRecord r;
    r.targetType = u"CmdCtr";
    r.message = u"m";
    r.payload = u"<x/>";
    r.flagF = 9;
    const HostMessage view = r.toHostMessage();
    EXPECT_EQ(view.version, 3);
    // Both sides are pointers, so this compares addresses: the view owns no text. The record must
    // outlive the view and keep its strings unchanged while the view is in use.
    EXPECT_EQ(view.targetType, r.targetType.c_str());
    EXPECT_EQ(Text(view.payload), u"<x/>");
    // An empty text goes out as a pointer to an empty string and not as null; processMessage
    // refuses null in the same field.
    EXPECT_EQ(Text(view.targetID), u"");
    EXPECT_EQ(view.flagB, 1);
    EXPECT_EQ(view.flagF, 9);

    const MessageRecord copy(r);
    EXPECT_EQ(copy.payload, r.payload);
    EXPECT_EQ(copy.flagF, 9);
}

TEST(BoundaryRecord, ContainerReplyIsCopiedThenReleasedOnce) {
    FakeContainer container;
    container.reply(u"Some_CoreExt", u"Ask", u"answer");
    const HostCallbacks cb = container.callbacks();
    MessageRecord r;
    // Target ID and message together select the reply registered with the container above.
    r.targetID = u"Some_CoreExt";
    r.message = u"Ask";
    EXPECT_EQ(sendThroughCallback(cb.sendCallback, r), u"answer");
    EXPECT_EQ(container.releaseCalls(), 1);
    EXPECT_EQ(container.outstandingReplies(), 0);
    // A static reply comes without a release function and is only copied.
    container.setStaticReplies(true);
    EXPECT_EQ(sendThroughCallback(cb.sendCallback, r), u"answer");
    // The count stays at 1 from the first call, which shows that the static reply was not
    // released.
    EXPECT_EQ(container.releaseCalls(), 1);
    // Without a callback the answer is an empty text.
    EXPECT_EQ(sendThroughCallback(nullptr, r), u"");
}

TEST_F(BoundaryTest, AHandlerReadsTheContainersPayloadInPlace) {
    const char16_t* seen = nullptr;
    size_t seenSize = 0;
    PayloadHandlerEntry peek;
    // The lambda keeps references to the locals seen and seenSize, so its table entry must be
    // erased before this test returns. TearDown does not know this name.
    peek.handler = [&](ProcessMessageManager&, TextRef payload) {
        seen = payload.data();
        seenSize = payload.size();
        return MessageReply::fromStatic(kReplySuccess);
    };
    payloadHandlerTable()[u"Test.Peek"] = peek;
    IncomingMessage in;
    in.texts[7] = u"Test.Peek";
    in.host.message = in.texts[7].c_str();
    ReleaseFunction release = nullptr;
    EXPECT_EQ(processMessage(&in.host, &release), kReplySuccess);
    payloadHandlerTable().erase(u"Test.Peek");
    // The address is compared, not the characters: a handler given a copy of the payload would see
    // another address.
    EXPECT_EQ(seen, in.host.payload);
    EXPECT_EQ(seenSize, in.texts[8].size());
}

TEST_F(BoundaryTest, IncompleteRecordsAreRefused) {
    // Starts as a non-null value, so the check for null below proves that processMessage resets it
    // even when it refuses the call.
    ReleaseFunction release = &releaseLibraryText;
    EXPECT_EQ(Text(processMessage(nullptr, &release)), u"InvalidArguments");
    EXPECT_EQ(release, nullptr);
    // Each pass starts from a complete record and nulls a single pointer, so every one of the nine
    // texts is shown to be required by itself.
    for (int field = 0; field < 9; ++field) {
        SCOPED_TRACE(field);
        IncomingMessage in;
        const char16_t** fields[] = {&in.host.targetType,      &in.host.targetID,      &in.host.targetVersion,
                                     &in.host.targetInstanceID, &in.host.sourceID,      &in.host.sourceVersion,
                                     &in.host.sourceInstanceID, &in.host.message,       &in.host.payload};
        *fields[field] = nullptr;
        release = &releaseLibraryText;
        EXPECT_EQ(Text(processMessage(&in.host, &release)), u"InvalidArguments");
        EXPECT_EQ(release, nullptr);
    }
    IncomingMessage in;
    // The record is complete here; the missing place for the release function is enough for a
    // refusal.
    EXPECT_EQ(Text(processMessage(&in.host, nullptr)), u"InvalidArguments");
}

TEST_F(BoundaryTest, RepliesAreHandedOverByKind) {
    IncomingMessage in;
    ReleaseFunction release = nullptr;

    // A heap copy of an owned reply, freed by the library's release function.
    const char16_t* heap = processMessage(&in.host, &release);
    EXPECT_EQ(Text(heap), u"<p/>");
    // An ASSERT, because the next line calls through this pointer and the test has to stop if it
    // is null.
    ASSERT_NE(release, nullptr);
    // The text is gone after this call, so its content is compared before it.
    EXPECT_TRUE(release(heap));

    // A static reply is returned as that very text.
    in.texts[7] = u"Test.Static";
    in.host.message = in.texts[7].c_str();
    release = &releaseLibraryText;
    EXPECT_EQ(processMessage(&in.host, &release), kReplySuccess);
    EXPECT_EQ(release, nullptr);

    // An empty owned reply and an unknown name both give the static empty text.
    for (const char16_t* name : {u"Test.Empty", u"Nobody.Knows.This"}) {
        SCOPED_TRACE(u8(name));
        in.texts[7] = name;
        in.host.message = in.texts[7].c_str();
        release = &releaseLibraryText;
        EXPECT_EQ(Text(processMessage(&in.host, &release)), u"");
        EXPECT_EQ(release, nullptr);
    }
}

TEST_F(BoundaryTest, EmptyPayloadIsDispatched) {
    IncomingMessage in;
    // Empty differs from null: a null payload is refused with InvalidArguments, an empty one
    // reaches the handler. The static handler makes that visible, since an echoed empty payload
    // would look the same as the reply to an unknown name.
    in.texts[8] = u"";
    in.host.payload = in.texts[8].c_str();
    in.texts[7] = u"Test.Static";
    in.host.message = in.texts[7].c_str();
    ReleaseFunction release = nullptr;
    EXPECT_EQ(processMessage(&in.host, &release), kReplySuccess);
}

TEST(BoundaryExports, NullArgumentsReturnZero) {
    // The struct holds no callbacks but its address is valid, so in the first call only the
    // command line is null.
    const HostCallbacks callbacks{};
    EXPECT_EQ(initialize(nullptr, &callbacks), 0);
    EXPECT_EQ(initialize(u"<CommandLineArguments/>", nullptr), 0);
    EXPECT_EQ(finalize(nullptr), 0);
    // Releasing null counts as success, unlike the calls above, which return 0.
    EXPECT_TRUE(releaseLibraryText(nullptr));
}

}  // namespace
