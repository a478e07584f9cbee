// SPDX-License-Identifier: MIT
// Outstanding replies of one direction; see ledger.h.
#include "ledger.h"

#include <algorithm>

namespace fpcheck {

// Keeps the replies that are out under their text pointer, from handed, which stores the release
// function, to take, which looks it up and removes the entry. One mutex guards the map and the
// ring of past releases, so different threads can hand out and release.
bool Ledger::handed(const char16_t* text, ReleaseFunction release, uint64_t sequence,
                    const char16_t* message) noexcept {
    Reply reply;
    reply.release = release;
    reply.sequence = sequence;
    for (size_t i = 0; message && message[i] && i + 1 < sizeof reply.message; ++i) {
        reply.message[i] = message[i] < 0x80 ? static_cast<char>(message[i]) : '?';
    }
    try {
        std::scoped_lock lock(mutex_);
        outstanding_.insert_or_assign(text, reply);
        return true;
    } catch (...) {
        return false;
    }
}

Ledger::Taken Ledger::take(const char16_t* text, Reply& reply) noexcept {
    std::scoped_lock lock(mutex_);
    const auto found = outstanding_.find(text);
    if (found != outstanding_.end()) {
        reply = found->second;
        outstanding_.erase(found);
        // The ring keeps the last 64 releases, so a second release reads as Twice until 64 others
        // have overwritten it, then as Foreign.
        recent_[next_] = {text, reply};
        next_ = (next_ + 1) % recent_.size();
        return Taken::Released;
    }
    for (const auto& [pointer, earlier] : recent_) {
        if (pointer == text) {
            reply = earlier;
            return Taken::Twice;
        }
    }
    return Taken::Foreign;
}

std::vector<Ledger::Reply> Ledger::newLeaks() {
    std::vector<Reply> leaks;
    std::scoped_lock lock(mutex_);
    for (auto& [text, reply] : outstanding_) {
        // The entry stays in the map, so a late release still finds its function.
        if (reply.reported) continue;
        reply.reported = true;
        leaks.push_back(reply);
    }
    std::sort(leaks.begin(), leaks.end(), [](const Reply& a, const Reply& b) { return a.sequence < b.sequence; });
    return leaks;
}

}  // namespace fpcheck
