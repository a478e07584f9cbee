// SPDX-License-Identifier: MIT
// Allocation failure along a whole session: for every N, a child process
// plays the same scripted session through the exports with the library's Nth
// allocation failing (operator new in every form, and pugixml's allocator).
// Each child must finish: no exception out of an export or out of the
// worker's update, every reply a text, every heap reply released, the
// delivery after the failed one answered as usual (after a failed start,
// once the container has started the panel again), and (under
// LeakSanitizer) nothing leaked at exit.
//
// A separate program, because the replaced allocator is process-wide.
//   fontspanel_allocation_sweep            every N, in parallel children
//   fontspanel_allocation_sweep N          only N, in this process (for a debugger)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fontspanel/host_interface.h"
#include "plugin/fonts_app_message_manager.h"

// ---- The counting allocator ------------------------------------------------
namespace {

// Only allocations the library makes on this thread, inside an export or the
// worker's update, count; the harness and the container's callbacks do not.
thread_local bool tCounting = false;
// runSession sets this once per process, to N or to -1 for a run that only counts. After it
// reaches 0 it stays there, so one process sees exactly one injected failure.
std::atomic<long> gCountdown{0};  // the allocation that fails when it reaches 0; <0: none
// Goes up in every run, even when no failure is armed. The clean run reports its final value as
// the number of N to sweep.
std::atomic<long> gCounted{0};
// Set once and not cleared. runSession compares it before and after a step to learn which delivery
// met the failure.
std::atomic<bool> gFailed{false};

// Counts first and decides second, so a run with no failure armed still yields a total. With N=3
// the countdown goes 3, 2, 1, 0 and the third counted allocation fails; later ones find 0 and
// return at the check above the decrement.
bool failNow() {
    if (!tCounting) return false;
    ++gCounted;
    if (gCountdown.load() <= 0) return false;
    if (--gCountdown == 0) {
        gFailed = true;
        return true;
    }
    return false;
}

// Shared by every operator new and by pugixml's hook, so one countdown spans both. An alignment of
// 0 means the caller asked for none; null means failure, injected or real.
void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (failNow()) return nullptr;
    // malloc(0) may return null, which the callers would take for a failed allocation, while
    // operator new has to return a real pointer for a zero size.
    if (size == 0) size = 1;
    if (alignment > alignof(std::max_align_t)) {
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 40
        // bytes at alignment 32 become 71 / 32 * 32 = 64.
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    return std::malloc(size);
}

// Turns the null of allocate into the exception the ordinary forms of operator new must throw.
void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    void* p = allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

// pugixml expects a failed allocation to come back as null, so this goes to allocate and not to
// the throwing variant.
void* pugiAllocate(std::size_t size) {
    return allocate(size);
}
void pugiDeallocate(void* p) {
    std::free(p);
}

}  // namespace

// All forms of operator new are replaced together. A form left out could take its memory past the
// countdown, and its allocations would never be made to fail.
void* operator new(std::size_t n) {
    return allocateOrThrow(n);
}
void* operator new[](std::size_t n) {
    return allocateOrThrow(n);
}
// The nothrow forms call allocate directly: a bad_alloc thrown inside a noexcept function would
// end the process instead of giving the caller null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
// The aligned forms pass their alignment on, and allocate falls back to malloc when it is no
// stricter than what malloc already gives.
void* operator new(std::size_t n, std::align_val_t a) {
    return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
// Each delete form is a plain free, because malloc and aligned_alloc memory are both released that
// way. Size and alignment arguments can therefore be ignored, and releasing memory never touches
// the counters.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Marks a stretch where the library's allocations count, and the stretches
// inside it (the container's callbacks) where they do not.
class Counting {
public:
    // Saves the previous state instead of assuming one, so guards nest: an export sets true, a
    // callback inside it sets false, and the callback's return brings true back.
    explicit Counting(bool on) : saved_(tCounting) { tCounting = on; }
    // Also runs while an exception unwinds, so counting is already off when the catch blocks below
    // build their messages.
    ~Counting() { tCounting = saved_; }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    bool saved_;
};

// Leaves with _Exit, so static destructors and the exit-time leak check are skipped and the parent
// sees status 3 for a broken promise.
[[noreturn]] void fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fault: %s %s\n", what, detail.c_str());
    std::_Exit(3);
}

// For messages on stderr only: a null pointer gives an empty string, and each UTF-16 unit outside
// ASCII becomes one '?'.
std::string narrow(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += *t < 0x80 ? static_cast<char>(*t) : '?';
    return s;
}

