// SPDX-License-Identifier: MIT
// The library's lifecycle as a plug-in validator checks it: the built shared
// library loaded and unloaded many times, the exports called out of order,
// and the panel stopped in the middle of its work. Each case runs in a child
// process of its own (fresh statics) under a watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_container.h"
#include "support/loaded_library.h"
#include "support/platform.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine under a sanitizer; a passing case never waits it out.
constexpr auto kPatience = 20s;

const char16_t kStartup[] =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>life-1</appletInstanceID><appletDIR>/opt/panel</appletDIR><isHighDPI>0</isHighDPI>"
    u"</CommandLineArguments>";

// Threads of this process. A thread that has ended may linger in the listing
// for a moment: counts that must fall are waited for.
using test_platform::threadCount;

// ThreadSanitizer starts a thread of its own with the process's first
// thread: take the baseline after one has come and gone, and once the joined
// thread has left the listing (a loaded machine can show it for a while).
int threadsAtStartOfCase() {
    std::thread([] {}).join();
    int settled = threadCount();
    for (int stable = 0, waited = 0; stable < 20 && waited < 2000; ++waited) {
        std::this_thread::sleep_for(1ms);
        const int now = threadCount();
        stable = now == settled ? stable + 1 : 0;
        settled = now;
    }
    return settled;
}

// Polls (the library offers no hook through its three exports) until done() holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
    const auto until = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

Text deliver(const Library& lib, const Text& name, const Text& payload = {}) {
    Message m(name, payload);
    ReleaseFunction release = nullptr;
    const char16_t* reply = lib.process(&m.host, &release);
    CHILD_CHECK(reply != nullptr);
    Text text = reply;
    if (release) CHILD_CHECK(release(reply));
    return text;
}

Text fontsResponse(int families, int fontsPerFamily, const Text& status = u"activated") {
    Text fonts;
    for (int f = 0; f < families; ++f) {
        for (int v = 0; v < fontsPerFamily; ++v) {
            const Text id = intToText(f) + u"-" + intToText(v);
            fonts += u"<font><id>f" + id + u"</id><status>" + status + u"</status><properties><familyName>Family " +
                     intToText(f) + u"</familyName><variationName>V" + intToText(v) + u"</variationName><sortOrder>" +
                     intToText(v) + u"</sortOrder></properties></font>";
        }
    }
    return u"<response><status>success</status><requestId>r</requestId><fontsInfo>" + fonts +
           u"</fontsInfo></response>";
}

// A container that answers like the reference one, with the callback record it hands over.
struct ReferenceContainer : FakeContainer {
    const HostCallbacks record = callbacks();
    ReferenceContainer() {
        reply(u"LocManager_CoreExt", u"GetLocaleForApplet", u"en_US");
        reply(u"LocManager_CoreExt", u"LocalizeData", u"<localizedData><data>Text</data></localizedData>");
        reply(u"Q7Prefs_CoreExt", u"GetValue", u"ON");
        reply(u"Q7Container_BL", u"IsPanelHidden", u"false");
        reply(u"", u"GetAppletRelation",
              u"<appletRelation><relative_name>FontsPanel_UI</relative_name><relative_version>1.0"
              u"</relative_version></appletRelation>");
    }
};

