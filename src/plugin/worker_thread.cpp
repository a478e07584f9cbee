// The worker thread and the "ShuttingDown" handler that stops it.
#include "plugin/worker_thread.h"

#include "base/log.h"
#include "plugin/fonts_app_message_manager.h"

WorkerThread::WorkerThread(FontsAppMessageManager& owner) : owner_(owner) {}

WorkerThread::~WorkerThread() {
    stop();
    // Only left joinable when destroyed from the worker itself, which cannot wait for its own end.
    if (threadHandle_.joinable()) threadHandle_.detach();
}

bool WorkerThread::startWorkerThread() {
    std::scoped_lock lock(controlMutex_);
    if (threadHandle_.joinable()) return false;
    stopRequested_ = false;
    try {
        threadHandle_ = std::thread([this] { body(); });
    } catch (...) {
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
}

void WorkerThread::forgetStaleStop() {
    std::scoped_lock lock(controlMutex_);
    if (threadHandle_.joinable()) return;
    int32_t expected = kStopRequested;
    state.compare_exchange_strong(expected, kNotRunning);
}

void WorkerThread::updateStep() {
    // The flag is taken before the update runs: news raised while updateUI
    // works stays raised for the next cycle instead of being wiped by it.
    if (!owner_.uiUpdatesAllowed || !updateRequired.exchange(false)) return;
    panelLog(30, u"GlobalMessageHandler: Update");
    try {
        owner_.updateUI();
    } catch (...) {
        updateRequired = true;
        panelLog(20, u"WARN: the user interface update failed; it is tried again on the next tick");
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

    const Settings& settings = owner_.settings();
    while (state != kStopRequested) {
        FontsAppMessageManager& manager = owner_;
        bool stopping = false;
        if (!manager.uiUpdatesAllowed) {
            panelLog(30, u"Before Retry Sleep");
            stopping = !sleepFor(settings.retryPause);
            panelLog(30, u"After Retry Sleep");
            manager.uiUpdatesAllowed = true;
        } else {
            stopping = !sleepFor(settings.workerTick);
        }
        if (stopping) break;

        updateStep();
        ++cycles_;
        announceProgress();
    }
    state = kNotRunning;
    announceProgress();
}

MessageReply FontsAppMessageManager::ShuttingDown(const Text&) {
    // Registered without MessengerLock: the worker may need it to finish its update.
    if (workerThread) {
        workerThread->requestStop();
        reapWorker();
    }
    started_ = false;
    return MessageReply::fromStatic(kReplySuccess);
}

void FontsAppMessageManager::reapWorker() {
    // Delivered from inside a callback of a handler that holds the lock, a
    // join would wait for a worker that waits for that lock: the outermost
    // delivery, finalize or unloading joins instead.
    if (workerThread && !MessengerLock.heldByThisThread()) workerThread->joinIfStopping();
}
