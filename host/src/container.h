// SPDX-License-Identifier: MIT
// The container: loads the panel library, plays every party it talks to, and
// routes each message the library sends by targetType and targetID.
//
// Threads. The container's thread (the one that built this object) is the
// only one that calls the library's exports; messages for the library wait
// in a queue and are delivered by pump(). The send callback may run on the
// library's worker thread, which holds the panel's lock meanwhile: it only
// routes the message to a party under the container's mutex, answers
// synchronous questions (GetValue, LocalizeData, IsPanelHidden...) on the
// spot, queues whatever must reach the library, and never waits for the
// container's thread. The container's thread never holds the mutex while it
// calls into the library, so the two locks are never taken in opposite order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "analytics.h"
#include "command_centre.h"
#include "container_applet.h"
#include "core.h"
#include "localization_extension.h"
#include "panel_library.h"
#include "party.h"
#include "preference_file.h"
#include "sync_agent.h"
#include "trace.h"
#include "ui_applet.h"

namespace host {

struct HostOptions {
    std::string libraryPath;
    std::filesystem::path resourceDir;  // holds FontsPanel/, config/, agent/, scenarios/
    std::filesystem::path stateDir;     // prefs.xml, analytics.log, fontspanel.log
    std::filesystem::path fontLibrary;  // empty: <resourceDir>/agent/font_library.xml
    std::filesystem::path fontFolder;   // font files as the agent's library instead, when given
    std::filesystem::path fontTarget;   // where their faces are activated; empty: the user's font folder
    std::string locale;                 // empty: the environment's
    std::filesystem::path transcript;   // empty: none written
    bool verbose = false;
    bool highDpi = false;
    bool resetPrefs = false;
    int logEchoLevel = 0;  // library log lines at or above it also go to stderr; 0: file only
};

// Everyone the panel talks to.
struct Parties {
    Parties(const HostOptions& options);
    Core core;
    PrefsStore prefs;
    Localization localization;
    Analytics analytics;
    ContainerApplet containerApplet;
    CommandCentre commandCentre;
    SyncAgent agent;
    UiApplet ui;
    // Counts every send and every completed delivery, so that the order of a
    // worker update and a delivery can be told.
    std::uint64_t events = 0;
    std::uint64_t lastDeliveryDoneAt = 0;
};

class Container {
public:
    Container(HostOptions options, std::ostream& out);
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Reads the stored preferences, the dictionaries and the agent's font
    // library. False with a message naming the file and line; nothing is
    // overwritten (a corrupt preference file is moved aside only with resetPrefs).
    [[nodiscard]] bool prepare(std::string& error);

    // Loads the library and looks up its exports, without starting the panel:
    // done first, so that a missing or broken library stops the run before any
    // step (or the preparation) has changed a stored file.
    [[nodiscard]] bool load(std::string& error);
    // Initializes the panel (loading the library first if load() was not called).
    [[nodiscard]] bool start(std::string& error);
    [[nodiscard]] bool running() const { return started_; }
    // "ShuttingDown", finalize, unload. False, with what went wrong (replies never
    // released, or released twice), when the library misbehaved.
    [[nodiscard]] bool shutdown(std::string& problems);
    // After shutdown: whether the dynamic loader kept the library mapped.
    [[nodiscard]] bool libraryStayedLoaded() const { return stillResident_; }

    // Queues a message for the panel (from any thread).
    void post(Delivery delivery);
    // Delivers queued messages on this thread until the queue is empty.
    void pump();
    // Blocks until a message for the panel is queued, the library sent something,
    // or wake() was called; at most for the timeout. For a loop that pumps as work comes.
    void waitForWork(std::chrono::milliseconds timeout);
    // Ends a waitForWork now (from any thread).
    void wake();

    // The release ledger so far: replies the container handed the library and
    // those still unreleased, releases of unknown texts, the library's heap replies.
    struct Ledger {
        long handedToLibrary = 0;
        long outstanding = 0;
        long unknownReleases = 0;
        long fromLibrary = 0;
        long libraryReleaseFailures = 0;
    };
    // [container thread]
    [[nodiscard]] Ledger ledger() const;

    // Pumps until done(parties) holds or the timeout passes; returns done's last answer.
    [[nodiscard]] bool waitFor(const std::function<bool(const Parties&)>& done, std::chrono::milliseconds timeout);

    // Runs f(parties, ctx) under the mutex; remarks are printed and deliveries queued afterwards.
    template <typename F>
    decltype(auto) act(F&& f) {
        std::lock_guard lock(mutex_);
        std::vector<Remark> remarks;
        Context ctx{remarks, queue_, panel_};
        struct Flush {
            Container& c;
            std::vector<Remark>& r;
            ~Flush() { c.printRemarks(r, 1); }
        } flush{*this, remarks};
        return f(parties_, ctx);
    }
    // Runs f(parties, trace) under the mutex, for reading state and printing.
    template <typename F>
    decltype(auto) inspect(F&& f) {
        std::lock_guard lock(mutex_);
        return f(static_cast<const Parties&>(parties_), trace_);
    }

    // Draws the user interface (and the preferences tab) when they changed since the last drawing.
    void drawIfChanged();
    [[nodiscard]] const PanelAddress& panel() const { return panel_; }
    [[nodiscard]] const HostOptions& options() const { return options_; }
    // Whether pump() had to drop messages because the library and the parties kept answering each other.
    [[nodiscard]] bool stormed() const { return stormed_; }

    // Writes the transcript when one was asked for.
    [[nodiscard]] bool writeTranscript(std::string& error);

private:
    std::vector<std::string> agentLines_;  // what the agent found in its font folder, printed at start
    static const char16_t* sendThunk(const HostMessage* message, ReleaseFunction* releaseOut);
    static void logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                         const char16_t* reserved, const char16_t* operation, const char16_t* format, ...);
    static bool releaseThunk(const char16_t* text);

    const char16_t* onSend(const HostMessage& message, ReleaseFunction* releaseOut);
    [[nodiscard]] std::string route(const Envelope& message, const Context& ctx);
    void printRemarks(const std::vector<Remark>& remarks, int depth);
    void log(int32_t level, const std::string& component, const std::string& subComponent, const std::string& line);
    [[nodiscard]] bool release(const char16_t* text);
    void addFinalState(pugi::xml_node final) const;

    HostOptions options_;
    PanelAddress panel_;
    std::thread::id mainThread_;

    mutable std::mutex mutex_;  // parties_, trace_, queue_, sends_
    std::condition_variable wake_;
    Parties parties_;
    Trace trace_;
    std::deque<Delivery> queue_;
    std::uint64_t sends_ = 0;
    bool delivering_ = false;
    bool stormed_ = false;
    bool woken_ = false;
    std::uint64_t sendsSeenByWait_ = 0;

    std::unique_ptr<PanelLibrary> library_;
    bool started_ = false;  // initialize was called and shutdown was not

    // Replies handed to the library, until it releases them.
    mutable std::mutex repliesMutex_;
    std::unordered_map<const char16_t*, std::unique_ptr<char16_t[]>> outstanding_;
    long repliesHanded_ = 0;
    long unknownReleases_ = 0;
    long libraryHeapReplies_ = 0;
    long libraryFailedReleases_ = 0;
    bool stillResident_ = false;

    std::mutex logMutex_;
    std::ofstream logFile_;

    static std::atomic<Container*> active_;
};

}  // namespace host
