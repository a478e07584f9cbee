// SPDX-License-Identifier: MIT
// The checker against a container that breaks one hosting rule per case (the
// orders of calls are the catalogue's lifecycle table, in contract_cases.cpp):
// the checker must name exactly the rules the case lists in its JSON summary
// and breach lines. The reference container's scripted sessions must pass
// through it clean, and unloading it never hangs or leaves the library running.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "harness.h"

// POSIX leaves this declaration to the program. The reference container's test walks the array up
// to its null end to build the environment of the process it spawns.
extern char** environ;

namespace {

using namespace checktest;
namespace fs = std::filesystem;

// A release variable's value that the call must overwrite.
bool neverCalled(const char16_t*) {
    // The result plays no part in a passing case. What counts is the address: a release variable
    // that starts out non-null and is null after the call shows that the call wrote it, where a
    // null start would prove nothing.
    return false;
}

// A user's fonts, `count` families of one font each: big enough that the
// worker's update takes a while.
std::u16string fontsResponse(int count) {
    std::u16string xml = u"<response><status>success</status><fontsInfo>";
    for (int i = 0; i < count; ++i) {
        // The index goes into the id, the family name, the URL and the full name, so no two fonts
        // share a family: n = 2 gives the id f2 and the family "Family 2".
        const std::u16string n = widen(std::to_string(i));
        xml += u"<font><id>f" + n + u"</id><status>activated</status><properties><familyName>Family " + n +
               u"</familyName><variationName>Regular</variationName><sortOrder>1</sortOrder>"
               u"<familyURL>https://fonts.example/" + n + u"</familyURL><fullName>Family " + n +
               u"</fullName></properties></font>";
    }
    return xml + u"</fontsInfo></response>";
}

// Sign-in, the agent and sync on, so that agent news reaches the synced screen.
void toSyncedScreen(const std::u16string& fonts) {
    // The replies are dropped, so a step that goes wrong shows only later, in what the caller
    // waits for or in the rules reported.
    deliver(u"Init", u"<init><uiInstanceID>ui-1</uiInstanceID></init>");
    deliver(u"veskerLaunched");
    deliver(u"SignInComplete", u"<SignInData/>");
    deliver(u"UserContextData", u"<feature-response/>");
    // The request id is a fixed text, the same one that the catalogue's way to the synced screen
    // spells out, so it need not be read from an earlier send.
    deliver(u"velx.fonts.UpdatePreferencesResponse",
            u"<response><status>success</status><requestId>1111-9831-5716-1234</requestId></response>");
    deliver(u"velx.fonts.FontsInfoResponse", fonts.c_str());
}

// ---- the cases ----

const std::vector<Case>& cases() {
    // A test is known by its index here and named after the first field, so the names must be
    // unique and hold only what gtest allows in a test name. The rules may stand in any order,
    // since the test sorts them; an empty list asks for a clean session.
    static const std::vector<Case> table = {
        {"CleanSession",
         Target::Real,
         [] {
             start();
             require(deliver(u"OnUIQuit", u"ui-1") == u"0", "OnUIQuit did not answer 0");
             require(deliver(u"HandlePrefMessagesFromUI",
                             u"<data><UserAction>fontShowHomeFeed</UserAction><Value>1</Value></data>") == u"Success",
                     "a preference message did not answer Success");
             require(!deliver(u"GetPreferencesMetadata").empty(), "no preferences metadata");
             deliver(u"freezePanel");
             stop();
         },
         {}},
        {"CleanFakeSession",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.log");
             deliver(u"fake.send");
             deliver(u"fake.send-from-thread");
             stop();
             // The expected line shows one number twice, 42 in decimal and 2a in hexadecimal (2 *
             // 16 + 10), and ends in a literal percent sign. The size check also fails a line that
             // arrives twice.
             require(gLogLines.size() == 1 && gLogLines[0] == u"answer is 42 (2a), 100%",
                     "the log line did not arrive with its arguments");
         },
         {}},
        {"InitializeWithoutCallbacks",
         Target::Real,
         [] {
             // This call answers 0 but must not count as a first initialize: the start() after it
             // is expected to add no lifecycle.initialize-twice.
             require(gLib.initialize(kStartup, nullptr) == 0, "initialize did not answer 0");
             start();
             stop();
         },
         {"call.null-argument"}},
        // The second initialize is ignored by the library, which keeps sending
        // to the first callback: so must the checker, never to a null one.
        {"InitializeAgainWithoutSendCallback",
         Target::Real,
         [] {
             start();
             const HostCallbacks withoutSend{nullptr, nullptr, &onLog, nullptr, nullptr};
             // One call breaks two rules here, the missing callback and the second initialize, and
             // both must be reported.
             require(gLib.initialize(kStartup, &withoutSend) == 0, "initialize did not answer 0");
             const size_t before = sentCount(u"IsPanelHidden");
             require(!deliver(u"GetPreferencesMetadata").empty(), "the panel stopped answering");
             // One metadata request makes the panel send IsPanelHidden twice, so a count of 3
             // before it has to be 5 now. Counting from a starting value keeps the sends made by
             // start() out of the sum.
             require(sentCount(u"IsPanelHidden") == before + 2, "the sends no longer reach the first callback");
             stop();
         },
         {"call.null-argument", "lifecycle.initialize-twice"}},
        {"StartWithoutSendCallback",
         Target::Real,
         [] {
             const HostCallbacks withoutSend{nullptr, nullptr, &onLog, nullptr, nullptr};
             // This takes the place of start(), so the whole session runs without a send callback.
             // The Success below shows that the panel runs all the same.
             require(gLib.initialize(kStartup, &withoutSend) == 0, "initialize did not answer 0");
             require(deliver(u"freezePanel") == u"Success", "the panel did not answer");
             stop();
         },
         {"call.null-argument"}},
        {"StartupNotXml",
         Target::Real,
         [] {
             // The root element is never closed, so the text is not well-formed XML. The answer is
             // not looked at; the case rests on the reported rule alone.
             gLib.initialize(u"<CommandLineArguments><appletID>FontsPanel_BL</appletID>", &kCallbacks);
             stop();
         },
         {"startup.not-xml"}},
        {"WrongThread",
         Target::Real,
         [] {
             start();
             // The join ends the other thread's call before stop() begins, so no two calls overlap
             // and only the wrong thread is left to report.
             std::thread([] { deliver(u"freezePanel"); }).join();
             stop();
         },
         {"thread.wrong-thread"}},
        // The real library holds its lock around that send, so a second
        // thread's call would wait for it for ever: the stand-in has no lock.
        {"ConcurrentCall",
         Target::Fake,
         [] {
             start();
             // The join sits inside the send, so the main thread's fake.send is still under way
             // for the whole of the second call. That makes the overlap certain rather than a
             // matter of timing, and the rule for it is expected alone, without
             // thread.wrong-thread.
             require(
                 insideFirstSend(u"Ping", u"fake.send", [] { std::thread([] { deliver(u"freezePanel"); }).join(); }),
                 "no Ping was sent");
             stop();
         },
         {"thread.concurrent-call"}},
        {"ReentrantCall",
         Target::Real,
         [] {
             start();
             // The result is not required here, yet a missing send cannot pass unnoticed: the
             // nested call would not run and the expected rule would be absent from the summary.
             insideFirstSend(u"IsPanelHidden", u"GetPreferencesMetadata", [] { deliver(u"freezePanel"); });
             stop();
         },
         {"thread.reentrant-call"}},
        {"ReentrantCallOnTheWorker",
         Target::Fake,
         [] {
             start();
             // The nested call comes from the thread that is sending, and the reentry is expected
             // to be the only rule named, without thread.wrong-thread.
             require(insideFirstSend(u"FromWorker", u"fake.send-from-thread", [] { deliver(u"freezePanel"); }),
                     "no FromWorker was sent");
             stop();
         },
         {"thread.reentrant-call"}},
        // The real library refuses a call from inside its log callback (the
        // stand-in has no lock to be hurt by one): the breach is the same.
        {"ReentrantCallFromTheLog",
         Target::Fake,
         [] {
             start();
             gDuringLog = [] {
                 // The hook clears itself first, so a line logged during the nested call cannot
                 // run it again. The null value it leaves is also the proof that it ran, which the
                 // case checks after the delivery.
                 gDuringLog = nullptr;
                 deliver(u"freezePanel");
             };
             deliver(u"fake.log");
             require(!gDuringLog, "no line was logged");
             stop();
         },
         {"thread.reentrant-call"}},
        // initialize and finalize from inside the log callback: refused by
        // the library, so nothing but the reentry is reported.
        {"ReentrantInitializeAndFinalizeFromTheLog",
         Target::Fake,
         [] {
             start();
             gDuringLog = [] {
                 gDuringLog = nullptr;
                 // Both calls break the same rule, while the case lists it once: the summary is
                 // compared as a list of distinct rules, not of breaches. The stop() that follows
                 // must still find an ordinary session, with no lifecycle rule added by these two
                 // calls.
                 gLib.initialize(kStartup, &kCallbacks);
                 gLib.finalize(u"FontsPanel_BL-1");
             };
             deliver(u"fake.log");
             require(!gDuringLog, "no line was logged");
             stop();
         },
         {"thread.reentrant-call"}},
        {"ReentrantCallFromTheLogOnAnotherThread",
         Target::Fake,
         [] {
             start();
             gDuringLog = [] {
                 gDuringLog = nullptr;
                 deliver(u"freezePanel");
             };
             deliver(u"fake.log-from-thread");
             require(!gDuringLog, "no line was logged");
             stop();
         },
         {"thread.reentrant-call"}},
        {"NullRecord",
         Target::Real,
         [] {
             start();
             ReleaseFunction release = &neverCalled;
             const std::u16string reply = gLib.processMessage(nullptr, &release);
             // A refused call also has to set the release function to null, which tells the caller
             // that there is nothing to give back.
             require(reply == u"InvalidArguments" && release == nullptr, "a null record was not refused");
             stop();
         },
         {"record.null-record"}},
        {"NullText",
         Target::Real,
         [] {
             start();
             // The case takes a complete record and spoils a single field, so that no second rule
             // can come from the rest of it. The other record cases do the same.
             HostMessage m = record(u"freezePanel");
             m.payload = nullptr;
             require(deliver(m) == u"InvalidArguments", "a record without payload was not refused");
             stop();
         },
         {"record.null-text"}},
        {"NullReleaseOut",
         Target::Real,
         [] {
             start();
             const HostMessage m = record(u"freezePanel");
             // Without the out parameter the caller is handed no release function, so the answer
             // is only copied and compared.
             require(std::u16string(gLib.processMessage(&m, nullptr)) == u"InvalidArguments",
                     "a call without releaseOut was not refused");
             stop();
         },
         {"record.null-release-out"}},
        {"BadVersion",
         Target::Real,
         [] {
             start();
             HostMessage m = record(u"freezePanel");
             m.version = 7;
             // A wrong version is reported but does not stop the call: the record still reaches
             // the library, which answers Success. The null cases above are answered with
             // InvalidArguments instead.
             require(deliver(m) == u"Success", "the library's answer did not come through");
             stop();
         },
         {"record.bad-version"}},
        {"LoneSurrogate",
         Target::Real,
         [] {
             start();
             // 0xD800 is the first half of a surrogate pair, and no second half follows. The hex
             // escape ends at the "<" because that is no hex digit; a digit or a letter from a to
             // f in its place would be read as part of the escape.
             deliver(u"Init", u"<data><uiInstanceID>ui-\xD800</uiInstanceID></data>");
             stop();
         },
         {"record.lone-surrogate"}},
        {"PayloadNotXml",
         Target::Real,
         [] {
             start();
             // The propertyID element is still open when propertyChange closes, which makes the
             // payload ill-formed. The rule is reported and the library's own answer, Failure, is
             // passed back unchanged.
             require(deliver(u"HandleMessagesFromUI", u"<propertyChange><propertyID>x</propertyChange>") == u"Failure",
                     "the library's answer to a broken payload did not come through");
             stop();
         },
         {"record.payload-not-xml"}},
        {"LibraryReplyReleasedTwice",
         Target::Real,
         [] {
             start();
             ReleaseFunction release;
             const char16_t* reply = heapReply(release);
             // The release function answers true when it took the text back. Of two calls with the
             // same pointer the first must answer true and the second false.
             require(release(reply), "the first release failed");
             require(!release(reply), "the second release was passed on");
             stop();
         },
         {"library-reply.double-release"}},
        {"LibraryReplyForeignRelease",
         Target::Real,
         [] {
             start();
             ReleaseFunction release;
             const char16_t* reply = heapReply(release);
             // The foreign pointer goes first and the real reply is released after it. Leaving the
             // reply out would add library-reply.leaked to the summary and fail the comparison.
             require(!release(u"never returned"), "a foreign release was passed on");
             require(release(reply), "the real release failed");
             stop();
         },
         {"library-reply.foreign-release"}},
        {"LibraryReplyLeaked",
         Target::Real,
         [] {
             start();
             // Nothing gives the text back before stop(), so it is still outstanding when the
             // session ends.
             ReleaseFunction release;
             (void)heapReply(release);
             stop();
         },
         {"library-reply.leaked"}},
        // An empty answer to the texts' questions shows the user "Undefined".
        {"SendNullReply",
         Target::Real,
         [] {
             // Set before start(), so that the questions sent during the start are answered with
             // null as well. It needs no reset, because runCase plays each case in a child
             // process.
             gNullAnswers = true;
             start();
             deliver(u"Init", u"<init><uiInstanceID>ui-1</uiInstanceID></init>");
             stop();
         },
         {"send.null-reply"}},
        {"SendBlocksWorker",
         Target::Fake,
         [] {
             // The delay must be in place before the worker's send. This is the one case that
             // fills the fifth field of Case.
             gSleepOffMainMs = 30;
             start();
             deliver(u"fake.send-from-thread");
             stop();
         },
         {"send.blocked-worker"},
         "10"},
        {"ContainerReplyLeaked",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.leak-reply");
             stop();
         },
         {"container-reply.leaked"}},
        {"ContainerReplyReleasedTwice",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.release-twice");
             stop();
             // Read after stop(), so that a release made as late as the shutdown is counted too.
             // Zero means that the checker reported the second release and kept it to itself.
             require(gBadReleases == 0, "the second release reached the container");
         },
         {"container-reply.double-release"}},
        {"ContainerReplyForeignRelease",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.release-foreign");
             stop();
             require(gBadReleases == 0, "the foreign release reached the container");
         },
         {"container-reply.foreign-release"}},
        {"LogBadConversion",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.log-bad-format");
             stop();
             // The line is dropped whole, not passed on in part. The null text case below makes no
             // such demand on its line.
             require(gLogLines.empty(), "a line with an unknown conversion was passed on");
         },
         {"log.bad-conversion"}},
        {"LogNullText",
         Target::Fake,
         [] {
             start();
             deliver(u"fake.log-null-text");
             stop();
         },
         {"log.null-text"}},
        {"DefaultTargetBesideTheChecker",
         Target::Default,
         [] {
             start();
             require(!deliver(u"GetPreferencesMetadata").empty(), "the real library did not answer");
             stop();
         },
         {}},
    };
    return table;
}

