// SPDX-License-Identifier: MIT
// The checker's test container and the child processes it runs in; see harness.h.
#include "harness.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace checktest {

namespace fs = std::filesystem;

// The settings and counters below are plain globals because each case runs in its own forked
// child: a case changes its private copy, and the parent and later cases still see the initial
// values. Within a child they last across reload().
Exports gLib;
std::map<std::u16string, std::u16string> gAnswers;
std::map<std::u16string, std::u16string> gAnswersOnce;
bool gNullAnswers = false;
int gSleepOffMainMs = 0;
std::function<void(std::u16string_view)> gDuringSend;
std::function<void()> gDuringLog;
int gBadReleases = 0;
std::vector<std::u16string> gLogLines;

namespace {

// Exit status of a child that found its container misbehaving or a wrong reply.
constexpr int kChildFault = 3;

std::thread::id gMainThread;
// Guards the state that sends, logs and releases on different threads touch. It is not recursive,
// so onSend and onLog hold it only in short blocks and drop it before running a hook, which may
// itself send, log or count.
std::mutex gMutex;
// Replies handed out by onSend and not yet released, compared by address alone, so a foreign
// pointer is recognised without being read.
std::set<const char16_t*> gOutstanding;
std::vector<Sent> gSent;

// The text of <tag>…</tag> in `xml`; empty for <tag/> or none.
std::u16string element(std::u16string_view xml, std::u16string_view tag) {
    // Only a bare tag without attributes matches. For "<key>fontSync</key>" and tag "key", from is
    // 0, the opening tag takes 5 units and to is 13, so the result is the 8 units from position 5:
    // "fontSync".
    const std::u16string open = u"<" + std::u16string(tag) + u">";
    const size_t from = xml.find(open);
    if (from == std::u16string_view::npos) return {};
    const size_t to = xml.find(u"</" + std::u16string(tag) + u">", from);
    if (to == std::u16string_view::npos) return {};
    return std::u16string(xml.substr(from + open.size(), to - from - open.size()));
}

std::u16string defaultAnswer(std::u16string_view name, std::u16string_view payload) {
    if (name == u"GetAppletRelation") {
        return u"<appletRelation><relative_name>FontsPanel_UI</relative_name>"
               u"<relative_version>1.0</relative_version></appletRelation>";
    }
    if (name == u"GetLocalConfigXmlPath") return u"<output>/nonexistent/local_config.xml</output>";
    if (name == u"GetLocaleForApplet") return u"en_US";
    if (name == u"LocalizeData") return u"<localizedData><data>Fonts</data></localizedData>";
    if (name == u"IsPanelHidden") return u"false";
    if (name == u"OpenKTXJumpURL") return u"0";
    // Echoes the default that the request itself carries, as if no value had been stored.
    if (name == u"GetValue") return element(payload, u"default");
    if (name == u"ShowProxyDialog" || name == u"ChangeNotificationIcon" || name == u"ShowAlertWithList") {
        return u"true";
    }
    if (name == u"Ping" || name == u"FromWorker") return u"pong";
    // An unlisted name yields an empty text, which onSend turns into a null reply.
    return {};
}

// The answer `name` gets, overrides first; GetValue's are keyed by name and key.
std::u16string answerTo(std::u16string_view name, std::u16string_view payload) {
    std::u16string key(name);
    if (name == u"GetValue") key += u" " + element(payload, u"key");
    std::scoped_lock lock(gMutex);
    if (const auto once = gAnswersOnce.find(key); once != gAnswersOnce.end()) {
        // Copied out before the erase, which destroys the stored string. Since the entry is then
        // gone, the next send with this key falls through to gAnswers or the default.
        std::u16string answer = once->second;
        gAnswersOnce.erase(once);
        return answer;
    }
    // Presence decides, not content: an override with an empty text still wins over the default
    // answer.
    if (const auto it = gAnswers.find(key); it != gAnswers.end()) return it->second;
    return defaultAnswer(name, payload);
}

bool releaseReply(const char16_t* text) {
    std::scoped_lock lock(gMutex);
    if (!text) return true;
    // A pointer that was never handed out, or was already released, is no longer in the set. It is
    // counted and refused without being deleted, so the child survives to report it through the
    // gBadReleases check in runCase.
    if (gOutstanding.erase(text) == 0) {
        ++gBadReleases;
        return false;
    }
    delete[] text;
    return true;
}

}  // namespace

