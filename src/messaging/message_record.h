// SPDX-License-Identifier: MIT
// MessageRecord: the library's owned copy of one message, with the two
// conversions to and from the boundary's HostMessage; MessageReply: what a
// handler answers.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/text.h"
#include "fontspanel/host_interface.h"

struct MessageRecord {
    Text targetType = u"Invalid";
    Text targetID;
    Text targetVersion;
    Text targetInstanceID;
    Text sourceID;
    Text sourceVersion;
    Text sourceInstanceID;
    Text extraText;
    Text message;
    Text payload;
    uint8_t async = 0;
    uint8_t flagB = 1;
    uint8_t flagC = 0;
    uint8_t flagD = 0;
    uint8_t flagE = 0;
    uint8_t flagF = 0;

    // Incoming: the caller has checked the nine mandatory texts. Fields beyond
    // the record's version are never read.
    [[nodiscard]] static MessageRecord fromHostMessage(const HostMessage& message);

    // All three sender fields, whatever the record held: for the clients that
    // always speak as themselves.
    void setSender(const Text& id, const Text& version, const Text& instance) {
        sourceID = id;
        sourceVersion = version;
        sourceInstanceID = instance;
    }

    // Outgoing view (version 3) pointing into this record's own strings; valid
    // until the record changes or dies, so for one sendCallback call.
    [[nodiscard]] HostMessage toHostMessage() const;
};

// One delivery as the container handed it: views of its texts, read in
// place. Valid for the duration of the processMessage call that made it.
struct MessageView {
    TextRef targetType = u"Invalid";
    TextRef targetID = u"";
    TextRef targetVersion = u"";
    TextRef targetInstanceID = u"";
    TextRef sourceID = u"";
    TextRef sourceVersion = u"";
    TextRef sourceInstanceID = u"";
    TextRef extraText = u"";
    TextRef message = u"";
    TextRef payload = u"";
    uint8_t async = 0;
    uint8_t flagB = 1;
    uint8_t flagC = 0;
    uint8_t flagD = 0;
    uint8_t flagE = 0;
    uint8_t flagF = 0;

    // As MessageRecord::fromHostMessage reads the message, without copying.
    [[nodiscard]] static MessageView fromHostMessage(const HostMessage& message);
    // Views of a record's texts, valid while the record is unchanged.
    [[nodiscard]] static MessageView of(const MessageRecord& record);
    // An owned copy, for a handler that keeps the message beyond the call.
    [[nodiscard]] MessageRecord record() const;
};

// Where an outgoing record goes.
struct Destination {
    Text type;
    Text id;
    Text version;
    Text instanceID;
};

// Who an outgoing record speaks as.
struct Sender {
    Text id;
    Text version;
    Text instanceID;
};

// The one way an outgoing record is made. The sender rule: a client that
// always speaks as itself passes its identity, which then fills all three
// sender fields whatever else holds; without one they stay empty, for
// ProcessMessageManager::sendMessage to fill from the plug-in's identity (or,
// sent straight through a callback, to go out empty).
[[nodiscard]] MessageRecord outgoingRecord(const Destination& to, const Text& message, const Text& payload,
                                           uint8_t async, const Sender* from = nullptr);

struct MessageReply {
    Text text;
    // When set, this static text is the reply and `text` is ignored.
    const char16_t* staticText = nullptr;

    [[nodiscard]] static MessageReply fromStatic(const char16_t* s) {
        MessageReply r;
        r.staticText = s;
        return r;
    }
    [[nodiscard]] static MessageReply fromText(Text t) {
        MessageReply r;
        r.text = std::move(t);
        return r;
    }
    [[nodiscard]] Text value() const { return staticText ? Text(staticText) : text; }
};

// Static replies used all over the panel.
inline constexpr const char16_t* kReplySuccess = u"Success";
inline constexpr const char16_t* kReplyFailure = u"Failure";
inline constexpr const char16_t* kReplyError = u"<error/>";

// The library's release function: frees a text allocated by processMessage.
bool releaseLibraryText(const char16_t* text);

// Sends `record` through `send` and copies the reply, releasing the
// container's text exactly once. Empty reply without a callback, and on a
// thread whose sends have stopped.
[[nodiscard]] Text sendThroughCallback(HostSendCallback send, const MessageRecord& record);
// From the calling thread on, sends are skipped (empty reply) once *stop
// holds: a worker asked to stop then waits for no send but the one under
// way. Null ends it. Set by the thread for itself; a handful of threads at
// a time.
void stopThisThreadsSendsWhen(const std::atomic<bool>* stop);