// The parameter is an index into cases() rather than a Case, which lets the name generator and the
// test body look up the same entry.
class Breach : public ::testing::TestWithParam<size_t> {};

TEST_P(Breach, NamesExactlyItsRule) {
    const Case& c = cases()[GetParam()];
    const Outcome outcome = runCase(c);
    // The status is the raw one from the wait call, so the exit code means something only after
    // WIFEXITED. A child killed by a signal fails here, before its summary is read.
    ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
        << "the child did not finish cleanly (status " << outcome.status << ")\n"
        << outcome.log;
    // The whole lists are compared, so a rule too many fails just as a missing one does. The copy
    // is sorted because the table may list its rules in any order.
    std::vector<std::string> expected = c.rules;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rulesIn(outcome.json), expected) << outcome.json << outcome.log;
    for (const std::string& rule : c.rules) {
        // The breach line names the call with its sequence number, then the fix; the first one has a stack.
        EXPECT_NE(outcome.log.find("fontspanel-check: " + rule + ": #"), std::string::npos) << outcome.log;
        EXPECT_NE(outcome.log.find("fontspanel-check: " + rule + ": first seen here:"), std::string::npos);
    }
    EXPECT_NE(outcome.log.find("fontspanel-check: summary at"), std::string::npos) << outcome.log;
    if (c.rules.empty()) {
        EXPECT_NE(outcome.log.find("fontspanel-check: no breaches"), std::string::npos) << outcome.log;
        // Without this a clean case could pass on a session that never went through the checker:
        // no calls means no breaches. The summary must therefore not show a count of 0 for
        // processMessage.
        EXPECT_EQ(outcome.json.find("\"processMessage\": 0,"), std::string::npos) << "nothing went through";
    }
}