// Leaves through _exit, so neither exit handlers nor destructors copied from the parent run in the
// child. As _exit does not flush stdio either, the message is flushed by hand first.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "child: %s\n", what);
    std::fflush(stderr);
    _exit(kChildFault);
}

std::vector<Sent> sentMessages() {
    // Returns a copy made under the lock, so the caller can walk it while another thread goes on
    // sending.
    std::scoped_lock lock(gMutex);
    return gSent;
}

size_t sentCount(std::u16string_view name) {
    std::scoped_lock lock(gMutex);
    return static_cast<size_t>(
        std::count_if(gSent.begin(), gSent.end(), [&](const Sent& sent) { return sent.name == name; }));
}

// The count is the total since the child started, not the number of new sends. A send is counted
// on entry to onSend, so this can return before that send has got its answer.
bool waitForSend(std::u16string_view name, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sentCount(name) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

const char16_t* onSend(const HostMessage* message, ReleaseFunction* releaseOut) {
    const std::u16string_view name = message->message;
    {
        std::scoped_lock lock(gMutex);
        // Recorded before the hook and the delay, so a hook that asks for sentCount already sees
        // the send it is running in.
        gSent.push_back({std::u16string(name), std::u16string(message->payload)});
    }
    if (gDuringSend) gDuringSend(name);
    if (gSleepOffMainMs > 0 && std::this_thread::get_id() != gMainThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gSleepOffMainMs));
    }
    // With gNullAnswers set, answerTo is not called at all, so entries in gAnswersOnce stay
    // unused.
    const std::u16string answer = gNullAnswers ? std::u16string() : answerTo(name, message->payload);
    // Here releaseOut is left untouched; it is written only together with a heap reply.
    if (answer.empty()) return nullptr;
    auto* copy = new char16_t[answer.size() + 1];
    std::copy(answer.begin(), answer.end(), copy);
    copy[answer.size()] = u'\0';
    {
        // The copy must be registered before it is returned, otherwise its release would count as
        // a bad one.
        std::scoped_lock lock(gMutex);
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
        // A percent sign at the very end is copied as it is. Treating it as a conversion would
        // step onto the terminator, and the loop would then run past the end of the format.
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
            // For the value 42, %d appends "42" and %x appends "2a".
            if (conversion == u'x') number << std::hex;
            number << value;
            line += widen(number.str());
        } else {
            // Reads no argument and appends the character itself, which is how "100%%" becomes
            // "100%".
            line += conversion;
        }
    }
    va_end(arguments);
    {
        std::scoped_lock lock(gMutex);
        gLogLines.push_back(line);
    }
    if (gDuringLog) gDuringLog();
}

const HostCallbacks kCallbacks{nullptr, &onSend, &onLog, nullptr, nullptr};
const char16_t* const kStartup =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>FontsPanel_BL-1</appletInstanceID><appletDIR>/nonexistent</appletDIR>"
    u"<isHighDPI>0</isHighDPI></CommandLineArguments>";

// The message stores the pointers it is given, not copies, so name and payload must outlive its
// use.
HostMessage record(const char16_t* name, const char16_t* payload) {
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = u"1.0";
    m.targetInstanceID = u"";
    m.sourceID = u"FontsPanel_UI";
    m.sourceVersion = u"1.0";
    m.sourceInstanceID = u"";
    m.message = name;
    m.payload = payload;
    m.async = 1;
    m.flagB = 1;
    return m;
}

