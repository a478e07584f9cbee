// SPDX-License-Identifier: MIT
// The worker thread that brings the user interface up to date: it wakes every
// tick, and when the update signal was raised runs the controller's updateUI
// (the whole path is told in panel/update_signal.h).
// A font retry holds updates back for one retry pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/module_pin.h"
#include "base/settings.h"
#include "panel/panel_controller.h"
#include "panel/update_signal.h"

class WorkerThread {
public:
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kStopRequested = 1;
    static constexpr int32_t kNotRunning = 2;

    // The body takes `signal` with the intervals of `settings` and runs the
    // controller's updateUI when it was raised; while `uiUpdatesAllowed` is
    // false it sleeps one retry pause first, then sets it.
    WorkerThread(const Settings& settings, std::atomic<bool>& uiUpdatesAllowed, UpdateSignal& signal,
                 PanelController& controller);
    // Stops a running thread the way "ShuttingDown" does. Runs at unload only
    // when no thread is left (a thread keeps the library loaded), or at exit.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread; false when it cannot be created or one was already
    // started. The thread keeps the library loaded until it is joined.
    bool startWorkerThread();
    // Requests the stop, wakes a sleeping body and waits for the thread's end.
    // Must not be called with MessengerLock held: the body may be waiting for it.
    void stop();
    // The two halves of stop(): the request returns at once; the join waits
    // only for a thread whose stop was requested (and never for itself).
    void requestStop();
    void joinIfStopping();
    // A new session: a stop request left from an earlier one (a second
    // "ShuttingDown", or one before the start) no longer applies. No effect
    // while a thread exists.
    void forgetStaleStop();
    // One tick's work: runs a raised update when updates are allowed. An
    // update that throws (memory ran out) is logged and raised again for the
    // next tick; nothing on the worker thread could catch it.
    void updateStep();

    std::atomic<int32_t> state{kNotRunning};

    // Tests: number of completed loop iterations, and of sleeps begun (a tick or a retry pause).
    [[nodiscard]] uint64_t cycles() const { return cycles_.load(); }
    [[nodiscard]] uint64_t sleeps() const { return sleeps_.load(); }
    // Tests: waits, without polling, until `done()` holds; it is checked now
    // and whenever the body begins, goes to sleep, completes a cycle or ends. `done` may only
    // read atomics (it runs under the worker's own mutex). False on timeout.
    template <typename Predicate>
    [[nodiscard]] bool waitUntil(Predicate done, std::chrono::milliseconds timeout);

private:
    void body();
    // Sleeps for the duration or until a stop is requested; false when stopping.
    [[nodiscard]] bool sleepFor(std::chrono::milliseconds duration);
    // Wakes waitUntil after a change of state or cycles_.
    void announceProgress();

    const Settings& settings_;
    std::atomic<bool>& uiUpdatesAllowed_;
    UpdateSignal& signal_;
    PanelController& controller_;
    std::mutex controlMutex_;                 // serialises start and stop around threadHandle_
    std::atomic<bool> stopRequested_{false};  // since the last start
    std::thread threadHandle_;
    ModulePin modulePin_;  // held from the start to the join
    std::mutex wakeMutex_;
    std::condition_variable wake_;      // stop request -> sleeping body
    std::condition_variable progress_;  // body -> waitUntil
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> sleeps_{0};
};

template <typename Predicate>
bool WorkerThread::waitUntil(Predicate done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(wakeMutex_);
    return progress_.wait_for(lock, timeout, done);
}
