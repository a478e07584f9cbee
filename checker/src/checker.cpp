// SPDX-License-Identifier: MIT
// libfontspanel-check.so: the three exports of the panel library, each
// checking the container's use of the hosting rules of host_interface.h and
// then forwarding to the real library, whose callbacks are wrapped the same
// way. Whatever it finds, the checker passes every call on unchanged (a record
// the library refuses is still the library's to refuse), so a container
// behaves as it would without it. Held back are only a release that would
// free a pointer twice or free a foreign one, and a log line whose arguments
// cannot be passed on safely.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract.h"
#include "fontspanel/host_interface.h"
#include "ledger.h"
#include "messaging/panel_messages.h"
#include "report.h"
#include "text_scan.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace fpcheck {
namespace {

using InitializeFunction = int32_t (*)(const char16_t*, const HostCallbacks*);
using ProcessMessageFunction = const char16_t* (*)(const HostMessage*, ReleaseFunction*);
using FinalizeFunction = int32_t (*)(const char16_t*);

constexpr const char16_t* kInvalidArguments = u"InvalidArguments";

// A small number per thread, so threads compare cheaply. Plain ints: a
// thread_local with a destructor would keep this library from unloading.
// Initial-exec: a few bytes of the static TLS reserve, read without a call.
__attribute__((tls_model("initial-exec"))) thread_local int tThread = 0;
// Depth of the container's send and log callbacks on this thread.
__attribute__((tls_model("initial-exec"))) thread_local int tInSend = 0;
__attribute__((tls_model("initial-exec"))) thread_local int tInLog = 0;
std::atomic<int> gThreads{0};

int threadNumber() {
    if (tThread == 0) tThread = gThreads.fetch_add(1, std::memory_order_relaxed) + 1;
    return tThread;
}

const char16_t* checkedSend(const HostMessage* message, ReleaseFunction* releaseOut);
void checkedLog(int32_t level, const char16_t* component, const char16_t* subComponent, const char16_t* reserved,
                const char16_t* operation, const char16_t* format, ...);
bool releaseLibraryReply(const char16_t* text);
bool releaseContainerReply(const char16_t* text);

struct Checker {
    Reporter reporter;
    std::once_flag loading;
    void* handle = nullptr;
    bool ready = false;
    InitializeFunction realInitialize = nullptr;
    ProcessMessageFunction realProcessMessage = nullptr;
    FinalizeFunction realFinalize = nullptr;
    uint64_t blockMicros = 50'000;