// Brings the panel to its synced screen with the given fonts; the worker
// (ticking every millisecond) sends the rows.
void syncedSession(const Library& lib, FakeContainer& container, const Text& fonts) {
    CHILD_CHECK(deliver(lib, u"Init",
                        u"<data><uiInstanceID>ui-1</uiInstanceID><reloadData>false</reloadData></data>") == u"Success");
    deliver(lib, u"veskerLaunched");
    deliver(lib, u"velx.fonts.UpdatePreferencesResponse",
            u"<response><status>success</status><requestId>0000-1111-9831-4321</requestId></response>");
    deliver(lib, u"SignInComplete", u"<SignInData><userID>jo@example.test</userID></SignInData>");
    deliver(lib, u"UserContextData",
            u"<userContext><feature-response><feature-entry id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\" "
            u"state=\"true\"/><feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"ON\"/>"
            u"</feature-response></userContext>");
    deliver(lib, u"velx.fonts.UpdatePreferencesResponse",
            u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>");
    const size_t rowsBefore = container.count(u"UPDATE_SYNCED_SCREEN");
    CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoResponse", fonts) == u"Success");
    CHILD_CHECK(eventually([&] { return container.count(u"UPDATE_SYNCED_SCREEN") > rowsBefore; }));
}

void fastWorker() {
    test_platform::setEnv("FONTSPANEL_WORKER_TICK_MS", "1");
    test_platform::setEnv("FONTSPANEL_RETRY_PAUSE_MS", "5");
}

// ---- The cases ------------------------------------------------------------------

void loadSessionUnloadFiftyTimes() {
    fastWorker();
    const int threadsAtStart = threadsAtStartOfCase();
    for (int cycle = 0; cycle < 50; ++cycle) {
        {
            Library lib;
            CHILD_CHECK(lib.ok());
            ReferenceContainer container;
            CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
            syncedSession(lib, container, fontsResponse(3, 2));
            CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
            CHILD_CHECK(lib.fini(u"") == 0);
            CHILD_CHECK(container.outstandingReplies() == 0);
            // The worker is gone once "ShuttingDown" has answered.
            CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart; }));
        }
        CHILD_CHECK(!Library::mapped());
        CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart; }));
    }
    std::exit(0);
}

void callsBeforeInitialize() {
    fastWorker();
    Library lib;
    CHILD_CHECK(lib.ok());
    CHILD_CHECK(deliver(lib, u"Init", u"<data/>").empty());
    CHILD_CHECK(deliver(lib, u"ShuttingDown").empty());  // nothing is registered yet
    CHILD_CHECK(lib.fini(u"early") == 0);
    CHILD_CHECK(lib.init(nullptr, nullptr) == 0);
    // The session that follows is a whole one: its worker sends the rows.
    ReferenceContainer container;
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    syncedSession(lib, container, fontsResponse(2, 2));
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(lib.fini(u"") == 0);
    std::exit(0);
}

void everyCallTwice() {
    fastWorker();
    const int threadsAtStart = threadsAtStartOfCase();
    Library lib;
    CHILD_CHECK(lib.ok());
    ReferenceContainer container;
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    // The second start changed nothing: one subscription, one worker.
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 1);
    CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart + 1; }));
    syncedSession(lib, container, fontsResponse(2, 2));
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart; }));
    CHILD_CHECK(lib.fini(u"") == 0);
    CHILD_CHECK(lib.fini(u"") == 0);
    // After a finished session the panel may start again, with a worker that works.
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 2);
    const size_t rowsBefore = container.count(u"UPDATE_SYNCED_SCREEN");
    CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoPush",
                        u"<push><font><id>n1</id><status>activated</status><properties><familyName>New</familyName>"
                        u"</properties></font></push>") == u"Success");
    CHILD_CHECK(eventually([&] { return container.count(u"UPDATE_SYNCED_SCREEN") > rowsBefore; }));
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(lib.fini(u"") == 0);
    std::exit(0);
}

void finalizeWithoutShuttingDown() {
    fastWorker();
    const int threadsAtStart = threadsAtStartOfCase();
    {
        Library lib;
        CHILD_CHECK(lib.ok());
        ReferenceContainer container;
        CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
        syncedSession(lib, container, fontsResponse(3, 3));
        CHILD_CHECK(lib.fini(u"") == 0);
        // finalize stopped the worker that nobody stopped, so that unloading waits for nothing.
        CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart; }));
        // The panel lives on until unloading: messages still get answers.
        CHILD_CHECK(deliver(lib, u"PeriodicRefresh") == u"Success");
        CHILD_CHECK(deliver(lib, u"Unknown.After.Finalize").empty());
        lib.unload();
    }
    CHILD_CHECK(!Library::mapped());
    std::exit(0);
}

std::atomic<int> secondCallersLines{0};
void countSecondCallersLine(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                            const char16_t*, ...) {
    ++secondCallersLines;
}

