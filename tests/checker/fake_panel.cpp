// SPDX-License-Identifier: MIT
// A stand-in panel library for the checker's tests. It answers every message
// "Success" and, for the names below, breaks one of the library's own hosting
// rules (or, for the plain ones, uses the callbacks correctly), so that the
// checker's library-side rules can be seen to fire and to stay quiet.
#include <string_view>
#include <thread>

#include "fontspanel/host_interface.h"

namespace {

HostCallbacks gCallbacks{};
const char16_t kEmpty[] = u"";
const char16_t kForeign[] = u"never handed out";

HostMessage outgoing(const char16_t* name) {
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_UI";
    m.targetVersion = u"1.0";
    m.targetInstanceID = kEmpty;
    m.sourceID = u"FontsPanel_BL";
    m.sourceVersion = u"1.0";
    m.sourceInstanceID = kEmpty;
    m.message = name;
    m.payload = u"<data/>";
    m.extraText = kEmpty;
    return m;
}

// Sends `name`; returns the reply and its release function without releasing.
const char16_t* send(const char16_t* name, ReleaseFunction& release) {
    release = nullptr;
    if (!gCallbacks.sendCallback) return nullptr;
    const HostMessage m = outgoing(name);
    return gCallbacks.sendCallback(&m, &release);
}

void sendAndRelease(const char16_t* name) {
    ReleaseFunction release = nullptr;
    const char16_t* reply = send(name, release);
    if (release) release(reply);
}

template <typename... Arguments>
void log(const char16_t* format, Arguments... arguments) {
    if (gCallbacks.logCallback) gCallbacks.logCallback(30, u"Fake", u"", u"", u"", format, arguments...);
}

}  // namespace

extern "C" {

int32_t initialize(const char16_t* startupXml, const HostCallbacks* callbacks) {
    if (!startupXml || !callbacks) return 0;
    gCallbacks = *callbacks;
    return 0;
}

const char16_t* processMessage(const HostMessage* message, ReleaseFunction* releaseOut) {
    if (!releaseOut) return u"InvalidArguments";
    *releaseOut = nullptr;
    if (!message || !message->targetType || !message->targetID || !message->targetVersion ||
        !message->targetInstanceID || !message->sourceID || !message->sourceVersion || !message->sourceInstanceID ||
        !message->message || !message->payload) {
        return u"InvalidArguments";
    }
    const std::u16string_view name = message->message;
    ReleaseFunction release = nullptr;
    if (name == u"fake.send") {
        sendAndRelease(u"Ping");
    } else if (name == u"fake.send-from-thread") {
        std::thread([] { sendAndRelease(u"FromWorker"); }).join();
    } else if (name == u"fake.leak-reply") {
        (void)send(u"Ping", release);
    } else if (name == u"fake.release-twice") {
        const char16_t* reply = send(u"Ping", release);
        if (release) {
            release(reply);
            release(reply);
        }
    } else if (name == u"fake.release-foreign") {
        const char16_t* reply = send(u"Ping", release);
        if (release) {
            release(kForeign);
            release(reply);
        }
    } else if (name == u"fake.log") {
        log(u"%s is %d (%x), 100%%", u"answer", int32_t{42}, int32_t{42});
    } else if (name == u"fake.log-from-thread") {
        std::thread([] { log(u"from another thread"); }).join();
    } else if (name == u"fake.log-bad-format") {
        log(u"unsigned %u", 5u);
    } else if (name == u"fake.log-null-text") {
        log(u"name %s", static_cast<const char16_t*>(nullptr));
    }
    return u"Success";
}

int32_t finalize(const char16_t*) {
    return 0;
}

}  // extern "C"
