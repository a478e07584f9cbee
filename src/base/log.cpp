// SPDX-License-Identifier: MIT
// Process-wide log slot. Written by initialize, read from every thread.
#include "base/log.h"

namespace logging {
namespace {
std::atomic<HostLogCallback> gLogCallback{nullptr};
}

void setLogCallback(HostLogCallback callback) { gLogCallback.store(callback, std::memory_order_release); }

HostLogCallback logCallback() { return gLogCallback.load(std::memory_order_acquire); }

namespace {
// Per thread, plain values without destructors (the library stays unloadable).
thread_local int tDepth = 0;                        // log callbacks under way on this thread
thread_local const char16_t* tRefused = nullptr;  // the first entry point refused in the outermost one
thread_local bool tWarning = false;                // writing the warning: refusals in it are not warned again
}  // namespace

bool refuseInsideLogCallback(const char16_t* entryPoint) {
    if (tDepth == 0) return false;
    if (!tRefused) tRefused = entryPoint;
    return true;
}

namespace detail {
InsideLogCallback::InsideLogCallback() {
    ++tDepth;
}

InsideLogCallback::~InsideLogCallback() {
    if (--tDepth > 0 || !tRefused || tWarning) return;
    const char16_t* refused = tRefused;
    tWarning = true;
    line(LogLevel::Warning, u"FontsAppBL", u"", u"", u"WARN: %s called from inside the log callback; refused",
         refused);
    tWarning = false;
    tRefused = nullptr;
}
}  // namespace detail

}  // namespace logging