// A container that errs and starts the panel again while the worker is busy:
// the second start must change nothing the worker reads (ThreadSanitizer
// sees any write that races with it).
void initializeAgainWhileTheWorkerUpdates() {
    fastWorker();
    Library lib;
    CHILD_CHECK(lib.ok());
    ReferenceContainer container;
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    syncedSession(lib, container, fontsResponse(20, 3));
    const Text otherStartup = replaceAll(kStartup, u"life-1", u"life-2");
    // The second caller's log callback: not one line may reach it.
    HostCallbacks other = container.record;
    other.logCallback = &countSecondCallersLine;
    for (int i = 0; i < 30; ++i) {
        CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoPush",
                            u"<push><font><id>p" + intToText(i) +
                                u"</id><status>downloading</status><properties>"
                                u"<familyName>Family 1</familyName></properties></font></push>") == u"Success");
        CHILD_CHECK(lib.init(otherStartup.c_str(), &other) == 0);
    }
    const size_t rowsBefore = container.count(u"UPDATE_SYNCED_SCREEN");
    CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoPush",
                        u"<push><font><id>last</id><status>activated</status><properties><familyName>Family 2"
                        u"</familyName></properties></font></push>") == u"Success");
    CHILD_CHECK(eventually([&] { return container.count(u"UPDATE_SYNCED_SCREEN") > rowsBefore; }));
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 1);
    CHILD_CHECK(container.count(u"RegisterProperties") == 1);
    CHILD_CHECK(container.count(u"GetLocaleForApplet") == 1);
    CHILD_CHECK(container.loggedCount(u"WARN: initialize called while the panel is running; ignored") == 30);
    for (const MessageRecord& sent : container.sent()) CHILD_CHECK(sent.sourceInstanceID != u"life-2");
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(lib.fini(u"") == 0);
    CHILD_CHECK(container.logged(u"Finalize called: "));
    CHILD_CHECK(secondCallersLines == 0);
    std::exit(0);
}

// A log callback that calls back into the library (the header forbids it)
// lands in the middle of whatever was being logged, here the reading of a
// fonts answer: every such call is refused, with one warning line once the
// callback has returned, and nothing changes.
namespace reentrant {
Library* lib = nullptr;
HostCallbacks plain;
std::thread::id messageThread;
std::atomic<bool> armed{false};
std::atomic<int> offendingLines{0};  // lines that called in, the warnings left out
std::atomic<int> callingLines{0};
constexpr const char16_t* kWarning = u"WARN: %s called from inside the log callback; refused";
Text replies;  // written on the message thread only: the worker's lines do not call in
std::mutex linesMutex;
std::vector<Text> formats;

void logCallback(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format,
                 ...) {
    {
        std::scoped_lock lock(linesMutex);
        formats.emplace_back(format);
    }
    if (!armed || std::this_thread::get_id() != messageThread) return;
    // The warning's own line calls in too: refused, and not warned about again.
    ++callingLines;
    if (TextView(format) != kWarning) ++offendingLines;
    replies += deliver(*lib, u"SigningOut", u"<data/>") + u"|";
    replies += deliver(*lib, u"velx.fonts.FontsInfoResponse", fontsResponse(1, 1)) + u"|";
    replies += intToText(lib->init(kStartup, &plain)) + intToText(lib->fini(u"")) + u"|";
}
}  // namespace reentrant