std::u16string deliver(const HostMessage& m) {
    ReleaseFunction release = nullptr;
    const char16_t* reply = gLib.processMessage(&m, &release);
    // The copy comes first because the release may free the text. A null reply becomes an empty
    // string, so callers can't tell the two apart.
    std::u16string copy = reply ? reply : u"";
    if (release) require(release(reply), "a release of the library's reply failed");
    return copy;
}

std::u16string deliver(const char16_t* name, const char16_t* payload) {
    return deliver(record(name, payload));
}

void start() {
    require(gLib.initialize(kStartup, &kCallbacks) == 0, "initialize did not answer 0");
}

void stop() {
    deliver(u"ShuttingDown");
    require(gLib.finalize(u"FontsPanel_BL-1") == 0, "finalize did not answer 0");
}

const char16_t* heapReply(ReleaseFunction& release) {
    const HostMessage m = record(u"GetPreferencesMetadata");
    release = nullptr;
    const char16_t* reply = gLib.processMessage(&m, &release);
    require(release != nullptr && reply && *reply, "GetPreferencesMetadata came back without a heap reply");
    return reply;
}

bool insideFirstSend(std::u16string_view name, const char16_t* trigger, const std::function<void()>& inside) {
    bool once = false;
    gDuringSend = [&](std::u16string_view sent) {
        if (sent != name || once) return;
        // Set before inside() runs: if that sends the same name again, the nested hook call
        // returns at once instead of recursing.
        once = true;
        inside();
    };
    deliver(trigger);
    // The hook refers to this function's locals, so it must be removed before they go out of
    // scope.
    gDuringSend = nullptr;
    return once;
}

namespace {

const char* gPath = nullptr;

// Remembers the path for reload() and fills in gLib, which start, stop and deliver depend on.
// RTLD_NOW makes unresolved functions fail here rather than in mid-case, and RTLD_LOCAL keeps the
// exports out of the global symbol scope.
void open(const char* path) {
    gPath = path;
    gLib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    require(gLib.handle != nullptr, "the library does not load");
    gLib.initialize = reinterpret_cast<decltype(gLib.initialize)>(dlsym(gLib.handle, "initialize"));
    gLib.processMessage = reinterpret_cast<decltype(gLib.processMessage)>(dlsym(gLib.handle, "processMessage"));
    gLib.finalize = reinterpret_cast<decltype(gLib.finalize)>(dlsym(gLib.handle, "finalize"));
    require(gLib.initialize && gLib.processMessage && gLib.finalize, "the library lacks an export");
}

}  // namespace

// The old function pointers die with the unloaded code, so open() looks them up afresh. It doesn't
// initialize the library; the case calls start() again. Recorded sends, log lines and answers are
// kept.
void reload() {
    dlclose(gLib.handle);
    open(gPath);
}