// ---- The container -----------------------------------------------------------

struct Container {
    // Answers handed to the library and not yet given back. It must be empty whenever an export or
    // a worker update has returned.
    std::set<const char16_t*> outstanding;
    std::u16string requestId;  // the panel's fonts request identifier, echoed by the agent
    // Set by log and cleared by probe just before it sends an unknown message.
    bool warnedUnknown = false;

    static const char16_t* send(const HostMessage* m, ReleaseFunction* releaseOut);
    static bool release(const char16_t* text);
    static void log(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format,
                    ...);
};
// Global because the callbacks are plain function pointers with no argument that could carry an
// object.
Container gContainer;

// The message name decides first and the target only when no name matches, so GetValue sent to
// VESK still gets ON. An empty result means no answer, which send turns into null.
std::u16string answerFor(const std::u16string& target, const std::u16string& name) {
    if (name == u"GetValue") return u"ON";
    if (name == u"GetLocaleForApplet") return u"en_US";
    if (name == u"LocalizeData") return u"<localizedData><data>Fonts</data></localizedData>";
    if (name == u"IsPanelHidden") return u"false";
    if (name == u"OpenKTXJumpURL") return u"0";
    // The macro has to expand to a string literal, since it is joined with its neighbours at
    // compile time.
    if (name == u"GetLocalConfigXmlPath") return u"<output>" FONTSPANEL_SWEEP_CONFIG "</output>";
    if (name == u"GetAppletRelation") {
        return u"<appletRelation><relative_name>FontsPanel_UI</relative_name><relative_version>1.0</relative_version>"
               u"</appletRelation>";
    }
    if (target == u"VESK" || target.empty()) return u"";
    return u"Success";
}

// Called by the library from inside an export, so counting is switched off first; otherwise the
// strings built here would use up the countdown and fail in the harness instead of the library.
const char16_t* Container::send(const HostMessage* m, ReleaseFunction* releaseOut) {
    const Counting off(false);
    const std::u16string target = m->targetID, name = m->message, payload = m->payload;
    // Keeps the identifier of the latest request, so that later steps can answer with the one the
    // panel is waiting for.
    if (name == u"vesk.fonts.FontsInfoRequest") {
        const auto begin = payload.find(u"<requestId>"), end = payload.find(u"</requestId>");
        if (begin != std::u16string::npos && end != std::u16string::npos) {
            // 11 is the length of the opening tag. In "<requestId>abc</requestId>" begin is 0 and
            // end is 14, so 14 - 0 - 11 = 3 characters are taken from position 11.
            gContainer.requestId = payload.substr(begin + 11, end - begin - 11);
        }
    }
    const std::u16string text = answerFor(target, name);
    // With no answer releaseOut stays untouched, as there is nothing to release.
    if (text.empty()) return nullptr;
    // One unit more than the text, for the terminator. The library owns the copy until it calls
    // release, which matches this new[] with delete[].
    auto* copy = new char16_t[text.size() + 1];
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    gContainer.outstanding.insert(copy);
    *releaseOut = &Container::release;
    return copy;
}

// The release function that send hands out with each answer.
bool Container::release(const char16_t* text) {
    const Counting off(false);
    // erase returns 0 for a pointer that is not in the set, so a second release or a foreign
    // pointer is caught before delete[] could act on it.
    if (gContainer.outstanding.erase(text) != 1) fault("the library released an answer twice or one it never got");
    delete[] text;
    return true;
}

void Container::log(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format,
                    ...) {
    const Counting off(false);
    // Compares the raw format, not the finished line, so the variable arguments need not be read.
    if (std::u16string(format) == u"WARN: %s message is not defined") gContainer.warnedUnknown = true;
}

// ---- The session -------------------------------------------------------------

struct Step {
    const char16_t* name;
    const char16_t* payload;  // "{REQ}" stands for the panel's request identifier
    bool tick;                // the worker gets a tick afterwards
};

