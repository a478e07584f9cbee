// SPDX-License-Identifier: MIT
// A short fuzzed session: a start-up document, then up to 48 messages, with a
// worker tick between them where the input asks for one, as a panel sees
// them from a container that may get anything wrong. In one mode of the
// start-up choice the real worker thread runs beside the deliveries.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Container& container = fuzz::startLibrary();
    fuzz::Input input(data, size);
    // The start-up choice's top bit runs the real worker thread.
    const uint8_t startup = input.byte();
    fuzz::Session session(container, fuzz::startupXml(startup & 0x7F, input), input, (startup & 0x80) != 0);
    for (int i = 0; i < 48 && !input.empty(); ++i) {
        if (session.deliver(input)) session.workerTick();
    }
    session.workerTick(/*last=*/true);
    return 0;
}