INSTANTIATE_TEST_SUITE_P(Checker, Breach, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

TEST(CheckerAbort, StopsAtTheFirstBreachWithItsStack) {
    // The case is looked up by its name, so renaming it in the table means renaming it here.
    const Case& c = *std::find_if(cases().begin(), cases().end(),
                                  [](const Case& candidate) { return std::string(candidate.name) == "NullText"; });
    const Outcome outcome = runCase(c, true);
    // Here the child must die by its own SIGABRT; an orderly exit would mean that the checker went
    // on after the breach.
    ASSERT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGABRT) << outcome.status;
    const size_t breach = outcome.log.find("fontspanel-check: record.null-text: #");
    ASSERT_NE(breach, std::string::npos) << outcome.log;
    // Both searches start at the breach line, so the stack and the abort notice have to come after
    // it and cannot be matched by earlier text.
    EXPECT_NE(outcome.log.find("first seen here:", breach), std::string::npos);
    EXPECT_NE(outcome.log.find("aborting at the first breach", breach), std::string::npos);
}

TEST(CheckerWithoutTarget, SaysSoAndAnswersLikeAnIdleLibrary) {
    const Case c{"Missing",
                 Target::Missing,
                 [] {
                     require(gLib.initialize(kStartup, &kCallbacks) == 0, "initialize did not answer 0");
                     ReleaseFunction release = &neverCalled;
                     // The record is complete, so the refusal can only come from the library that
                     // failed to load. The rules of this Case stay unread, as the test checks the
                     // log instead.
                     const HostMessage m = record(u"freezePanel");
                     require(std::u16string(gLib.processMessage(&m, &release)) == u"InvalidArguments" && !release,
                             "processMessage did not refuse");
                     require(gLib.finalize(u"x") == 0, "finalize did not answer 0");
                 },
                 {}};
    const Outcome outcome = runCase(c);
    ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.log;
    EXPECT_NE(outcome.log.find("cannot load the panel library (/nonexistent/libfontspanel.so"), std::string::npos)
        << outcome.log;
    EXPECT_NE(outcome.log.find("set FONTSPANEL_CHECK_TARGET"), std::string::npos);
}

