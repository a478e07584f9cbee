// The panel's MessengerLock: a re-entrant, process-local lock with a label; no
// system-wide object is made from the name.
//
// For clang's analysis, every MessengerLock stands for one capability,
// messengerRole: the analysis cannot tell which manager's lock a component's
// reference names, but it can check that whatever touches the panel's state
// holds a MessengerLock. Being re-entrant is the lock's business; the analysis
// reports taking it again where it is already held.
#pragma once

#include <mutex>

#include "base/thread_annotations.h"

struct CAPABILITY("mutex") MessengerRole {};
inline MessengerRole messengerRole;

struct NamedLock {
    const char16_t* const name = u"VELX.FONTS.PANEL.BL.MESSENGER.LOCK.ID";
    std::recursive_mutex mutex;
    void lock() ACQUIRE(messengerRole) NO_THREAD_SAFETY_ANALYSIS { mutex.lock(); }
    void unlock() RELEASE(messengerRole) NO_THREAD_SAFETY_ANALYSIS { mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true, messengerRole) NO_THREAD_SAFETY_ANALYSIS { return mutex.try_lock(); }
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