    std::atomic<uint64_t> sequence{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> containerThread{0};
    // The session as the library sees it: an initialize starts one unless one
    // runs (no "ShuttingDown" since the last start); finalize ends it for the
    // container, who then delivers nothing until the next start.
    std::mutex lifecycle;
    std::atomic<bool> initialized{false};  // some initialize has started a session
    std::atomic<bool> running{false};      // and no "ShuttingDown" has stopped it
    std::atomic<bool> finalized{false};    // finalize called since that start
    std::atomic<uint64_t> sessionAt{0};    // sequence number of that start
    std::atomic<uint64_t> finalizedAt{0};

    // A reference to this library, held while a session's worker thread may
    // run (from its start to "ShuttingDown" or finalize): unloading then
    // waits for nothing and unmaps nothing the worker still calls.
    void* pin = nullptr;

    std::atomic<HostSendCallback> containerSend{nullptr};
    std::atomic<HostLogCallback> containerLog{nullptr};

    Ledger libraryReplies;    // returned by processMessage, released by the container
    Ledger containerReplies;  // returned by the send callback, released by the library

    uint64_t next() { return sequence.fetch_add(1, std::memory_order_relaxed) + 1; }
    void load();
    void reportLeaks();
    void stopWorker();
    void holdPin();
    void dropPin();
    ~Checker();
};

Checker gChecker;
std::once_flag gStopRegistered;
void stopWorkerBeforeUnloading(void*);

void anchor() {}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void Checker::load() {
    reporter.configure();
    const char* block = std::getenv("FONTSPANEL_CHECK_BLOCK_MS");
    if (block && *block) {
        char* end = nullptr;
        const unsigned long long millis = std::strtoull(block, &end, 10);
        if (end && *end == '\0') blockMicros = millis * 1000;
    }
    // The named library, else the one installed beside this file: by its
    // SONAME (what the runtime package ships), then by the development link.
    std::vector<std::string> candidates;
    const char* target = std::getenv("FONTSPANEL_CHECK_TARGET");
    if (target && *target) {
        candidates.emplace_back(target);
    } else {
        Dl_info self{};
        const std::string folder = dladdr(reinterpret_cast<void*>(&anchor), &self) && self.dli_fname
                                       ? folderOf(self.dli_fname) + "/"
                                       : std::string();
        candidates.push_back(folder + FONTSPANEL_CHECK_SONAME);
        if (std::string_view(FONTSPANEL_CHECK_SONAME) != "libfontspanel.so") {
            candidates.push_back(folder + "libfontspanel.so");
        }
#ifdef FONTSPANEL_CHECK_INSTALLED_TARGET
        // Installed, the checker sits in a private folder below the library's.
        candidates.push_back(folder + FONTSPANEL_CHECK_INSTALLED_TARGET);
#endif
    }
    std::string path, why;
    for (const std::string& candidate : candidates) {
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            path = candidate;
            break;
        }
        const char* error = dlerror();
        why += (why.empty() ? "" : "; ") + std::string(error ? error : candidate + ": cannot be loaded");
    }
    if (!handle) {
        reporter.note("cannot load the panel library (" + why + "); set FONTSPANEL_CHECK_TARGET to its path");
        return;
    }
    realInitialize = reinterpret_cast<InitializeFunction>(dlsym(handle, "initialize"));
    realProcessMessage = reinterpret_cast<ProcessMessageFunction>(dlsym(handle, "processMessage"));
    realFinalize = reinterpret_cast<FinalizeFunction>(dlsym(handle, "finalize"));
    Dl_info self{}, found{};
    const bool itself = realInitialize && dladdr(reinterpret_cast<void*>(&anchor), &self) &&
                        dladdr(reinterpret_cast<void*>(realInitialize), &found) && self.dli_fbase == found.dli_fbase;
    if (!realInitialize || !realProcessMessage || !realFinalize || itself) {
        reporter.note(path +
                      (itself ? " is the checker itself" : " lacks one of initialize, processMessage, finalize") +
                      "; set FONTSPANEL_CHECK_TARGET to the panel library");
        dlclose(handle);
        handle = nullptr;
        return;
    }
    ready = true;
}

void Checker::reportLeaks() {
    try {
        for (const Ledger::Reply& reply : libraryReplies.newLeaks()) {
            reporter.breach(Rule::LibraryReplyLeaked, Where{"processMessage", reply.sequence, reply.message},
                            "this reply came with a release function and was never released");
        }
        for (const Ledger::Reply& reply : containerReplies.newLeaks()) {
            reporter.breach(Rule::ContainerReplyLeaked, Where{"sendCallback", reply.sequence, reply.message},
                            "the library never released the container's reply to this message");
        }
    } catch (...) {
        // Out of memory while reporting: the summary still follows.
    }
}

// Stops the library's worker thread the way the library's own unloading
// would, but while this library is still loaded: the worker calls the wrapped
// callbacks, and the real library's static destructors run only after this
// one is gone (a close requested during a close is deferred to its end).
// A second "ShuttingDown" answers at once, so it is delivered whatever the
// container did; it also joins a worker whose stop was requested from inside
// a callback and not yet waited for.
void Checker::stopWorker() {
    static const char16_t kEmpty[] = u"";
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = kEmpty;
    m.targetVersion = kEmpty;
    m.targetInstanceID = kEmpty;
    m.sourceID = kEmpty;
    m.sourceVersion = kEmpty;
    m.sourceInstanceID = kEmpty;
    m.message = u"ShuttingDown";
    m.payload = kEmpty;
    m.flagB = 1;
    ReleaseFunction release = nullptr;
    const char16_t* reply = realProcessMessage(&m, &release);
    if (release) release(reply);
    running.store(false);
}

void Checker::holdPin() {
    if (pin) return;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &self) && self.dli_fname && *self.dli_fname) {
        // Linked into the program or preloaded, there is no unloading to hold back; the name then finds nothing.
        pin = dlopen(self.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    }
}

