// SPDX-License-Identifier: MIT
// Replies handed across the boundary with a release function and not yet
// released, in one direction. Tells a double release from a pointer that was
// never handed out by remembering the last releases.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fontspanel/host_interface.h"

namespace fpcheck {

struct OutstandingReply {
    ReleaseFunction release = nullptr;
    uint64_t sequence = 0;
    char message[48] = {};  // the message's name, ASCII, cut short
    bool reported = false;  // already reported as leaked
};

class Ledger {
public:
    using Reply = OutstandingReply;
    enum class Taken { Released, Twice, Foreign };

    // False when the entry could not be stored (out of memory): the reply then
    // goes back unchecked with its own release function.
    [[nodiscard]] bool handed(const char16_t* text, ReleaseFunction release, uint64_t sequence,
                              const char16_t* message) noexcept;
    // Released: `reply` holds the real release function. Twice: `reply` is the earlier entry.
    [[nodiscard]] Taken take(const char16_t* text, Reply& reply) noexcept;
    // Replies still out that were not reported before, oldest first; marks them reported.
    [[nodiscard]] std::vector<Reply> newLeaks();

private:
    std::mutex mutex_;
    std::unordered_map<const char16_t*, Reply> outstanding_;
    std::array<std::pair<const char16_t*, Reply>, 64> recent_;
    size_t next_ = 0;
};

}  // namespace fpcheck