void callsFromInsideTheLogCallback() {
    using namespace reentrant;
    fastWorker();
    Library library;
    CHILD_CHECK(library.ok());
    lib = &library;
    messageThread = std::this_thread::get_id();
    ReferenceContainer container;
    plain = container.record;
    HostCallbacks record = container.record;
    record.logCallback = &reentrant::logCallback;
    CHILD_CHECK(lib->init(kStartup, &record) == 0);
    syncedSession(*lib, container, fontsResponse(2, 2));
    auto warnings = [] {
        std::scoped_lock lock(linesMutex);
        return std::count(formats.begin(), formats.end(), kWarning);
    };

    const size_t rowsBefore = container.count(u"UPDATE_SYNCED_SCREEN");
    armed = true;
    CHILD_CHECK(deliver(*lib, u"velx.fonts.FontsInfoResponse", fontsResponse(30, 20)) == u"Success");
    armed = false;
    CHILD_CHECK(offendingLines > 0);
    Text expected;
    for (int i = 0; i < callingLines; ++i) expected += u"||00|";
    CHILD_CHECK(replies == expected);
    CHILD_CHECK(warnings() == offendingLines);
    // Nothing changed: still signed in, still one session, and the answer's 30 families are shown.
    CHILD_CHECK(container.count(u"SIGNOUT") == 0);
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 1);
    CHILD_CHECK(eventually([&] {
        const auto rows = container.sent(u"UPDATE_SYNCED_SCREEN");
        return rows.size() > rowsBefore && rows.back().payload.find(u"Family 29") != Text::npos;
    }));
    CHILD_CHECK(deliver(*lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(lib->fini(u"") == 0);
    std::exit(0);
}

// "ShuttingDown" while the worker is inside a send that takes 200 ms (an
// update makes two or three): it waits for that send only.
void shuttingDownWhileASendBlocks() {
    fastWorker();
    Library lib;
    CHILD_CHECK(lib.ok());
    ReferenceContainer container;
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    syncedSession(lib, container, fontsResponse(3, 2));
    static std::atomic<bool> inSlowSend{false};
    const auto slow = [](const MessageRecord&) {
        inSlowSend = true;
        std::this_thread::sleep_for(200ms);
        return Text(u"true");
    };
    container.respond(u"", u"ChangeNotificationIcon", slow);
    container.respond(u"", u"UPDATE_SYNCED_SCREEN", slow);
    CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoPush",
                        u"<push><font><id>s1</id><status>downloading</status><properties><familyName>Slow"
                        u"</familyName></properties></font></push>") == u"Success");
    CHILD_CHECK(eventually([] { return inSlowSend.load(); }));
    const auto before = Clock::now();
    CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    std::printf("ShuttingDown during a 200 ms send answered in %.1f ms\n", ms);
    std::fflush(stdout);
    CHILD_CHECK(ms < 250);
    CHILD_CHECK(lib.fini(u"") == 0);
    std::exit(0);
}

// "ShuttingDown" delivered from inside a send callback of a handler that
// holds the panel's lock, while the worker waits for that lock: it must
// answer at once, and the worker is joined when the outer delivery ends.
void shuttingDownFromInsideACallback() {
    fastWorker();
    Library lib;
    CHILD_CHECK(lib.ok());
    ReferenceContainer container;
    const int threadsBefore = threadsAtStartOfCase();
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    syncedSession(lib, container, fontsResponse(3, 2));
    CHILD_CHECK(eventually([&] { return threadCount() == threadsBefore + 1; }));

    bool armed = true;
    Text innerReply;
    double innerMs = -1;
    container.respond(u"LocManager_CoreExt", u"LocalizeData", [&](const MessageRecord&) {
        if (armed) {
            armed = false;
            // Inside "Init", lock held: raise an update and let the worker run into the lock.
            const size_t begun = container.loggedCount(u"GlobalMessageHandler: Update");
            CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoPush",
                                u"<push><font><id>x</id><status>activated</status><properties><familyName>X"
                                u"</familyName></properties></font></push>") == u"Success");
            CHILD_CHECK(eventually([&] { return container.loggedCount(u"GlobalMessageHandler: Update") > begun; }));
            std::this_thread::sleep_for(5ms);  // from that line to the lock is a few instructions
            const auto before = Clock::now();
            innerReply = deliver(lib, u"ShuttingDown");
            innerMs = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        }
        return Text(u"<localizedData><data>Text</data></localizedData>");
    });
    CHILD_CHECK(deliver(lib, u"Init", u"<data><uiInstanceID>ui-2</uiInstanceID><reloadData>true</reloadData></data>") ==
                u"Success");
    CHILD_CHECK(!armed);
    CHILD_CHECK(innerReply == u"Success");
    // The worker is gone once the outer delivery has returned.
    CHILD_CHECK(eventually([&] { return threadCount() == threadsBefore; }));
    std::printf("ShuttingDown from inside a callback answered in %.2f ms\n", innerMs);
    std::fflush(stdout);
    CHILD_CHECK(lib.fini(u"") == 0);
    std::exit(0);
}

