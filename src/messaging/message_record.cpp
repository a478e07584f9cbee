// Conversions between HostMessage and MessageRecord, and the reply handover.
#include "messaging/message_record.h"

#include <utility>

namespace {
Text copyText(const char16_t* p) { return p ? Text(p) : Text(); }
}  // namespace

MessageRecord::MessageRecord(const MessageRecord& o)
    : targetType(o.targetType), targetID(o.targetID), targetVersion(o.targetVersion),
      targetInstanceID(o.targetInstanceID), sourceID(o.sourceID), sourceVersion(o.sourceVersion),
      sourceInstanceID(o.sourceInstanceID), extraText(o.extraText), message(o.message), payload(o.payload),
      async(o.async), flagB(o.flagB), flagC(o.flagC), flagD(o.flagD), flagE(o.flagE), flagF(o.flagF) {}

MessageRecord& MessageRecord::operator=(const MessageRecord& o) {
    if (this != &o) {
        MessageRecord copy(o);
        *this = std::move(copy);
    }
    return *this;
}

MessageRecord::MessageRecord(MessageRecord&& o) noexcept
    : targetType(std::move(o.targetType)), targetID(std::move(o.targetID)), targetVersion(std::move(o.targetVersion)),
      targetInstanceID(std::move(o.targetInstanceID)), sourceID(std::move(o.sourceID)),
      sourceVersion(std::move(o.sourceVersion)), sourceInstanceID(std::move(o.sourceInstanceID)),
      extraText(std::move(o.extraText)), message(std::move(o.message)), payload(std::move(o.payload)),
      async(o.async), flagB(o.flagB), flagC(o.flagC), flagD(o.flagD), flagE(o.flagE), flagF(o.flagF) {}

MessageRecord& MessageRecord::operator=(MessageRecord&& o) noexcept {
    targetType = std::move(o.targetType);
    targetID = std::move(o.targetID);
    targetVersion = std::move(o.targetVersion);
    targetInstanceID = std::move(o.targetInstanceID);
    sourceID = std::move(o.sourceID);
    sourceVersion = std::move(o.sourceVersion);
    sourceInstanceID = std::move(o.sourceInstanceID);
    extraText = std::move(o.extraText);
    message = std::move(o.message);
    payload = std::move(o.payload);
    async = o.async;
    flagB = o.flagB;
    flagC = o.flagC;
    flagD = o.flagD;
    flagE = o.flagE;
    flagF = o.flagF;
    view_ = HostMessage{};
    return *this;
}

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

const HostMessage* MessageRecord::toHostMessage() {
    view_ = HostMessage{};
    view_.version = 3;
    view_.targetType = targetType.c_str();
    view_.targetID = targetID.c_str();
    view_.targetVersion = targetVersion.c_str();
    view_.targetInstanceID = targetInstanceID.c_str();
    view_.sourceID = sourceID.c_str();
    view_.sourceVersion = sourceVersion.c_str();
    view_.sourceInstanceID = sourceInstanceID.c_str();
    view_.message = message.c_str();
    view_.payload = payload.c_str();
    view_.async = async;
    view_.flagB = flagB;
    view_.flagC = flagC;
    view_.extraText = extraText.c_str();
    view_.flagD = flagD;
    view_.flagE = flagE;
    view_.flagF = flagF;
    return &view_;
}

bool releaseLibraryText(const char16_t* text) {
    delete[] text;
    return true;
}

Text sendThroughCallback(HostSendCallback send, MessageRecord& record) {
    if (!send) return {};
    ReleaseFunction release = nullptr;
    const char16_t* reply = send(record.toHostMessage(), &release);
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