// Order matters: {REQ} is filled from a request the panel has sent by then, and the clicks name
// families that earlier steps delivered. Marlow Serif, for example, arrives as downloadFailed in
// the push before its retry button is clicked.
const Step kSession[] = {
    {u"Init", u"<data><uiInstanceID>FontsPanel_UI-1</uiInstanceID><reloadData>false</reloadData></data>", false},
    {u"veskerLaunched", u"", false},
    {u"SignInComplete",
     u"<SignInData><userID>jo@example.test</userID><proxy-preferences><proxy-user/><proxy-password/>"
     u"</proxy-preferences></SignInData>",
     false},
    {u"UserContextData",
     u"<userContext><feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\" state=\"true\"/>"
     u"<feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"ON\"/></feature-response>"
     u"</userContext>",
     false},
    {u"velx.fonts.UpdatePreferencesResponse",
     u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>", false},
    {u"velx.fonts.FontsInfoResponse",
     u"<response><status>success</status><requestId>{REQ}</requestId><fontsInfo>"
     u"<font><id>hg-light</id><status>activated</status><properties><familyName>Halden Grotesk</familyName>"
     u"<variationName>Light</variationName><sortOrder>1</sortOrder><familyURL>https://fonts.example/hg</familyURL>"
     u"<fullName>Halden Grotesk Light</fullName></properties></font>"
     u"<font><id>hg-bold</id><status>downloading</status><properties><familyName>Halden Grotesk</familyName>"
     u"<variationName>Bold</variationName><sortOrder>2</sortOrder></properties></font>"
     u"</fontsInfo></response>",
     true},
    {u"ShowView", u"<data><isvisible>1</isvisible></data>", false},
    {u"velx.fonts.FontsInfoPush",
     u"<push><font><id>ms-black</id><status>downloadFailed</status><properties><familyName>Marlow Serif</familyName>"
     u"<variationName>Black</variationName><sortOrder>5</sortOrder><i18n><locales><locale><ianaTag>en</ianaTag>"
     u"<fullName>Marlow Black</fullName><familyName>Marlow</familyName></locale></locales></i18n></properties></font>"
     u"<font><id>qi-regular</id><status>conflict</status><conflictingFontName>Quill Script</conflictingFontName>"
     u"<properties><familyName>Quill &amp; Ink</familyName><variationName>Regular</variationName></properties></font>"
     u"</push>",
     true},
    {u"HandleMessagesFromUI",
     u"<propertyChange><propertyID>handleRetryButtonClick</propertyID><data><applet><CommandLineArguments>"
     u"<familyName>Marlow Serif</familyName></CommandLineArguments></applet></data></propertyChange>",
     false},
    {u"velx.fonts.RetryFontSyncResponse", u"<response><status>success</status><requestId>{REQ}</requestId></response>",
     true},
    {u"HandleMessagesFromUI",
     u"<propertyChange><propertyID>handleLearnMoreLinkClick</propertyID><data><applet><CommandLineArguments>"
     u"<familyName>Quill &amp; Ink</familyName></CommandLineArguments></applet></data></propertyChange>",
     false},
    {u"ErrorDialogCallBack", u"<errorType>conflict</errorType>", false},
    {u"HandleMessagesFromUI",
     u"<propertyChange><propertyID>fontFamilyNameClick</propertyID><data><applet><CommandLineArguments>"
     u"<familyName>Halden Grotesk</familyName></CommandLineArguments></applet></data></propertyChange>",
     false},
    {u"proxyCredentialsUpdated",
     u"<proxy-preferences><proxy-user>jo</proxy-user><proxy-password>pw</proxy-password></proxy-preferences>", false},
    {u"CreatePrefsView", u"", false},
    {u"HandlePrefMessagesFromUI", u"<data><UserAction>SyncOn</UserAction><Value>false</Value></data>", false},
    {u"velx.fonts.UpdatePreferencesResponse",
     u"<response><status>success</status><requestId>0000-5716-9831-4321</requestId></response>", true},
    {u"velx.fonts.setGlyphOnFontsSyncStatusRequest",
     u"<request><request-id>ext-1</request-id><sync>on</sync></request>", false},
    {u"velx.fonts.UpdatePreferencesResponse",
     u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>", true},
    {u"velx.fonts.getGlyphOnFontsSyncStatusRequest", u"<request><request-id>req-1</request-id></request>", false},
    {u"SigningOut", u"", true},
    {u"ShuttingDown", u"", false},
};

// Delivers through processMessage with the library's allocations counted;
// returns the reply's text.
std::u16string deliver(const char16_t* name, const std::u16string& payload) {
    // The text fields point to real strings, empty where there is nothing to say. The payload
    // pointer borrows the caller's string, which outlives the call.
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = m.sourceVersion = u"1.0";
    m.targetInstanceID = m.sourceInstanceID = m.extraText = u"";
    m.sourceID = u"sync-status-widget";
    m.message = name;
    m.payload = payload.c_str();
    // Stays null when the reply needs no release, and then the reply is only read.
    ReleaseFunction release = nullptr;
    const char16_t* reply = nullptr;
    try {
        // Covers the export alone; copying the reply and the checks below do not count.
        const Counting on(true);
        reply = processMessage(&m, &release);
    } catch (...) {
        fault("an exception left processMessage", narrow(name));
    }
    // Even the delivery in which the allocation failed owes a text, so null is a fault while an
    // empty string is not.
    if (!reply) fault("null reply", narrow(name));
    // Copied before the release function runs, because the reply may be gone afterwards.
    const std::u16string text = reply;
    if (release && !release(reply)) fault("the library's release function returned false");
    // Checked after every delivery, so that the report names the message that kept an answer.
    if (!gContainer.outstanding.empty()) fault("an answer of the container was never released", narrow(name));
    return text;
}

// What the worker does on a tick; an exception out of it would end the
// process there, since nothing on the worker thread could catch it.
void workerTick() {
    FontsAppMessageManager& panel = FontsAppMessageManager::instance();
    try {
        const Counting on(true);
        // Forced on before each tick, whatever value the earlier steps left in it.
        panel.session.uiUpdatesAllowed = true;
        // Runs on the calling thread. The counting flag is per thread, so the same update made by
        // the worker thread itself would not be counted.
        panel.workerThread->updateStep();
    } catch (...) {
        fault("an exception left the worker's update");
    }
    if (!gContainer.outstanding.empty()) fault("an answer of the container was never released (worker)");
}

// A delivery whose answer does not depend on the session's state: the next
// one after a failure must get it.
void probe(const char* after) {
    // Called only once the failure has happened, so the countdown is spent and a wrong answer here
    // is damage left by the earlier delivery.
    const std::u16string expected =
        u"<PanelPreferencesMetadata><icon>Fonts</icon><tabName>Fonts</tabName></PanelPreferencesMetadata>";
    if (deliver(u"GetPreferencesMetadata", u"") != expected) fault("the delivery after a failed one failed", after);
    // Cleared first, so that a warning from an earlier message cannot satisfy the check below.
    gContainer.warnedUnknown = false;
    // Both signs are needed: an empty reply alone could also come from a message that was handled
    // but had nothing to say.
    if (!deliver(u"Probe.Unknown", u"").empty() || !gContainer.warnedUnknown) {
        fault("an unknown message after a failed delivery was not refused", after);
    }
}

const char16_t kStartup[] =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>FontsPanel_BL-1</appletInstanceID><appletDIR>/opt/panel</appletDIR><isHighDPI>0</isHighDPI>"
    u"</CommandLineArguments>";

// The session with the Nth allocation failing (0: none); exits 0 when every
// promise held. Leaks are LeakSanitizer's to report, at exit.
[[noreturn]] void runSession(long n, int countPipe) {
    // Must come before the first counted call. Zero becomes -1, which failNow treats as no failure
    // armed.
    gCountdown = n > 0 ? n : -1;
    HostCallbacks callbacks{};
    callbacks.sendCallback = &Container::send;
    callbacks.logCallback = &Container::log;
    // A lambda because a failed start is repeated with the same arguments and the same checks.
    auto start = [&] {
        try {
            const Counting on(true);
            // Zero is required even when the failing allocation lies inside initialize: a failed
            // start must not show as an error code.
            if (initialize(kStartup, &callbacks) != 0) fault("initialize did not return 0");
        } catch (...) {
            fault("an exception left initialize");
        }
        if (!gContainer.outstanding.empty()) fault("an answer of the container was never released (initialize)");
    };
    start();
    bool probed = false;
    // Only initialize has run so far, so the failure was in it. For a later N this block is
    // skipped and the loop does the probing.
    if (gFailed) {
        // A panel whose start failed half-way answers every message without
        // crashing, and starts when the container tries again.
        (void)deliver(u"GetPreferencesMetadata", u"");
        // The countdown is spent, so this second start meets no injected failure.
        start();
        probed = true;
        probe("initialize");
    }
    for (const Step& step : kSession) {
        std::u16string payload = step.payload;
        // Replaces the one placeholder a payload may hold; 5 is the length of "{REQ}". An
        // identifier never captured leaves the element empty.
        if (const auto at = payload.find(u"{REQ}"); at != std::u16string::npos) {
            payload.replace(at, 5, gContainer.requestId);
        }
        // Read before both the delivery and its tick, so a failure in either is credited to this
        // step.
        const bool failedBefore = gFailed;
        (void)deliver(step.name, payload);
        if (step.tick) workerTick();
        // Probes once, right after the step that failed. ShuttingDown is left out: it is the last
        // step, and finalize follows it directly.
        if (gFailed && !failedBefore && !probed && std::u16string(step.name) != u"ShuttingDown") {
            probed = true;
            probe(narrow(step.name).c_str());
        }
    }
    try {
        const Counting on(true);
        // Still counted, so the sweep also fails allocations made during the teardown.
        if (finalize(u"") != 0) fault("finalize did not return 0");
    } catch (...) {
        fault("an exception left finalize");
    }
    if (countPipe >= 0) {
        // Read after finalize, so the total covers everything from initialize to finalize. Static
        // destruction is outside it.
        const long counted = gCounted;
        if (write(countPipe, &counted, sizeof counted) != sizeof counted) fault("count pipe");
    }
    std::exit(0);  // static destruction and the leak check run here
}

// Measures in a child, so the parent stays free of library state and every later fork starts
// fresh. Returns -1 when the clean run fails in any way.
long countAllocations() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        runSession(0, fds[1]);
    }
    // The parent must drop its write end: if the child dies before writing, read then sees the end
    // of the pipe instead of waiting forever.
    close(fds[1]);
    long counted = -1;
    if (read(fds[0], &counted, sizeof counted) != sizeof counted) counted = -1;
    close(fds[0]);
    int status = 0;
    // Also collects this child, so that the wait calls of the sweep meet only their own children.
    waitpid(child, &status, 0);
    // A count that arrived is still discarded if the child then failed, for instance on a leak
    // reported at exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return counted;
}

}  // namespace