void Checker::dropPin() {
    // Called from inside a call of the container, which holds a reference of its own.
    void* held = pin;
    pin = nullptr;
    if (held) dlclose(held);
}

// Registered once the real library has built its panel, so that it runs
// before the panel's destructor at exit (handlers run in the reverse order of
// their registration) and, like this library's static destructors, when the
// container unloads it.
void stopWorkerBeforeUnloading(void*) {
    if (gChecker.ready && gChecker.initialized.load()) gChecker.stopWorker();
}

Checker::~Checker() {
    if (!handle) return;
    if (initialized.load()) reportLeaks();
    try {
        reporter.summary("unload");
    } catch (...) {
    }
    // Unloading the real library with this one lets the next load start a fresh session.
    dlclose(handle);
}

Checker& checker() {
    std::call_once(gChecker.loading, [] {
        try {
            gChecker.load();
        } catch (...) {
            // Out of memory while loading: the checker stays not ready.
        }
    });
    return gChecker;
}

std::string quoted(std::u16string_view text) {
    return "\"" + toUtf8(text, 80) + "\"";
}

// Reports a breach at one call. The detail is written only here, and a
// failure to write it (out of memory) never stops the call.
template <typename Detail>
void breachQuietly(Reporter& reporter, Rule rule, const char* call, uint64_t sequence, const char16_t* message,
                   Detail&& detail) noexcept {
    try {
        reporter.breach(rule, Where{call, sequence, message ? toUtf8(message, 80) : std::string()}, detail());
    } catch (...) {
    }
}