// A container that unloads the panel while the worker thread sends (no
// "ShuttingDown", no finalize), also from a send callback that waits for the
// loader's lock: a running session keeps the checker loaded, so the unload
// returns at once, the worker finishes its send in code that is still there,
// and loading the checker again finds the same session.
TEST(CheckerUnload, DuringAnUpdateReturnsAtOnce) {
    for (const bool loaderLock : {false, true}) {
        // A static can be read by the body without a capture. It is assigned on its own line,
        // before runCase, so that the second round's child sees true and not the value of the
        // first.
        static bool takesLoaderLock;
        takesLoaderLock = loaderLock;
        const Case c{"UnloadDuringAnUpdate",
                     Target::Real,
                     [] {
                         std::atomic<bool> sending{false};
                         gDuringSend = [&](std::u16string_view name) {
                             // The name is tested first, so other messages leave the flag alone.
                             // The exchange then lets only the first row message through to the
                             // delay; later ones find true and return at once. The flag is atomic
                             // because the worker sets it while the main thread reads it.
                             if (name != u"UPDATE_SYNCED_SCREEN" || sending.exchange(true)) return;
                             // The pause keeps the worker inside the callback while the main
                             // thread sees the flag and goes on to the unload.
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             Dl_info info{};
                             // dladdr is called for its use of the loader's lock alone, so its
                             // result is thrown away.
                             if (takesLoaderLock) (void)dladdr(reinterpret_cast<void*>(&neverCalled), &info);
                         };
                         start();
                         toSyncedScreen(fontsResponse(300));
                         // The limit turns a send that never comes into a failed check with a
                         // message instead of a hang. The loop yields rather than sleeps, so as to
                         // reach the unload within the worker's 20 ms pause.
                         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                         while (!sending && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
                         require(sending, "the worker sent no rows");
                         const auto unloading = std::chrono::steady_clock::now();
                         reload();
                         require(std::chrono::steady_clock::now() - unloading < std::chrono::seconds(1),
                                 "the unload waited a second or more");
                         // No start() stands between the unload and this call. A library without a
                         // session answers freezePanel with an empty text, as the lifecycle
                         // table's test expects, so Success means that the earlier session is
                         // still there.
                         require(deliver(u"freezePanel") == u"Success", "the session did not survive the unload");
                         stop();
                         // The hook refers to a local of this body and must be gone before the
                         // body returns. It is cleared after stop(), once the session that could
                         // call it has ended.
                         gDuringSend = nullptr;
                     },
                     {}};
        const Outcome outcome = runCase(c);
        ASSERT_TRUE(exitedCleanly(outcome)) << (loaderLock ? "with dladdr: " : "") << "status " << outcome.status
                                            << "\n" << outcome.stderrText << outcome.log;
        EXPECT_EQ(rulesIn(outcome.json), std::vector<std::string>{}) << outcome.log;
    }
}

// finalize without "ShuttingDown" may leave the worker running: reported in
// every session, and the unload right after it stops the worker through the
// library before anything is unmapped (the ASan build runs this too).
TEST(CheckerUnload, RightAfterFinalizeWithoutShutdownFortyTimes) {
    const Case c{"UnloadAfterFinalize",
                 Target::Real,
                 [] {
                     const std::u16string fonts = fontsResponse(20);
                     // Nothing waits for the worker between the fonts and the unload, so the
                     // unload may meet it at any point of its update. The many rounds are there to
                     // cover more of those points.
                     for (int round = 0; round < 40; ++round) {
                         start();
                         toSyncedScreen(fonts);
                         require(gLib.finalize(u"FontsPanel_BL-1") == 0, "finalize did not answer 0");
                         reload();
                     }
                 },
                 {}};
    const Outcome outcome = runCase(c);
    ASSERT_TRUE(exitedCleanly(outcome)) << "status " << outcome.status << "\n" << outcome.stderrText << outcome.log;
    size_t reported = 0;
    // The ": #" at the end picks out the lines that number a call and passes over the "first seen
    // here" line of the same rule. One such line is due for each round, 40 in all.
    for (size_t at = outcome.log.find("fontspanel-check: lifecycle.finalize-without-shutdown: #");
         at != std::string::npos;
         at = outcome.log.find("fontspanel-check: lifecycle.finalize-without-shutdown: #", at + 1)) {
        ++reported;
    }
    EXPECT_EQ(reported, 40u) << outcome.log;
}

// The reference container's scripted sessions, one process running them all
// (so the checker is loaded and unloaded between sessions), with the checker
// set to abort at any breach.
TEST(CheckerHostSessions, RunClean) {
    const std::string host = FONTSPANEL_HOST_EXE;
    if (host.empty()) GTEST_SKIP() << "the reference container is not built";
    ScratchDir dir;
    const fs::path log = dir.path() / "check.log";
    std::vector<std::string> arguments = {host, "--library", FONTSPANEL_CHECK_PATH, "--state-dir",
                                          (dir.path() / "state").string()};
    size_t sessions = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(FONTSPANEL_HOST_RESOURCE_DIR) / "scenarios")) {
        if (entry.path().extension() != ".scn") continue;
        arguments.push_back(entry.path().string());
        ++sessions;
    }
    // With no scenario found, the last comparison would be 0 against 0 and pass without a session
    // having run.
    ASSERT_GT(sessions, 0u);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // 17 is the length of the prefix. The checker's settings from the outer environment are
        // left out, so that the three added below are the only ones and none is there twice.
        if (std::strncmp(*e, "FONTSPANEL_CHECK_", 17) != 0) environment.emplace_back(*e);
    }
    environment.push_back("FONTSPANEL_CHECK_TARGET=" FONTSPANEL_LIBRARY_PATH);
    environment.push_back("FONTSPANEL_CHECK_ABORT=1");
    environment.push_back("FONTSPANEL_CHECK_LOG=" + log.string());
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    // The pointers lead into the strings themselves, so both lists must be complete by now: a
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file, and standard error stays that of the test. The path
    // may be a temporary because the call copies it.
    posix_spawn_file_actions_addopen(&actions, 1, (dir.path() / "host.out").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, host.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The log is read only after the container has ended, when nothing more can be written to it.
    waitpid(child, &status, 0);
    const std::string report = readFile(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n"
        << report << readFile(dir.path() / "host.out").substr(0, 4000);
    size_t clean = 0;
    for (size_t at = report.find("fontspanel-check: no breaches"); at != std::string::npos;
         at = report.find("fontspanel-check: no breaches", at + 1)) {
        ++clean;
    }
    // Each session loads the checker anew and ends with its own summary, so three scenario files
    // need three such lines. This also catches a container that exits with 0 but skipped a
    // scenario.
    EXPECT_EQ(clean, sessions) << report;
    EXPECT_EQ(report.find("first seen here"), std::string::npos) << report;
}

}  // namespace
