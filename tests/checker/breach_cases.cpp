// SPDX-License-Identifier: MIT
// The checker against a container that breaks one hosting rule per case: each
// case runs in a child process of its own (fresh library state, and a crash
// stays in the child), and the checker must name exactly the rules the case
// lists in its JSON summary and breach lines. The reference container's
// scripted sessions must pass through it clean.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fontspanel/host_interface.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- the test container, as it runs in the child ----

struct Exports {
    void* handle = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::processMessage) processMessage = nullptr;
    decltype(&::finalize) finalize = nullptr;
};
Exports gLib;

// Exit codes of a child that found its container misbehaving or a wrong reply.
constexpr int kChildFault = 3;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "child: %s\n", what);
    std::fflush(stderr);
    _exit(kChildFault);
}

// What the container's parties answer, by message name.
std::u16string answerTo(std::u16string_view name) {
    if (name == u"GetAppletRelation") {
        return u"<appletRelation><relative_name>FontsPanel_UI</relative_name>"
               u"<relative_version>1.0</relative_version></appletRelation>";
    }
    if (name == u"GetLocalConfigXmlPath") return u"<output>/nonexistent/local_config.xml</output>";
    if (name == u"GetLocaleForApplet") return u"en_US";
    if (name == u"LocalizeData") return u"<localizedData><data>Fonts</data></localizedData>";
    if (name == u"IsPanelHidden") return u"false";
    if (name == u"OpenKTXJumpURL") return u"0";
    if (name == u"Ping" || name == u"FromWorker") return u"pong";
    return {};
}

// Per-case behaviour of the send callback.
bool gNullAnswers = false;
int gSleepOffMainMs = 0;
std::function<void(std::u16string_view)> gDuringSend;
std::thread::id gMainThread;

std::mutex gRepliesMutex;
std::set<const char16_t*> gOutstanding;
int gBadReleases = 0;
std::vector<std::u16string> gLogLines;

bool releaseReply(const char16_t* text) {
    std::scoped_lock lock(gRepliesMutex);
    if (!text) return true;
    if (gOutstanding.erase(text) == 0) {
        ++gBadReleases;
        return false;
    }
    delete[] text;
    return true;
}

const char16_t* onSend(const HostMessage* message, ReleaseFunction* releaseOut) {
    const std::u16string_view name = message->message;
    if (gDuringSend) gDuringSend(name);
    if (gSleepOffMainMs > 0 && std::this_thread::get_id() != gMainThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gSleepOffMainMs));
    }
    const std::u16string answer = gNullAnswers ? std::u16string() : answerTo(name);
    if (answer.empty()) return nullptr;
    auto* copy = new char16_t[answer.size() + 1];
    std::copy(answer.begin(), answer.end(), copy);
    copy[answer.size()] = u'\0';
    {
        std::scoped_lock lock(gRepliesMutex);
        gOutstanding.insert(copy);
    }
    *releaseOut = &releaseReply;
    return copy;
}

// A small printf for the log: %s, %d, %x, %%.
void onLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::u16string line;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%' || !p[1]) {
            line += *p;
            continue;
        }
        const char16_t conversion = *++p;
        if (conversion == u's') {
            line += va_arg(arguments, const char16_t*);
        } else if (conversion == u'd' || conversion == u'x') {
            std::ostringstream number;
            const int32_t value = va_arg(arguments, int32_t);
            if (conversion == u'x') number << std::hex;
            number << value;
            for (const char c : number.str()) line += static_cast<char16_t>(c);
        } else {
            line += conversion;
        }
    }
    va_end(arguments);
    std::scoped_lock lock(gRepliesMutex);
    gLogLines.push_back(line);
}

const HostCallbacks kCallbacks{nullptr, &onSend, &onLog, nullptr, nullptr};
constexpr const char16_t* kStartup =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>FontsPanel_BL-1</appletInstanceID><appletDIR>/nonexistent</appletDIR>"
    u"<isHighDPI>0</isHighDPI></CommandLineArguments>";

HostMessage record(const char16_t* name, const char16_t* payload = u"") {
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = u"1.0";
    m.targetInstanceID = u"FontsPanel_BL-1";
    m.sourceID = u"FontsPanel_UI";
    m.sourceVersion = u"1.0";
    m.sourceInstanceID = u"";
    m.message = name;
    m.payload = payload;
    m.async = 1;
    return m;
}

// Delivers a record the way a careful container does: copy, then release once.
std::u16string deliver(const HostMessage& m) {
    ReleaseFunction release = nullptr;
    const char16_t* reply = gLib.processMessage(&m, &release);
    std::u16string copy = reply ? reply : u"";
    if (release) require(release(reply), "a release of the library's reply failed");
    return copy;
}
std::u16string deliver(const char16_t* name, const char16_t* payload = u"") {
    return deliver(record(name, payload));
}

void start() {
    require(gLib.initialize(kStartup, &kCallbacks) == 0, "initialize did not answer 0");
}
void stop() {
    deliver(u"ShuttingDown");
    require(gLib.finalize(u"FontsPanel_BL-1") == 0, "finalize did not answer 0");
}