// Not a timed test: the figures go to stdout for the record, the watchdog
// catches only a hang.
void stopDuringALargeUpdate(bool shutDownFirst) {
    fastWorker();
    Library lib;
    CHILD_CHECK(lib.ok());
    ReferenceContainer container;
    CHILD_CHECK(lib.init(kStartup, &container.record) == 0);
    syncedSession(lib, container, fontsResponse(2, 2));

    // The worker logs that an update begins just before it starts on it.
    auto updatesBegun = [&] { return container.loggedCount(u"GlobalMessageHandler: Update"); };
    const size_t begunBefore = updatesBegun();
    const auto applied = Clock::now();
    CHILD_CHECK(deliver(lib, u"velx.fonts.FontsInfoResponse", fontsResponse(4000, 5)) == u"Success");
    const auto appliedMs = std::chrono::duration<double, std::milli>(Clock::now() - applied).count();
    CHILD_CHECK(eventually([&] { return updatesBegun() > begunBefore; }));
    const auto updateBegan = Clock::now();

    const auto stopAt = Clock::now();
    if (shutDownFirst) CHILD_CHECK(deliver(lib, u"ShuttingDown") == u"Success");
    const auto shutDown = Clock::now();
    CHILD_CHECK(lib.fini(u"") == 0);
    const auto finalized = Clock::now();
    lib.unload();
    const auto unloaded = Clock::now();
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf(
        "20000 fonts: applying the answer %.1f ms; %s %.1f ms after the update began; "
        "ShuttingDown %.1f ms, finalize %.1f ms, unload %.1f ms\n",
        appliedMs, shutDownFirst ? "stop" : "finalize without ShuttingDown", ms(updateBegan, stopAt),
        ms(stopAt, shutDown), ms(shutDown, finalized), ms(finalized, unloaded));
    std::fflush(stdout);
    std::exit(0);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A container that errs by unloading the library without "ShuttingDown" or
// finalize: the unload returns at once, and the running worker keeps the
// library loaded (its session included) until a container loads it again and
// shuts it down; then it goes.
void unloadWithoutShuttingDownFiftyTimes() {
    fastWorker();
    const int threadsAtStart = threadsAtStartOfCase();
    for (int cycle = 0; cycle < 50; ++cycle) {
        ReferenceContainer container;
        auto lib = std::make_unique<Library>();
        CHILD_CHECK(lib->ok());
        CHILD_CHECK(lib->init(kStartup, &container.record) == 0);
        CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart + 1; }));
        const auto before = Clock::now();
        lib.reset();
        CHILD_CHECK(millisecondsSince(before) < 1000);
        CHILD_CHECK(Library::mapped());
        Library again;
        CHILD_CHECK(deliver(again, u"ShuttingDown") == u"Success");
        CHILD_CHECK(again.fini(u"") == 0);
        CHILD_CHECK(eventually([&] { return threadCount() == threadsAtStart; }));
        again.unload();
        CHILD_CHECK(!Library::mapped());
        CHILD_CHECK(container.outstandingReplies() == 0);
    }
    std::exit(0);
}

