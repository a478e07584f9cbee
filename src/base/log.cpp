// SPDX-License-Identifier: MIT
// Process-wide log slot. Written by initialize, read from every thread.
#include "base/log.h"

namespace logging {
namespace {
std::atomic<HostLogCallback> gLogCallback{nullptr};
}

void setLogCallback(HostLogCallback callback) { gLogCallback.store(callback, std::memory_order_release); }

HostLogCallback logCallback() { return gLogCallback.load(std::memory_order_acquire); }

}  // namespace logging