// A reply that comes with a release function, left to the case to release.
const char16_t* heapReply(ReleaseFunction& release) {
    const HostMessage m = record(u"GetPreferencesMetadata");
    release = nullptr;
    const char16_t* reply = gLib.processMessage(&m, &release);
    require(release != nullptr && reply && *reply, "GetPreferencesMetadata came back without a heap reply");
    return reply;
}

void openChecker() {
    gLib.handle = dlopen(FONTSPANEL_CHECK_PATH, RTLD_NOW | RTLD_LOCAL);
    require(gLib.handle != nullptr, "the checker does not load");
    gLib.initialize = reinterpret_cast<decltype(gLib.initialize)>(dlsym(gLib.handle, "initialize"));
    gLib.processMessage = reinterpret_cast<decltype(gLib.processMessage)>(dlsym(gLib.handle, "processMessage"));
    gLib.finalize = reinterpret_cast<decltype(gLib.finalize)>(dlsym(gLib.handle, "finalize"));
    require(gLib.initialize && gLib.processMessage && gLib.finalize, "the checker lacks an export");
}

// Runs `inside` from within the first send of `name` that delivering `trigger`
// makes; true when that send came.
bool insideFirstSend(std::u16string_view name, const char16_t* trigger, const std::function<void()>& inside) {
    bool once = false;
    gDuringSend = [&](std::u16string_view sent) {
        if (sent != name || once) return;
        once = true;
        inside();
    };
    deliver(trigger);
    gDuringSend = nullptr;
    return once;
}

// ---- the cases ----

enum class Target { Real, Fake, Default, Missing };

struct Case {
    const char* name;
    Target target;
    std::function<void()> body;
    std::vector<std::string> rules;  // exactly these, no others
    const char* blockMs = nullptr;
};

