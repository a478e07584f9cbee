// The worker thread, the "ShuttingDown" handler that stops it, and the GUID
// and text-file helpers.
#include "plugin/worker_thread.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "plugin/fonts_app_message_manager.h"
#include "plugin/log.h"

WorkerThread::WorkerThread(FontsAppMessageManager& owner) : owner_(owner) {}

WorkerThread::~WorkerThread() {
    stop();
    // Only left joinable when destroyed from the worker itself, which cannot wait for its own end.
    if (threadHandle_.joinable()) threadHandle_.detach();
}

bool WorkerThread::startWorkerThread() {
    std::scoped_lock lock(controlMutex_);
    if (threadHandle_.joinable()) return false;
    try {
        threadHandle_ = std::thread([this] { body(); });
    } catch (...) {
        // No thread, no updates; "ShuttingDown" then returns at once.
        return false;
    }
    return true;
}

void WorkerThread::stop() {
    {
        std::scoped_lock lock(wakeMutex_);
        state = kStopRequested;
    }
    wake_.notify_all();
    std::scoped_lock lock(controlMutex_);
    if (!threadHandle_.joinable() || threadHandle_.get_id() == std::this_thread::get_id()) return;
    threadHandle_.join();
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

        // The flag is taken before the update runs: news raised while updateUI
        // works stays raised for the next cycle instead of being wiped by it.
        if (manager.uiUpdatesAllowed && updateRequired.exchange(false)) {
            panelLog(30, u"GlobalMessageHandler: Update");
            manager.updateUI();
        }
        ++cycles_;
        announceProgress();
    }
    state = kNotRunning;
    announceProgress();
}

MessageReply FontsAppMessageManager::ShuttingDown(const Text&) {
    // Registered without MessengerLock: the worker may need it to finish its update.
    if (workerThread) workerThread->stop();
    return MessageReply::fromStatic(kReplySuccess);
}

bool newGuidText(Text& out) {
    std::array<uint8_t, 16> bytes{};
    try {
        std::random_device source;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = source();
            for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    } catch (...) {
        return false;
    }
    // A random (version 4, RFC 4122 variant) identifier.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    Text text;
    text.reserve(38);
    text += u'{';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += u'}';
    out = std::move(text);
    return true;
}

bool readTextFile(const Text& path, Text& out) {
    const std::filesystem::path file(toUtf8(path));
    std::error_code error;
    std::ifstream in(file, std::ios::binary);
    // A folder opens for reading here but holds no text.
    if (!in.is_open() || std::filesystem::is_directory(file, error)) {
        out.clear();
        return false;
    }
    // Converted in one piece, so that no read boundary splits a UTF-8 sequence.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string_view content(bytes);
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // a byte-order mark is no text
    out += fromUtf8(content);
    return true;
}
