// SPDX-License-Identifier: MIT
// Process-wide log slot. Written by initialize, read from every thread.
#include "base/log.h"

#include <iterator>
#include <thread>

namespace logging {
namespace {
std::atomic<HostLogCallback> gLogCallback{nullptr};
}

void setLogCallback(HostLogCallback callback) { gLogCallback.store(callback, std::memory_order_release); }

HostLogCallback logCallback() { return gLogCallback.load(std::memory_order_acquire); }

namespace {
// The threads inside the log callback right now, in a small process-wide
// table rather than thread-local variables, which a library that is
// unloaded must not leave behind. Only the thread that owns a slot touches
// its other fields. With every slot taken a line goes untracked.
struct InsideSlot {
    std::atomic<std::thread::id> owner{};
    int depth = 0;
    const char16_t* refused = nullptr;  // the first entry point refused
    bool warning = false;               // writing the warning: refusals in it are not warned again
};
InsideSlot gInside[16];

InsideSlot* slotOf(std::thread::id self) {
    for (InsideSlot& slot : gInside) {
        if (slot.owner.load(std::memory_order_acquire) == self) return &slot;
    }
    return nullptr;
}
}  // namespace

bool refuseInsideLogCallback(const char16_t* entryPoint) {
    InsideSlot* const slot = slotOf(std::this_thread::get_id());
    if (!slot) return false;
    if (!slot->refused) slot->refused = entryPoint;
    return true;
}

namespace detail {
InsideLogCallback::InsideLogCallback(bool warning) {
    const std::thread::id self = std::this_thread::get_id();
    InsideSlot* slot = slotOf(self);
    for (InsideSlot* s = gInside; !slot && s != std::end(gInside); ++s) {
        std::thread::id none;
        if (s->owner.compare_exchange_strong(none, self, std::memory_order_acq_rel)) {
            slot = s;
            slot->refused = nullptr;
            slot->warning = warning;
        }
    }
    if (slot) ++slot->depth;
    slot_ = slot;
}

InsideLogCallback::~InsideLogCallback() {
    auto* const slot = static_cast<InsideSlot*>(slot_);
    if (!slot || --slot->depth > 0) return;
    const char16_t* const refused = slot->refused;
    const bool warning = slot->warning;
    slot->owner.store(std::thread::id(), std::memory_order_release);
    if (!refused || warning) return;
    if (const HostLogCallback cb = logCallback()) {
        const InsideLogCallback inside(/*warning=*/true);
        cb(static_cast<int32_t>(LogLevel::Warning), u"FontsAppBL", u"", u"", u"",
           u"WARN: %s called from inside the log callback; refused", refused);
    }
}
}  // namespace detail

}  // namespace logging
