// MessageRecord: the library's owned copy of one message, with the two
// conversions to and from the boundary's HostMessage; MessageReply: what a
// handler answers.
#pragma once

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

    MessageRecord() = default;
    // Copies take the texts and flags; the view is per object and starts zeroed.
    MessageRecord(const MessageRecord& other);
    MessageRecord& operator=(const MessageRecord& other);
    MessageRecord(MessageRecord&& other) noexcept;
    MessageRecord& operator=(MessageRecord&& other) noexcept;
    ~MessageRecord() = default;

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
    [[nodiscard]] const HostMessage* toHostMessage();

private:
    HostMessage view_{};
};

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
// container's text exactly once. Empty reply without a callback.
[[nodiscard]] Text sendThroughCallback(HostSendCallback send, MessageRecord& record);
