// SPDX-License-Identifier: MIT
// One fuzzed message to a fresh panel: any of the 28 names or an unknown one,
// in a record of any version with missing or poisoned fields, to this
// session's panel or another instance, while the container's answers to the
// panel's own sends are fuzzed too. The worker then gets one tick.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Container& container = fuzz::startLibrary();
    fuzz::Input input(data, size);
    fuzz::Session session(container, fuzz::startupXml(0, input), input);
    session.deliver(input);
    session.workerTick();
    return 0;
}
