// The worker thread that brings the user interface up to date: it wakes every
// tick, and when an update has been raised runs the manager's updateUI. A font
// retry holds updates back for one retry pause.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "plugin/text.h"

class FontsAppMessageManager;

class WorkerThread {
public:
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kStopRequested = 1;
    static constexpr int32_t kNotRunning = 2;

    explicit WorkerThread(FontsAppMessageManager& owner);
    // Stops a running thread the way "ShuttingDown" does.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread once; false when it cannot be created.
    bool startWorkerThread();
    // Requests the stop, wakes a sleeping body and waits for the thread's end.
    void stop();

    std::atomic<int32_t> state{kNotRunning};
    std::atomic<bool> updateRequired{false};

    // Tests: number of completed loop iterations, to wait for work without sleeping blind.
    [[nodiscard]] uint64_t cycles() const { return cycles_.load(); }

private:
    void body();
    // Sleeps for the duration or until a stop is requested; false when stopping.
    bool sleepFor(std::chrono::milliseconds duration);

    FontsAppMessageManager& owner_;
    std::thread threadHandle_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<uint64_t> cycles_{0};
};

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
bool newGuidText(Text& out);
// A UTF-8 text file into `out` (appended); false, with `out` emptied, when it cannot be opened.
bool readTextFile(const Text& path, Text& out);
