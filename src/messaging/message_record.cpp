// SPDX-License-Identifier: MIT
// Conversions between HostMessage and MessageRecord, and the reply handover.
#include "messaging/message_record.h"

#include <utility>

namespace {
Text copyText(const char16_t* p) { return p ? Text(p) : Text(); }
}  // namespace

MessageRecord MessageRecord::fromHostMessage(const HostMessage& m) {
    MessageRecord r;
    r.targetType = copyText(m.targetType);
    r.targetID = copyText(m.targetID);
    r.targetVersion = copyText(m.targetVersion);
    r.targetInstanceID = copyText(m.targetInstanceID);
    r.sourceID = copyText(m.sourceID);
    r.sourceVersion = copyText(m.sourceVersion);
    r.sourceInstanceID = copyText(m.sourceInstanceID);
    r.message = copyText(m.message);
    r.payload = copyText(m.payload);
    r.async = m.async;
    r.flagB = m.flagB;
    r.flagC = m.flagC;
    if (m.version > 1) {
        r.extraText = copyText(m.extraText);
        r.flagD = m.flagD;
    }
    if (m.version > 2) {
        r.flagE = m.flagE;
        r.flagF = m.flagF;
    }
    return r;
}

HostMessage MessageRecord::toHostMessage() const {
    HostMessage view{};
    view.version = 3;
    view.targetType = targetType.c_str();
    view.targetID = targetID.c_str();
    view.targetVersion = targetVersion.c_str();
    view.targetInstanceID = targetInstanceID.c_str();
    view.sourceID = sourceID.c_str();
    view.sourceVersion = sourceVersion.c_str();
    view.sourceInstanceID = sourceInstanceID.c_str();
    view.message = message.c_str();
    view.payload = payload.c_str();
    view.async = async;
    view.flagB = flagB;
    view.flagC = flagC;
    view.extraText = extraText.c_str();
    view.flagD = flagD;
    view.flagE = flagE;
    view.flagF = flagF;
    return view;
}

MessageRecord outgoingRecord(const Destination& to, const Text& message, const Text& payload, uint8_t async,
                             const Sender* from) {
    MessageRecord record;
    record.targetType = to.type;
    record.targetID = to.id;
    record.targetVersion = to.version;
    record.targetInstanceID = to.instanceID;
    if (from) record.setSender(from->id, from->version, from->instanceID);
    record.message = message;
    record.payload = payload;
    record.async = async;
    return record;
}

bool releaseLibraryText(const char16_t* text) {
    delete[] text;
    return true;
}

Text sendThroughCallback(HostSendCallback send, const MessageRecord& record) {
    if (!send) return {};
    ReleaseFunction release = nullptr;
    const HostMessage view = record.toHostMessage();
    const char16_t* reply = send(&view, &release);
    if (!reply) return {};
    // Released on every path, also when the copy runs out of memory.
    struct Releaser {
        ReleaseFunction release;
        const char16_t* text;
        ~Releaser() {
            if (release) release(text);
        }
    } releaser{release, reply};
    return Text(reply);
}
