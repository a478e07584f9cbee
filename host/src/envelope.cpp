// SPDX-License-Identifier: MIT
// Conversions between HostMessage and Envelope; see envelope.h.
#include "envelope.h"

#include "utf.h"

namespace host {

Envelope Envelope::fromHostMessage(const HostMessage& m) {
    Envelope e;
    e.targetType = toUtf8(m.targetType);
    e.targetID = toUtf8(m.targetID);
    e.targetVersion = toUtf8(m.targetVersion);
    e.targetInstanceID = toUtf8(m.targetInstanceID);
    e.sourceID = toUtf8(m.sourceID);
    e.sourceVersion = toUtf8(m.sourceVersion);
    e.sourceInstanceID = toUtf8(m.sourceInstanceID);
    e.message = toUtf8(m.message);
    e.payload = toUtf8(m.payload);
    // Any nonzero value counts as asynchronous; the way back through OutgoingMessage writes just 0
    // or 1.
    e.async = m.async != 0;
    return e;
}

// The order of this list fixes the indices used below, so a text inserted here shifts every later
// one. All texts are in place before the first pointer is taken. Short strings may keep their
// characters inside the string object itself, so changing or relocating texts_ afterwards would
// leave message_ with dangling pointers.
OutgoingMessage::OutgoingMessage(const Envelope& e)
    : texts_{toUtf16(e.targetType), toUtf16(e.targetID),      toUtf16(e.targetVersion),    toUtf16(e.targetInstanceID),
             toUtf16(e.sourceID),   toUtf16(e.sourceVersion), toUtf16(e.sourceInstanceID), toUtf16(e.message),
             toUtf16(e.payload),    std::u16string()} {
    message_.version = 3;
    message_.targetType = texts_[0].c_str();
    message_.targetID = texts_[1].c_str();
    message_.targetVersion = texts_[2].c_str();
    message_.targetInstanceID = texts_[3].c_str();
    message_.sourceID = texts_[4].c_str();
    message_.sourceVersion = texts_[5].c_str();
    message_.sourceInstanceID = texts_[6].c_str();
    message_.message = texts_[7].c_str();
    message_.payload = texts_[8].c_str();
    message_.async = e.async ? 1 : 0;
    message_.flagB = 1;
    message_.extraText = texts_[9].c_str();
}

}  // namespace host
