// SPDX-License-Identifier: MIT
// The worker thread.
#include "plugin/worker_thread.h"

#include "base/log.h"
#include "messaging/message_record.h"

WorkerThread::WorkerThread(const Settings& settings, std::atomic<bool>& uiUpdatesAllowed, UpdateSignal& signal,
                           PanelController& controller)
    : settings_(settings), uiUpdatesAllowed_(uiUpdatesAllowed), signal_(signal), controller_(controller) {}

WorkerThread::~WorkerThread() {
    // The loader has already ended the thread, possibly holding a mutex here.
    if (ModulePin::processIsExiting()) {
        if (threadHandle_.joinable()) threadHandle_.detach();
        return;
    }
    // Joined without dropping the module reference: a running thread means
    // this is the exit of the process, and dropping the last reference here
    // would unload the library from inside its own destructors.
    requestStop();
    {
        std::scoped_lock lock(controlMutex_);
        if (threadHandle_.joinable() && threadHandle_.get_id() != std::this_thread::get_id()) threadHandle_.join();
    }
    // Only left joinable when destroyed from the worker itself, which cannot wait for its own end.
    if (threadHandle_.joinable()) threadHandle_.detach();
}

bool WorkerThread::startWorkerThread() {
    std::scoped_lock lock(controlMutex_);
    if (threadHandle_.joinable()) return false;
    stopRequested_ = false;
    try {
        modulePin_.hold();
        threadHandle_ = std::thread([this] { body(); });
    } catch (...) {
        modulePin_.release();
        // No thread, no updates; "ShuttingDown" then returns at once.
        return false;
    }
    return true;
}

void WorkerThread::stop() {
    requestStop();
    joinIfStopping();
}

void WorkerThread::requestStop() {
    {
        std::scoped_lock lock(wakeMutex_);
        state = kStopRequested;
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void WorkerThread::joinIfStopping() {
    std::scoped_lock lock(controlMutex_);
    if (!stopRequested_ || !threadHandle_.joinable() || threadHandle_.get_id() == std::this_thread::get_id()) return;
    threadHandle_.join();
    // The caller is inside a call from the container, which holds a reference of its own.
    modulePin_.release();
}

void WorkerThread::forgetStaleStop() {
    std::scoped_lock lock(controlMutex_);
    if (threadHandle_.joinable()) return;
    int32_t expected = kStopRequested;
    state.compare_exchange_strong(expected, kNotRunning);
}

void WorkerThread::updateStep() {
    if (!uiUpdatesAllowed_ || !signal_.take()) return;
    panelLog(LogLevel::Progress, u"GlobalMessageHandler: Update");
    try {
        // A stop request ends an update under way.
        controller_.updateUI([this] { return state == kStopRequested; });
    } catch (...) {
        signal_.raise();
        panelLog(LogLevel::Warning, u"WARN: the user interface update failed; it is tried again on the next tick");
    }
}

void WorkerThread::announceProgress() {
    // Taking the mutex orders the change before a waiter's predicate check.
    { std::scoped_lock lock(wakeMutex_); }
    progress_.notify_all();
}

bool WorkerThread::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(wakeMutex_);
    ++sleeps_;
    progress_.notify_all();  // a waiter runs once wait_for below has released the mutex
    return !wake_.wait_for(lock, duration, [this] { return state == kStopRequested; });
}

void WorkerThread::body() {
    // A stop that arrived before this thread got going must win: only a body
    // that finds "not running" may mark itself running, otherwise the request
    // would be overwritten and the stopper would wait for ever.
    int32_t expected = kNotRunning;
    if (!state.compare_exchange_strong(expected, kRunning)) {
        state = kNotRunning;
        announceProgress();
        return;
    }
    announceProgress();
    // A stop must not wait for the rest of an update's sends.
    stopThisThreadsSendsWhen(&stopRequested_);

    while (state != kStopRequested) {
        bool stopping = false;
        if (!uiUpdatesAllowed_) {
            panelLog(LogLevel::Progress, u"Before Retry Sleep");
            stopping = !sleepFor(settings_.retryPause);
            panelLog(LogLevel::Progress, u"After Retry Sleep");
            uiUpdatesAllowed_ = true;
        } else {
            stopping = !sleepFor(settings_.workerTick);
        }
        if (stopping) break;

        updateStep();
        ++cycles_;
        announceProgress();
    }
    stopThisThreadsSendsWhen(nullptr);
    state = kNotRunning;
    announceProgress();
}