const std::vector<Case>& cases() {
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
             require(gLogLines.size() == 1 && gLogLines[0] == u"answer is 42 (2a), 100%",
                     "the log line did not arrive with its arguments");
         },
         {}},
        {"InitializeTwice",
         Target::Real,
         [] {
             start();
             start();
             stop();
         },
         {"lifecycle.initialize-twice"}},
        {"MessageBeforeInitialize",
         Target::Real,
         [] {
             deliver(u"freezePanel");
             start();
             stop();
         },
         {"lifecycle.message-before-initialize"}},
        {"MessageAfterFinalize",
         Target::Real,
         [] {
             start();
             stop();
             deliver(u"freezePanel");
         },
         {"lifecycle.message-after-finalize"}},
        {"FinalizeBeforeInitialize",
         Target::Real,
         [] { gLib.finalize(u"FontsPanel_BL-1"); },
         {"lifecycle.finalize-before-initialize"}},
        {"FinalizeWithoutShutdown",
         Target::Real,
         [] {
             start();
             gLib.finalize(u"FontsPanel_BL-1");
         },
         {"lifecycle.finalize-without-shutdown"}},
        {"FinalizeTwice",
         Target::Real,
         [] {
             start();
             stop();
             gLib.finalize(u"FontsPanel_BL-1");
         },
         {"lifecycle.finalize-twice"}},
        {"InitializeWithoutCallbacks",
         Target::Real,
         [] {
             require(gLib.initialize(kStartup, nullptr) == 0, "initialize did not answer 0");
             start();
             stop();
         },
         {"call.null-argument"}},
        {"StartupNotXml",
         Target::Real,
         [] {
             gLib.initialize(u"<CommandLineArguments><appletID>FontsPanel_BL</appletID>", &kCallbacks);
             stop();
         },
         {"startup.not-xml"}},
        {"WrongThread",
         Target::Real,
         [] {
             start();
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
             insideFirstSend(u"IsPanelHidden", u"GetPreferencesMetadata", [] { deliver(u"freezePanel"); });
             stop();
         },
         {"thread.reentrant-call"}},
        {"NullRecord",
         Target::Real,
         [] {
             start();
             ReleaseFunction release = &releaseReply;
             const std::u16string reply = gLib.processMessage(nullptr, &release);
             require(reply == u"InvalidArguments" && release == nullptr, "a null record was not refused");
             stop();
         },
         {"record.null-record"}},
        {"NullText",
         Target::Real,
         [] {
             start();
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
             require(deliver(m) == u"Success", "the library's answer did not come through");
             stop();
         },
         {"record.bad-version"}},
        {"LoneSurrogate",
         Target::Real,
         [] {
             start();
             deliver(u"Init", u"<data><uiInstanceID>ui-\xD800</uiInstanceID></data>");
             stop();
         },
         {"record.lone-surrogate"}},
        {"PayloadNotXml",
         Target::Real,
         [] {
             start();
             require(deliver(u"HandleMessagesFromUI", u"<propertyChange><propertyID>x</propertyChange>") == u"Failure",
                     "the library's answer to a broken payload did not come through");
             stop();
         },
         {"record.payload-not-xml"}},
        {"TargetNotPanel",
         Target::Real,
         [] {
             start();
             HostMessage m = record(u"freezePanel");
             m.targetID = u"FontsPanel_UI";
             deliver(m);
             stop();
         },
         {"record.target-not-panel"}},
        {"LibraryReplyReleasedTwice",
         Target::Real,
         [] {
             start();
             ReleaseFunction release;
             const char16_t* reply = heapReply(release);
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
             require(!release(u"never returned"), "a foreign release was passed on");
             require(release(reply), "the real release failed");
             stop();
         },
         {"library-reply.foreign-release"}},
        {"LibraryReplyLeaked",
         Target::Real,
         [] {
             start();
             ReleaseFunction release;
             (void)heapReply(release);
             stop();
         },
         {"library-reply.leaked"}},
        {"SendNullReply",
         Target::Real,
         [] {
             gNullAnswers = true;
             start();
             stop();
         },
         {"send.null-reply"}},
        {"SendBlocksWorker",
         Target::Fake,
         [] {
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

// ---- the parent's side ----

struct Outcome {
    int status = 0;
    std::string json;
    std::string log;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "fontspanel-check-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Outcome runCase(const Case& c, bool abortMode = false) {
    ScratchDir dir;
    const fs::path json = dir.path() / "summary.json";
    const fs::path log = dir.path() / "check.log";
    const pid_t child = fork();
    if (child == 0) {
        setenv("FONTSPANEL_CHECK_JSON", json.c_str(), 1);
        setenv("FONTSPANEL_CHECK_LOG", log.c_str(), 1);
        setenv("FONTSPANEL_WORKER_TICK_MS", "20", 1);
        if (abortMode) setenv("FONTSPANEL_CHECK_ABORT", "1", 1);
        if (c.blockMs) setenv("FONTSPANEL_CHECK_BLOCK_MS", c.blockMs, 1);
        if (c.target == Target::Real) setenv("FONTSPANEL_CHECK_TARGET", FONTSPANEL_LIBRARY_PATH, 1);
        if (c.target == Target::Fake) setenv("FONTSPANEL_CHECK_TARGET", FONTSPANEL_FAKE_PANEL_PATH, 1);
        if (c.target == Target::Default) unsetenv("FONTSPANEL_CHECK_TARGET");
        if (c.target == Target::Missing) setenv("FONTSPANEL_CHECK_TARGET", "/nonexistent/libfontspanel.so", 1);
        gMainThread = std::this_thread::get_id();
        openChecker();
        c.body();
        require(gBadReleases == 0, "the container saw a release of a pointer it never returned");
        dlclose(gLib.handle);
        _exit(0);
    }
    Outcome outcome;
    waitpid(child, &outcome.status, 0);
    outcome.json = readFile(json);
    outcome.log = readFile(log);
    return outcome;
}

std::vector<std::string> rulesIn(const std::string& json) {
    std::vector<std::string> rules;
    const std::string key = "\"rule\": \"";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const size_t from = at + key.size();
        rules.push_back(json.substr(from, json.find('"', from) - from));
    }
    std::sort(rules.begin(), rules.end());
    return rules;
}

class Breach : public ::testing::TestWithParam<size_t> {};

TEST_P(Breach, NamesExactlyItsRule) {
    const Case& c = cases()[GetParam()];
    const Outcome outcome = runCase(c);
    ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
        << "the child did not finish cleanly (status " << outcome.status << ")\n"
        << outcome.log;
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
        EXPECT_EQ(outcome.json.find("\"processMessage\": 0,"), std::string::npos) << "nothing went through";
    }
}

INSTANTIATE_TEST_SUITE_P(Checker, Breach, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

TEST(CheckerAbort, StopsAtTheFirstBreachWithItsStack) {
    const Case& c = *std::find_if(cases().begin(), cases().end(),
                                  [](const Case& candidate) { return std::string(candidate.name) == "NullText"; });
    const Outcome outcome = runCase(c, true);
    ASSERT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGABRT) << outcome.status;
    const size_t breach = outcome.log.find("fontspanel-check: record.null-text: #");
    ASSERT_NE(breach, std::string::npos) << outcome.log;
    EXPECT_NE(outcome.log.find("first seen here:", breach), std::string::npos);
    EXPECT_NE(outcome.log.find("aborting at the first breach", breach), std::string::npos);
}

TEST(CheckerWithoutTarget, SaysSoAndAnswersLikeAnIdleLibrary) {
    const Case c{"Missing",
                 Target::Missing,
                 [] {
                     require(gLib.initialize(kStartup, &kCallbacks) == 0, "initialize did not answer 0");
                     ReleaseFunction release = &releaseReply;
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
    ASSERT_GT(sessions, 0u);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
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
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir.path() / "host.out").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, host.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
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
    EXPECT_EQ(clean, sessions) << report;
    EXPECT_EQ(report.find("first seen here"), std::string::npos) << report;
}

}  // namespace