int main(int argc, char** argv) {
    // The worker thread never ticks on its own: workerTick() stands in for it.
    setenv("FONTSPANEL_WORKER_TICK_MS", "3600000", 1);
    // Both variables are set before the first fork, so every child inherits them.
    setenv("FONTSPANEL_RETRY_PAUSE_MS", "3600000", 1);
    // Has to happen before pugixml allocates anything, or memory from its default allocator could
    // reach the wrong release function.
    pugi::set_memory_management_functions(&pugiAllocate, &pugiDeallocate);
    // runSession does not return, so nothing below runs in this mode. Text that is not a number
    // becomes 0 and plays the session without a failure.
    if (argc == 2) runSession(std::atol(argv[1]), -1);

    const long total = countAllocations();
    // Zero is refused as well: a sweep over no allocations would pass without testing anything.
    if (total <= 0) {
        std::fprintf(stderr, "the session without failures did not pass\n");
        return 1;
    }
    // hardware_concurrency may return 0 when it does not know. The lower bound of 1 matters, as
    // with 0 the wait loop below would never end.
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Maps each living child to its N, since wait reports only a process id.
    std::map<pid_t, long> running;
    std::vector<std::pair<long, int>> failures;  // N, exit status
    // Blocks until one child has ended, whichever it is, and records it if it was killed by a
    // signal or exited with anything but 0.
    auto reap = [&] {
        int status = 0;
        const pid_t done = wait(&status);
        if (done <= 0) return;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures.emplace_back(running[done], status);
        running.erase(done);
    };
    for (long n = 1; n <= total; ++n) {
        while (running.size() >= parallel) reap();
        const pid_t child = fork();
        if (child == 0) {
            // Only the first failures' reports are worth reading.
            if (failures.size() > 3 && !std::freopen("/dev/null", "w", stderr)) std::_Exit(4);
            // Does not return, so a child never reaches the bookkeeping below or forks children of
            // its own.
            runSession(n, -1);
        }
        running[child] = n;
    }
    while (!running.empty()) reap();
    // Children end in any order; sorting puts the smallest failing N first.
    std::sort(failures.begin(), failures.end());
    // Nothing goes to stdout before the last child is done. Text still buffered at a fork would be
    // printed again by the child's exit.
    std::printf("%ld allocations in the session, each failed once: %zu runs did not pass\n", total, failures.size());
    for (const auto& [n, status] : failures) {
        // An exit of 3 comes from fault and 4 from a failed redirection of stderr; other values
        // come from elsewhere, such as a sanitizer. The replay command uses the single-argument
        // mode.
        std::printf("  N=%ld: %s %d (replay: %s %ld)\n", n, WIFEXITED(status) ? "exit" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), argv[0], n);
    }
    return failures.empty() ? 0 : 1;
}