// A file that can't be opened reads as empty text, so runCase still returns an outcome when the
// child ended before writing one.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "fontspanel-check-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Outcome runCase(const Case& c, bool abortMode) {
    ScratchDir dir;
    const fs::path json = dir.path() / "summary.json";
    const fs::path log = dir.path() / "check.log";
    const fs::path err = dir.path() / "stderr";
    // Empties the stdio buffers before the fork, so that the child doesn't inherit pending output
    // and write it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(err.c_str(), "w", stderr)) _exit(kChildFault);
        // A hang ends the child, and with it the case.
        alarm(90);
        // The environment is set in the child only, and before open(), so the loaded library finds
        // it in place from the start.
        setenv("FONTSPANEL_CHECK_JSON", json.c_str(), 1);
        setenv("FONTSPANEL_CHECK_LOG", log.c_str(), 1);
        setenv("FONTSPANEL_WORKER_TICK_MS", "20", 1);
        if (abortMode) setenv("FONTSPANEL_CHECK_ABORT", "1", 1);
        // A send on the worker thread is judged slow only where the case means it to be:
        // a loaded machine (or a sanitizer) must not make one.
        setenv("FONTSPANEL_CHECK_BLOCK_MS", c.blockMs ? c.blockMs : "5000", 1);
        if (c.target == Target::Real) setenv("FONTSPANEL_CHECK_TARGET", FONTSPANEL_LIBRARY_PATH, 1);
        if (c.target == Target::Fake) setenv("FONTSPANEL_CHECK_TARGET", FONTSPANEL_FAKE_PANEL_PATH, 1);
        // Removes a value inherited from the parent's environment, which would otherwise decide
        // the target.
        if (c.target == Target::Default) unsetenv("FONTSPANEL_CHECK_TARGET");
        if (c.target == Target::Missing) setenv("FONTSPANEL_CHECK_TARGET", "/nonexistent/libfontspanel.so", 1);
        gMainThread = std::this_thread::get_id();
        open(c.target == Target::Bare ? FONTSPANEL_LIBRARY_PATH : FONTSPANEL_CHECK_PATH);
        c.body();
        require(gBadReleases == 0, "the container saw a release of a pointer it never returned");
        // _exit runs no static destructors, so this unload is the library's last chance to run its
        // own. _exit also skips the destructor of dir, which would delete the files the parent is
        // about to read.
        dlclose(gLib.handle);
        _exit(0);
    }
    Outcome outcome;
    // Waiting first means the child has finished writing before its files are read.
    waitpid(child, &outcome.status, 0);
    outcome.json = readFile(json);
    outcome.log = readFile(log);
    outcome.stderrText = readFile(err);
    return outcome;
}

bool exitedCleanly(const Outcome& outcome) {
    // A child ended by a signal, such as the alarm or an abort, fails the first test; one stopped
    // by require() fails the second.
    return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
}

// A plain text search that relies on exactly one space after the colon. A rule reported twice is
// listed twice, and sorting makes the result independent of the order of reports.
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

namespace {

std::string trim(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

}  // namespace

std::vector<std::vector<std::string>> tableAfter(const std::string& document, const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    // The heading must fill a whole line and have a line before it. The 2 added below skips the
    // two newlines in the search text.
    const size_t at = document.find("\n" + heading + "\n");
    if (at == std::string::npos) return rows;
    std::istringstream lines(document.substr(at + heading.size() + 2));
    std::string line;
    bool inTable = false;
    size_t seen = 0;
    while (std::getline(lines, line)) {
        if (line.rfind('|', 0) != 0) {
            if (inTable) break;
            if (line.rfind('#', 0) == 0) break;  // the next section: no table here
            continue;
        }
        inTable = true;
        if (seen++ < 2) continue;  // the header and the separator
        std::vector<std::string> cells;
        std::string cell;
        bool code = false;
        // Starts after the leading pipe, and a cell is stored only when its closing pipe arrives,
        // so text after the last pipe is dropped. Pipes between backticks belong to the cell.
        for (size_t i = 1; i < line.size(); ++i) {
            const char ch = line[i];
            if (ch == '`') code = !code;
            if (ch == '|' && !code) {
                cells.push_back(trim(cell));
                cell.clear();
            } else {
                cell += ch;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> codeSpans(const std::string& cell) {
    std::vector<std::string> spans;
    for (size_t at = cell.find('`'); at != std::string::npos;) {
        const size_t end = cell.find('`', at + 1);
        // A backtick without a partner ends the scan, keeping the spans found so far.
        if (end == std::string::npos) break;
        spans.push_back(cell.substr(at + 1, end - at - 1));
        at = cell.find('`', end + 1);
    }
    return spans;
}

std::string catalogue() {
    return readFile(fs::path(FONTSPANEL_SOURCE_DIR) / "docs" / "messages.md");
}

std::u16string widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string narrow(std::u16string_view text) {
    std::string out;
    // Works per UTF-16 unit, so a character outside the basic plane, stored as two units, becomes
    // two question marks.
    for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace checktest
