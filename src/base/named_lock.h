// SPDX-License-Identifier: MIT
// The panel's MessengerLock: a re-entrant, process-local lock with a label; no
// system-wide object is made from the name.
//
// For clang's analysis, every MessengerLock stands for one capability,
// messengerRole: the analysis cannot tell which manager's lock a component's
// reference names, but it can check that whatever touches the panel's state
// holds a MessengerLock. Being re-entrant is the lock's business; the analysis
// reports taking it again where it is already held.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/thread_annotations.h"

struct CAPABILITY("mutex") MessengerRole {};
inline MessengerRole messengerRole;

struct NamedLock {
    const char16_t* const name = u"VELX.FONTS.PANEL.BL.MESSENGER.LOCK.ID";
    std::recursive_mutex mutex;
    void lock() ACQUIRE(messengerRole) NO_THREAD_SAFETY_ANALYSIS {
        waiting_.fetch_add(1, std::memory_order_relaxed);
        mutex.lock();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
        held();
    }
    void unlock() RELEASE(messengerRole) NO_THREAD_SAFETY_ANALYSIS {
        if (--depth_ == 0) owner_ = std::thread::id();
        mutex.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true, messengerRole) NO_THREAD_SAFETY_ANALYSIS {
        if (!mutex.try_lock()) return false;
        held();
        return true;
    }
    // Whether the calling thread holds the lock: it must then not wait for
    // the worker, which may be waiting for the lock.
    [[nodiscard]] bool heldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }
    // Whether another thread is waiting for the lock.
    [[nodiscard]] bool contended() const { return waiting_.load(std::memory_order_relaxed) != 0; }
    // For long work done under the lock in steps: when another thread waits
    // for the lock and this one holds it once, lets the waiters in and takes
    // it back after them. Whatever the lock guards may have changed on return.
    void yieldToWaiters() NO_THREAD_SAFETY_ANALYSIS {
        if (waiting_.load(std::memory_order_relaxed) == 0 || depth_ != 1) return;
        unlock();
        // A waiter stops counting once it holds the mutex; then this lock()
        // queues behind it (the mutex alone is not fair). Bounded, so that
        // deliveries that never pause cannot hold this thread back for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (waiting_.load(std::memory_order_relaxed) != 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        lock();
    }

private:
    void held() {
        if (depth_++ == 0) owner_ = std::this_thread::get_id();
    }
    int depth_ = 0;  // changed only by the thread holding the mutex
    std::atomic<int> waiting_{0};  // threads inside lock(), not yet holding the mutex
    std::atomic<std::thread::id> owner_{};
};

// Holds a MessengerLock for its scope.
class SCOPED_CAPABILITY MessengerGuard {
public:
    explicit MessengerGuard(NamedLock& lock) ACQUIRE(messengerRole) : lock_(lock) { lock_.lock(); }
    ~MessengerGuard() RELEASE() { lock_.unlock(); }
    MessengerGuard(const MessengerGuard&) = delete;
    MessengerGuard& operator=(const MessengerGuard&) = delete;

private:
    NamedLock& lock_;
};