// The same during updates of 100,000 fonts, with a send callback that takes
// the loader's lock: an unload that joined the worker under that lock would
// never return. The model is delivered once; each of the 20 rounds raises an
// update of all of it, unloads in the middle of its send (timed; the watchdog
// catches a hang) and loads the library again, which still runs the session.
void unloadDuringAHugeUpdateTwentyTimes() {
    fastWorker();
    ReferenceContainer container;
    std::atomic<bool> inSend{false};
    std::atomic<bool> unloading{false};
    // Keeps taking the lock until the unload has been under way for a while.
    container.respond(u"", u"UPDATE_SYNCED_SCREEN", [&](const MessageRecord&) {
        inSend = true;
        const auto start = Clock::now();
        auto since = Clock::time_point::max();
        while (millisecondsSince(start) < 2000) {
            test_platform::touchLoaderLock();
            if (unloading && since == Clock::time_point::max()) since = Clock::now();
            if (since != Clock::time_point::max() && millisecondsSince(since) > 20) break;
        }
        return Text();
    });
    auto lib = std::make_unique<Library>();
    CHILD_CHECK(lib->ok());
    CHILD_CHECK(lib->init(kStartup, &container.record) == 0);
    syncedSession(*lib, container, fontsResponse(2, 2));
    inSend = false;
    CHILD_CHECK(deliver(*lib, u"velx.fonts.FontsInfoResponse", fontsResponse(20000, 5)) == u"Success");
    double slowest = 0;
    for (int round = 0; round < 20; ++round) {
        CHILD_CHECK(eventually([&] { return inSend.load(); }));
        const auto before = Clock::now();
        unloading = true;
        lib.reset();
        const double ms = millisecondsSince(before);
        CHILD_CHECK(ms < 1000);
        slowest = std::max(slowest, ms);
        CHILD_CHECK(Library::mapped());
        lib = std::make_unique<Library>();
        CHILD_CHECK(lib->ok());
        unloading = false;
        inSend = false;
        // One more font: the next update covers the whole model again.
        CHILD_CHECK(deliver(*lib, u"velx.fonts.FontsInfoPush",
                            u"<push><font><id>n" + intToText(round) +
                                u"</id><status>activated</status><properties><familyName>New</familyName>"
                                u"</properties></font></push>") == u"Success");
    }
    CHILD_CHECK(deliver(*lib, u"ShuttingDown") == u"Success");
    CHILD_CHECK(lib->fini(u"") == 0);
    lib.reset();
    CHILD_CHECK(!Library::mapped());
    CHILD_CHECK(container.outstandingReplies() == 0);
    std::printf("unloading during an update of 100000 fonts: the slowest of 20 unloads took %.2f ms\n", slowest);
    std::fflush(stdout);
    std::exit(0);
}

// A container that ends its process with the panel still running: the
// process exits (on Windows the loader has already ended the worker by the
// time the library's destructors run).
void exitWithTheWorkerRunning() {
    fastWorker();
    // Never unloaded: the process ends with them. Held in statics so that the
    // leak checker at exit still sees them reachable.
    static Library* const lib = new Library;
    CHILD_CHECK(lib->ok());
    static ReferenceContainer* const container = new ReferenceContainer;
    CHILD_CHECK(lib->init(kStartup, &container->record) == 0);
    syncedSession(*lib, *container, fontsResponse(200, 5));
    CHILD_CHECK(deliver(*lib, u"velx.fonts.FontsInfoPush",
                        u"<push><font><id>last</id><status>activated</status><properties><familyName>Last"
                        u"</familyName></properties></font></push>") == u"Success");
    std::exit(0);
}

struct Case {
    const char* name;
    std::function<void()> run;
    unsigned watchdogSeconds = 120;
};

const Case kCases[] = {
    {"LoadSessionUnloadFiftyTimes", loadSessionUnloadFiftyTimes},
    {"CallsBeforeInitialize", callsBeforeInitialize},
    {"EveryCallTwice", everyCallTwice},
    {"FinalizeWithoutShuttingDown", finalizeWithoutShuttingDown},
    {"InitializeAgainWhileTheWorkerUpdates", initializeAgainWhileTheWorkerUpdates},
    {"ShuttingDownFromInsideACallback", shuttingDownFromInsideACallback, 30},
    {"CallsFromInsideTheLogCallback", callsFromInsideTheLogCallback},
    {"ShuttingDownWhileASendBlocks", shuttingDownWhileASendBlocks, 30},
    {"ShuttingDownDuringALargeUpdate", [] { stopDuringALargeUpdate(true); }},
    {"FinalizeDuringALargeUpdate", [] { stopDuringALargeUpdate(false); }},
    {"UnloadWithoutShuttingDownFiftyTimes", unloadWithoutShuttingDownFiftyTimes, 60},
    {"UnloadDuringAHugeUpdateTwentyTimes", unloadDuringAHugeUpdateTwentyTimes, 240},
    {"ExitWithTheWorkerRunning", exitWithTheWorkerRunning, 30},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LibraryLifecycle : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryLifecycle, Holds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_platform::startWatchdog(GetParam().watchdogSeconds);  // a hang ends the child
            GetParam().run();
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryLifecycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