// One call into the library: its sequence number and the thread rules, and
// the report site for anything else found about it.
class Call {
public:
    Call(Checker& c, const char* name, const char16_t* message)
        : c_(c), name_(name), message_(message), sequence_(c.next()) {
        const int before = c.inFlight.fetch_add(1, std::memory_order_acq_rel);
        if (tInSend > 0 || tInLog > 0) {
            breach(Rule::ReentrantCall, [&] {
                return std::string("called from inside the container's ") + (tInSend > 0 ? "send" : "log") +
                       " callback, on the " +
                       (threadNumber() == c.containerThread.load() ? "container's" : "library's worker") + " thread";
            });
        } else if (before > 0) {
            breach(Rule::ConcurrentCall, [&] { return std::string("another call into the library is still running"); });
        } else {
            const int owner = c.containerThread.load(std::memory_order_relaxed);
            if (owner != 0 && owner != threadNumber()) {
                breach(Rule::WrongThread, [&] { return std::string("called on another thread than initialize was"); });
            }
        }
    }
    ~Call() { c_.inFlight.fetch_sub(1, std::memory_order_acq_rel); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    [[nodiscard]] uint64_t sequence() const { return sequence_; }

    template <typename Detail>
    void breach(Rule rule, Detail&& detail) noexcept {
        breachQuietly(c_.reporter, rule, name_, sequence_, message_, detail);
    }

private:
    Checker& c_;
    const char* name_;
    const char16_t* message_;
    uint64_t sequence_;
};

// True when the record is complete, so that the library runs a handler for it.
bool checkRecord(const HostMessage& m, Call& call) {
    if (m.version < 1 || m.version > 3) {
        call.breach(Rule::BadVersion, [&] {
            return std::string("version is " + std::to_string(m.version) +
                               "; the library reads extraText and flagD only above 1, flagE and flagF "
                               "only above 2");
        });
    }
    std::string missing;
    for (const RecordField& field : kRecordFields) {
        if (!field.text || m.*field.text) continue;
        if (!missing.empty()) missing += ", ";
        missing += field.name;
    }
    if (!missing.empty()) {
        call.breach(Rule::NullText, [&] {
            return std::string(missing + " null; the library answers \"InvalidArguments\" and runs no handler");
        });
        return false;
    }
    size_t payloadLength = 0;
    bool reported = false;
    for (const RecordField& field : kRecordFields) {
        if (!field.text) continue;
        size_t length = 0;
        const size_t at = findLoneSurrogate(m.*field.text, length);
        if (field.text == &HostMessage::payload) payloadLength = length;
        if (at != std::u16string_view::npos && !reported) {
            reported = true;
            call.breach(Rule::LoneSurrogate, [&] {
                return std::string(field.name) + " has a lone surrogate at offset " + std::to_string(at);
            });
        }
    }
    if (m.version > 1 && m.extraText && !reported) {
        const size_t at = findLoneSurrogate(m.extraText);
        if (at != std::u16string_view::npos) {
            call.breach(Rule::LoneSurrogate,
                        [&] { return std::string("extraText has a lone surrogate at offset " + std::to_string(at)); });
        }
    }
    const PanelMessage* answered = payloadLength > 0 ? panel_messages::find(m.message) : nullptr;
    if (answered && answered->xmlPayload) {
        try {
            const XmlVerdict verdict = checkXml(std::u16string_view(m.payload, payloadLength));
            if (!verdict.wellFormed) {
                call.breach(Rule::PayloadNotXml, [&] {
                    return std::string(std::string("the payload is not well-formed XML: ") + verdict.why +
                                       " at offset " + std::to_string(verdict.offset));
                });
            }
        } catch (...) {
            // Out of memory for the tag stack: no verdict on this payload.
        }
    }
    return true;
}

// The text of the first <appletID> element of the start-up document.
std::u16string_view startupAppletID(std::u16string_view xml) {
    constexpr std::u16string_view open = u"<appletID>", close = u"</appletID>";
    const size_t from = xml.find(open);
    if (from == std::u16string_view::npos) return {};
    const size_t to = xml.find(close, from + open.size());
    if (to == std::u16string_view::npos) return {};
    return xml.substr(from + open.size(), to - from - open.size());
}

// ---- the container's callbacks, as the library sees them ----

enum class Argument : uint8_t { Text, Number };
constexpr int kMaxLogArguments = 6;

struct LogLine {
    HostLogCallback callback;
    int32_t level;
    const char16_t* component;
    const char16_t* subComponent;
    const char16_t* reserved;
    const char16_t* operation;
    const char16_t* format;
    int count = 0;
    Argument kinds[kMaxLogArguments];
    const char16_t* texts[kMaxLogArguments];
    int32_t numbers[kMaxLogArguments];
};

// Calls the container's variadic log callback with the arguments typed as the
// format says, one instantiation per shape of argument list.
template <typename... Taken>
void forwardLog(const LogLine& line, Taken... taken) {
    constexpr int index = sizeof...(Taken);
    if (index == line.count) {
        line.callback(line.level, line.component, line.subComponent, line.reserved, line.operation, line.format,
                      taken...);
        return;
    }
    if constexpr (index < kMaxLogArguments) {
        if (line.kinds[index] == Argument::Text) {
            forwardLog(line, taken..., line.texts[index]);
        } else {
            forwardLog(line, taken..., line.numbers[index]);
        }
    }
}

void checkedLog(int32_t level, const char16_t* component, const char16_t* subComponent, const char16_t* reserved,
                const char16_t* operation, const char16_t* format, ...) {
    Checker& c = gChecker;
    c.reporter.logLines.fetch_add(1, std::memory_order_relaxed);
    LogLine line{};
    line.callback = c.containerLog.load(std::memory_order_acquire);
    line.level = level;
    line.component = component;
    line.subComponent = subComponent;
    line.reserved = reserved;
    line.operation = operation;
    line.format = format;
    if (!line.callback) return;
    const auto report = [&](Rule rule, auto&& detail) {
        breachQuietly(c.reporter, rule, "logCallback", c.sequence.load(std::memory_order_relaxed), nullptr, [&] {
            return detail() + " (format " + (format ? quoted(format) : std::string("null")) +
                   "); the line was not passed on";
        });
    };
    const char* nullText = !component      ? "component"
                           : !subComponent ? "subComponent"
                           : !reserved     ? "reserved"
                           : !operation    ? "operation"
                           : !format       ? "format"
                                           : nullptr;
    if (nullText) return report(Rule::LogNullText, [&] { return std::string(std::string(nullText) + " is null"); });
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') continue;
        const char16_t conversion = p[1];
        if (conversion == u'%') {
            ++p;
            continue;
        }
        if (conversion != u's' && conversion != u'd' && conversion != u'x') {
            return report(Rule::LogBadConversion, [&] {
                return std::string(conversion
                                       ? "conversion %" + toUtf8(std::u16string_view(p + 1, 1)) + " is not documented"
                                       : std::string("the format ends in a lone %"));
            });
        }
        if (line.count == kMaxLogArguments) {
            return report(Rule::LogBadConversion, [&] {
                return std::string("more than " + std::to_string(kMaxLogArguments) + " conversions in one line");
            });
        }
        line.kinds[line.count++] = conversion == u's' ? Argument::Text : Argument::Number;
        ++p;
    }
    va_list arguments;
    va_start(arguments, format);
    int nullArgument = -1;
    for (int i = 0; i < line.count; ++i) {
        if (line.kinds[i] == Argument::Text) {
            line.texts[i] = va_arg(arguments, const char16_t*);
            if (!line.texts[i] && nullArgument < 0) nullArgument = i;
        } else {
            line.numbers[i] = va_arg(arguments, int32_t);
        }
    }
    va_end(arguments);
    if (nullArgument >= 0) {
        return report(Rule::LogNullText, [&] {
            return std::string("the text for conversion " + std::to_string(nullArgument + 1) + " is null");
        });
    }
    ++tInLog;
    forwardLog(line);
    --tInLog;
}

