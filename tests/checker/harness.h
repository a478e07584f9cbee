// SPDX-License-Identifier: MIT
// The checker's test container. Each case runs in a child process of its own
// (fresh library state, and a crash stays in the child): the child loads the
// checker (or the bare library), plays the case as a container would, and the
// parent reads the checker's JSON summary and breach lines.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fontspanel/host_interface.h"

namespace checktest {

// ---- the container, as it runs in the child ----

struct Exports {
    void* handle = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::processMessage) processMessage = nullptr;
    decltype(&::finalize) finalize = nullptr;
};
extern Exports gLib;

// Ends the child with a failure status and the reason on stderr.
void require(bool condition, const char* what);

// What the container answers, by message name (GetValue: by the key it asks
// for, "GetValue fontSync"); a case may override any of them, an empty text
// meaning an empty reply.
extern std::map<std::u16string, std::u16string> gAnswers;
extern std::map<std::u16string, std::u16string> gAnswersOnce;  // the same, for the first such send only
extern bool gNullAnswers;           // every send gets an empty reply
extern int gSleepOffMainMs;         // sends on other threads take this long
extern std::function<void(std::u16string_view)> gDuringSend;  // runs inside each send, with its name
extern std::function<void()> gDuringLog;                      // runs inside each log line
extern int gBadReleases;
extern std::vector<std::u16string> gLogLines;

struct Sent {
    std::u16string name;
    std::u16string payload;
};
// Every message the library sent, in order.
[[nodiscard]] std::vector<Sent> sentMessages();
[[nodiscard]] size_t sentCount(std::u16string_view name);
// Waits (a few milliseconds at a time, at most ten seconds) until `name` has been sent `count` times.
bool waitForSend(std::u16string_view name, size_t count);

const char16_t* onSend(const HostMessage* message, ReleaseFunction* releaseOut);
void onLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format, ...);
extern const HostCallbacks kCallbacks;
extern const char16_t* const kStartup;

[[nodiscard]] HostMessage record(const char16_t* name, const char16_t* payload = u"");
// Delivers the way a careful container does: copy the reply, then release it once.
std::u16string deliver(const HostMessage& m);
std::u16string deliver(const char16_t* name, const char16_t* payload = u"");
void start();
void stop();  // "ShuttingDown", then finalize
// A reply that comes with a release function, left to the case to release.
const char16_t* heapReply(ReleaseFunction& release);
// Unloads what the case loaded and loads it again, as a container that restarts the panel does.
void reload();
// Runs `inside` from within the first send of `name` that delivering `trigger` makes; true when it came.
bool insideFirstSend(std::u16string_view name, const char16_t* trigger, const std::function<void()>& inside);

// ---- the parent's side ----

enum class Target { Real, Fake, Default, Missing, Bare };

struct Case {
    const char* name;
    Target target;
    std::function<void()> body;
    std::vector<std::string> rules;  // exactly these, no others
    const char* blockMs = nullptr;
};

struct Outcome {
    int status = 0;
    std::string json;
    std::string log;
    std::string stderrText;
};

// Runs the case in a child: the checker in front of the target (Bare: the
// real library alone), which the child then unloads.
Outcome runCase(const Case& c, bool abortMode = false);
// The rule ids of a JSON summary, sorted.
[[nodiscard]] std::vector<std::string> rulesIn(const std::string& json);
[[nodiscard]] bool exitedCleanly(const Outcome& outcome);
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The cells of the markdown table that follows `heading` in `document`
// (the header row and the separator left out), each trimmed.
[[nodiscard]] std::vector<std::vector<std::string>> tableAfter(const std::string& document,
                                                               const std::string& heading);
// The texts between backticks in a cell, in order.
[[nodiscard]] std::vector<std::string> codeSpans(const std::string& cell);
[[nodiscard]] std::string catalogue();  // docs/messages.md
[[nodiscard]] std::u16string widen(std::string_view ascii);
[[nodiscard]] std::string narrow(std::u16string_view text);

}  // namespace checktest
