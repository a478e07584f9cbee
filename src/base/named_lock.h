// The panel's MessengerLock: a re-entrant, process-local lock with a label; no
// system-wide object is made from the name.
#pragma once

#include <mutex>

struct NamedLock {
    const char16_t* const name = u"VELX.FONTS.PANEL.BL.MESSENGER.LOCK.ID";
    std::recursive_mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    bool try_lock() { return mutex.try_lock(); }
};