const char16_t* checkedSend(const HostMessage* message, ReleaseFunction* releaseOut) {
    Checker& c = gChecker;
    const HostSendCallback send = c.containerSend.load(std::memory_order_acquire);
    // The library passes this wrapper only for a session that has a send callback; a stale one stays silent.
    if (!send) return nullptr;
    const uint64_t sequence = c.next();
    c.reporter.sends.fetch_add(1, std::memory_order_relaxed);
    ReleaseFunction release = nullptr;
    const auto start = std::chrono::steady_clock::now();
    ++tInSend;
    const char16_t* reply = send(message, releaseOut ? &release : nullptr);
    --tInSend;
    const auto micros = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    const bool containerThread = threadNumber() == c.containerThread.load(std::memory_order_relaxed);
    raiseTo(containerThread ? c.reporter.longestSendMain : c.reporter.longestSendOther, micros);
    const char16_t* name = message ? message->message : nullptr;
    const auto report = [&](Rule rule, auto&& detail) {
        breachQuietly(c.reporter, rule, "sendCallback", sequence, name, detail);
    };
    if (!containerThread && micros > c.blockMicros) {
        report(Rule::SendBlockedWorker, [&] {
            return std::string("the send callback took " + std::to_string(micros / 1000) +
                               " ms on the library's worker thread, which holds the panel's lock meanwhile (limit " +
                               std::to_string(c.blockMicros / 1000) + " ms, FONTSPANEL_CHECK_BLOCK_MS)");
        });
    }
    if (name && message->async == 0 && (!reply || !*reply) && emptyReplyIsBreach(name)) {
        report(Rule::SendNullReply, [&] {
            return std::string(reply ? "an empty" : "a null") + " reply to a message sent with async 0 whose reply the library reads";
        });
    }
    if (releaseOut) {
        if (release && reply && c.containerReplies.handed(reply, release, sequence, name)) {
            *releaseOut = &releaseContainerReply;
        } else {
            *releaseOut = release;
        }
    }
    return reply;
}

// A release that is held back: reported, and false to the caller.
bool refuseRelease(Rule rule, const char* call, uint64_t sequence, const char* message, const char* detail) noexcept {
    try {
        gChecker.reporter.breach(rule, Where{call, sequence, message}, detail);
    } catch (...) {
    }
    return false;
}

bool releaseContainerReply(const char16_t* text) {
    Checker& c = gChecker;
    if (!text) return true;
    Ledger::Reply reply;
    switch (c.containerReplies.take(text, reply)) {
        case Ledger::Taken::Released: return reply.release(text);
        case Ledger::Taken::Twice:
            return refuseRelease(Rule::ContainerReplyDoubleRelease, "sendCallback", reply.sequence, reply.message,
                                 "the library released the container's reply to this message a second time; not "
                                 "passed on");
        case Ledger::Taken::Foreign: break;
    }
    return refuseRelease(Rule::ContainerReplyForeignRelease, "release function",
                         c.sequence.load(std::memory_order_relaxed), "",
                         "the library released a pointer the send callback never returned; not passed on");
}

