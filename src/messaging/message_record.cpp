// SPDX-License-Identifier: MIT
// Conversions between HostMessage and MessageRecord, and the reply handover.
#include "messaging/message_record.h"

#include <thread>
#include <utility>

namespace {
// Turns a null pointer into an empty view, so code behind the boundary never has to test for null.
TextRef viewText(const char16_t* p) {
    return p ? TextRef(p) : TextRef(u"");
}
}  // namespace

// Copies no text: the views point into the container's memory. A null targetType reads as empty
// here, not as the default "Invalid".
MessageView MessageView::fromHostMessage(const HostMessage& m) {
    MessageView v;
    v.targetType = viewText(m.targetType);
    v.targetID = viewText(m.targetID);
    v.targetVersion = viewText(m.targetVersion);
    v.targetInstanceID = viewText(m.targetInstanceID);
    v.sourceID = viewText(m.sourceID);
    v.sourceVersion = viewText(m.sourceVersion);
    v.sourceInstanceID = viewText(m.sourceInstanceID);
    v.message = viewText(m.message);
    v.payload = viewText(m.payload);
    v.async = m.async;
    v.flagB = m.flagB;
    v.flagC = m.flagC;
    // Fields beyond the message's version are never read.
    if (m.version > 1) {
        // A version 1 message keeps the defaults, an empty extraText and flagD to flagF at 0;
        // version 2 brings extraText and flagD, version 3 also flagE and flagF.
        v.extraText = viewText(m.extraText);
        v.flagD = m.flagD;
    }
    if (m.version > 2) {
        v.flagE = m.flagE;
        v.flagF = m.flagF;
    }
    return v;
}

MessageView MessageView::of(const MessageRecord& r) {
    MessageView v;
    v.targetType = r.targetType;
    v.targetID = r.targetID;
    v.targetVersion = r.targetVersion;
    v.targetInstanceID = r.targetInstanceID;
    v.sourceID = r.sourceID;
    v.sourceVersion = r.sourceVersion;
    v.sourceInstanceID = r.sourceInstanceID;
    v.extraText = r.extraText;
    v.message = r.message;
    v.payload = r.payload;
    v.async = r.async;
    v.flagB = r.flagB;
    v.flagC = r.flagC;
    v.flagD = r.flagD;
    v.flagE = r.flagE;
    v.flagF = r.flagF;
    return v;
}

MessageRecord MessageView::record() const {
    MessageRecord r;
    r.targetType = targetType;
    r.targetID = targetID;
    r.targetVersion = targetVersion;
    r.targetInstanceID = targetInstanceID;
    r.sourceID = sourceID;
    r.sourceVersion = sourceVersion;
    r.sourceInstanceID = sourceInstanceID;
    r.extraText = extraText;
    r.message = message;
    r.payload = payload;
    r.async = async;
    r.flagB = flagB;
    r.flagC = flagC;
    r.flagD = flagD;
    r.flagE = flagE;
    r.flagF = flagF;
    return r;
}

// Goes through the view, so the version rule and the handling of null are written only once.
MessageRecord MessageRecord::fromHostMessage(const HostMessage& m) {
    return MessageView::fromHostMessage(m).record();
}

// No pointer in the result is null, since an empty text gives a pointer to its terminator. The
// receiver sees plain terminated strings, so a text with an embedded zero would end there.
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

// Flags other than async keep the record's defaults: flagB 1, the rest 0.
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

// The text must come from new[] or be null, which delete[] ignores.
bool releaseLibraryText(const char16_t* text) {
    delete[] text;
    return true;
}

namespace {
// The threads whose sends may stop (the workers), in a small process-wide
// table: thread-local variables would outlive an unloaded library.
struct StoppingThread {
    // A default id marks a free entry; no running thread has that id.
    std::atomic<std::thread::id> thread{};
    std::atomic<const std::atomic<bool>*> stop{nullptr};
};
StoppingThread gStopping[16];

// Finds the calling thread's entry by a scan. A thread without one, or whose flag pointer is null,
// goes on sending.
[[nodiscard]] bool sendsStopped() {
    const std::thread::id self = std::this_thread::get_id();
    for (const StoppingThread& entry : gStopping) {
        if (entry.thread.load(std::memory_order_acquire) != self) continue;
        const std::atomic<bool>* const stop = entry.stop.load(std::memory_order_acquire);
        return stop && stop->load();
    }
    return false;
}
}  // namespace

// A thread that already has an entry gets its flag replaced in place, so it never holds two. The
// flag is kept by address and must live until the thread calls again with null.
void stopThisThreadsSendsWhen(const std::atomic<bool>* stop) {
    const std::thread::id self = std::this_thread::get_id();
    for (StoppingThread& entry : gStopping) {
        if (entry.thread.load(std::memory_order_acquire) != self) continue;
        if (!stop) entry.thread.store(std::thread::id(), std::memory_order_release);
        entry.stop.store(stop, std::memory_order_release);
        return;
    }
    if (!stop) return;
    for (StoppingThread& entry : gStopping) {
        // Only the thread an entry names reads its flag.
        std::thread::id none;
        // The exchange lets only one of two competing threads take a free entry. On failure it
        // writes the holder's id into its first argument, which is why that is made afresh for
        // each entry.
        if (entry.thread.compare_exchange_strong(none, self, std::memory_order_acq_rel)) {
            entry.stop.store(stop, std::memory_order_release);
            return;
        }
    }
    // Every entry taken: this thread's sends simply go on.
}

// The stop flag is looked at once, before the send; a send already under way runs to its end.
Text sendThroughCallback(HostSendCallback send, const MessageRecord& record) {
    if (!send || sendsStopped()) return {};
    // Starts as null because the callback may leave it unset; the reply is then copied but not
    // released.
    ReleaseFunction release = nullptr;
    const HostMessage view = record.toHostMessage();
    const char16_t* reply = send(&view, &release);
    // Without a reply there is nothing to free, so a release function set by the callback is not
    // called.
    if (!reply) return {};
    // Released on every path, also when the copy runs out of memory.
    struct Releaser {
        ReleaseFunction release;
        const char16_t* text;
        ~Releaser() {
            if (release) release(text);
        }
    } releaser{release, reply};
    // The copy is complete before the releaser's destructor frees the container's text.
    return Text(reply);
}