bool releaseLibraryReply(const char16_t* text) {
    Checker& c = gChecker;
    if (!text) return true;
    Ledger::Reply reply;
    switch (c.libraryReplies.take(text, reply)) {
        case Ledger::Taken::Released: return reply.release(text);
        case Ledger::Taken::Twice:
            return refuseRelease(Rule::LibraryReplyDoubleRelease, "processMessage", reply.sequence, reply.message,
                                 "the reply to this message was released a second time; not passed on");
        case Ledger::Taken::Foreign: break;
    }
    return refuseRelease(Rule::LibraryReplyForeignRelease, "release function",
                         c.sequence.load(std::memory_order_relaxed), "",
                         "called with a pointer processMessage never returned; not passed on");
}

}  // namespace
}  // namespace fpcheck

using fpcheck::Call;
using fpcheck::checker;
using fpcheck::Checker;
using fpcheck::Rule;

extern "C" {

int32_t initialize(const char16_t* startupXml, const HostCallbacks* callbacks) {
    Checker& c = checker();
    if (!c.ready) return 0;
    Call call(c, "initialize", nullptr);
    if (!startupXml || !callbacks) {
        call.breach(Rule::NullArgument, [&] {
            return std::string(std::string(startupXml ? "callbacks" : "startupXml") +
                               " is null; the library ignores the call and the panel does not start");
        });
        return c.realInitialize(startupXml, callbacks);
    }
    if (!callbacks->sendCallback) {
        call.breach(Rule::NullArgument, [&] {
            return std::string("callbacks->sendCallback is null; the library answers each of its own sends with an "
                               "empty reply, so nothing it sends reaches the container");
        });
    }
    int unset = 0;
    c.containerThread.compare_exchange_strong(unset, fpcheck::threadNumber());
    std::unique_lock lifecycle(c.lifecycle);
    // The library starts a session unless one runs; then it ignores the call
    // and keeps the first callbacks, and so does the checker. A call from
    // inside the log callback it refuses: that one is only reentrant.
    const bool fromLog = fpcheck::tInLog > 0;
    const bool starts = !fromLog && !c.running.load();
    if (!starts && !fromLog) {
        call.breach(Rule::InitializeTwice, [&] {
            return std::string("the session started at #" + std::to_string(c.sessionAt.load()) +
                               " runs (no \"ShuttingDown\" since); the library ignores this call");
        });
    }
    const std::u16string_view xml(startupXml, fpcheck::textLength(startupXml));
    const size_t surrogate = fpcheck::findLoneSurrogate(xml);
    if (surrogate != std::u16string_view::npos) {
        call.breach(Rule::LoneSurrogate, [&] {
            return std::string("startupXml has a lone surrogate at offset " + std::to_string(surrogate));
        });
    }
    try {
        const fpcheck::XmlVerdict verdict = fpcheck::checkXml(xml);
        if (!verdict.wellFormed) {
            call.breach(Rule::StartupNotXml, [&] {
                return std::string(std::string("startupXml is not well-formed XML: ") + verdict.why + " at offset " +
                                   std::to_string(verdict.offset));
            });
        } else if (fpcheck::startupAppletID(xml).empty()) {
            call.breach(Rule::StartupNotXml,
                        [&] { return std::string("startupXml has no CommandLineArguments/appletID"); });
        }
    } catch (...) {
    }
    if (starts) {
        c.holdPin();
        c.containerSend.store(callbacks->sendCallback, std::memory_order_release);
        c.containerLog.store(callbacks->logCallback, std::memory_order_release);
        c.sessionAt.store(call.sequence());
        c.running.store(true);
        c.initialized.store(true, std::memory_order_release);
    }
    // The container means a new session either way: what it delivers next is
    // judged as part of it, not as late deliveries to the finalized one.
    if (!fromLog) c.finalized.store(false);
    lifecycle.unlock();
    // The library copies the words during the call, so the record can live on the stack.
    const HostCallbacks wrapped{callbacks->reserved, callbacks->sendCallback ? &fpcheck::checkedSend : nullptr,
                                callbacks->logCallback ? &fpcheck::checkedLog : nullptr, callbacks->callback3,
                                callbacks->callback4};
    const int32_t result = c.realInitialize(startupXml, &wrapped);
    // Registered as this library's static destructors are (std::atexit
    // would run it only at exit under some sanitizers).
    std::call_once(fpcheck::gStopRegistered,
                   [] { __cxa_atexit(&fpcheck::stopWorkerBeforeUnloading, nullptr, &__dso_handle); });
    return result;
}

const char16_t* processMessage(const HostMessage* message, ReleaseFunction* releaseOut) {
    Checker& c = checker();
    if (!c.ready) {
        if (releaseOut) *releaseOut = nullptr;
        return fpcheck::kInvalidArguments;
    }
    c.reporter.processMessages.fetch_add(1, std::memory_order_relaxed);
    const char16_t* name = message ? message->message : nullptr;
    Call call(c, "processMessage", name);
    if (!c.initialized.load(std::memory_order_acquire)) {
        call.breach(Rule::MessageBeforeInitialize, [&] { return std::string("the panel has not been initialized"); });
    } else if (c.finalized.load(std::memory_order_relaxed)) {
        call.breach(Rule::MessageAfterFinalize, [&] {
            return std::string("finalize was called at #" + std::to_string(c.finalizedAt.load()) +
                               " and no initialize has started a session since");
        });
    }
    bool complete = false;
    if (!message) {
        call.breach(Rule::NullRecord,
                    [&] { return std::string("the record is null; the library answers \"InvalidArguments\""); });
    } else {
        try {
            complete = fpcheck::checkRecord(*message, call);
        } catch (...) {
            // Out of memory while checking: the record goes on unchecked.
            complete = false;
        }
    }
    if (!releaseOut) {
        call.breach(Rule::NullReleaseOut,
                    [&] { return std::string("releaseOut is null; the library answers \"InvalidArguments\""); });
        return c.realProcessMessage(message, nullptr);
    }
    ReleaseFunction release = nullptr;
    const char16_t* reply = c.realProcessMessage(message, &release);
    // The library refuses a call from inside the log callback, so that one stops nothing.
    if (complete && fpcheck::tInLog == 0 && std::u16string_view(name) == u"ShuttingDown") {
        std::scoped_lock lifecycle(c.lifecycle);
        if (c.running.exchange(false)) c.dropPin();
    }
    if (release && reply && c.libraryReplies.handed(reply, release, call.sequence(), name)) {
        *releaseOut = &fpcheck::releaseLibraryReply;
    } else {
        *releaseOut = release;
    }
    return reply;
}

int32_t finalize(const char16_t* argument) {
    Checker& c = checker();
    if (!c.ready) return 0;
    Call call(c, "finalize", nullptr);
    if (!argument) {
        call.breach(Rule::NullArgument, [&] { return std::string("argument is null; the library ignores the call"); });
        return c.realFinalize(argument);
    }
    const bool fromLog = fpcheck::tInLog > 0;  // refused by the library: only reentrant
    if (!fromLog) {
        std::scoped_lock lifecycle(c.lifecycle);
        if (!c.initialized.load()) {
            call.breach(Rule::FinalizeBeforeInitialize,
                        [&] { return std::string("the panel has not been initialized"); });
        } else if (c.finalized.load()) {
            call.breach(Rule::FinalizeTwice, [&] {
                return std::string("finalize was called at #" + std::to_string(c.finalizedAt.load()) +
                                   " for the session started at #" + std::to_string(c.sessionAt.load()));
            });
        } else {
            if (c.running.load()) {
                call.breach(Rule::FinalizeWithoutShutdown, [&] {
                    return std::string("no \"ShuttingDown\" since the session started at #" +
                                       std::to_string(c.sessionAt.load()) +
                                       ", so the worker thread was never told to stop");
                });
            }
            c.finalizedAt.store(call.sequence());
            c.finalized.store(true);
        }
    }
    const size_t surrogate = fpcheck::findLoneSurrogate(argument);
    if (surrogate != std::u16string_view::npos) {
        call.breach(Rule::LoneSurrogate, [&] {
            return std::string("the argument has a lone surrogate at offset " + std::to_string(surrogate));
        });
    }
    const int32_t result = c.realFinalize(argument);
    if (!fromLog) {
        // Without "ShuttingDown" the worker may still run: unloading now
        // stops it first (stopWorkerBeforeUnloading).
        std::scoped_lock lifecycle(c.lifecycle);
        c.dropPin();
    }
    c.reportLeaks();
    try {
        c.reporter.summary("finalize");
    } catch (...) {
    }
    return result;
}

}  // extern "C"
