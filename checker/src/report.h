// SPDX-License-Identifier: MIT
// The rules the checker enforces, and where their breaches go: one line per
// breach as it happens (stderr or FONTSPANEL_CHECK_LOG), the stack of each
// rule's first breach, a summary table and, with FONTSPANEL_CHECK_JSON, the
// same summary as JSON.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace fpcheck {

// Stable identifiers: container projects filter on them.
enum class Rule : uint8_t {
    InitializeTwice,
    MessageBeforeInitialize,
    MessageAfterFinalize,
    FinalizeBeforeInitialize,
    FinalizeWithoutShutdown,
    FinalizeTwice,
    NullArgument,
    StartupNotXml,
    WrongThread,
    ConcurrentCall,
    ReentrantCall,
    NullRecord,
    NullText,
    NullReleaseOut,
    BadVersion,
    LoneSurrogate,
    PayloadNotXml,
    LibraryReplyDoubleRelease,
    LibraryReplyForeignRelease,
    LibraryReplyLeaked,
    ContainerReplyDoubleRelease,
    ContainerReplyForeignRelease,
    ContainerReplyLeaked,
    SendBlockedWorker,
    SendNullReply,
    LogBadConversion,
    LogNullText,
    Count
};
constexpr size_t kRuleCount = static_cast<size_t>(Rule::Count);

struct RuleInfo {
    const char* id;
    const char* fix;  // what to do instead
};
[[nodiscard]] const RuleInfo& ruleInfo(Rule rule);

// Where a breach happened: the call, its sequence number among the calls
// through the boundary, and the message name when there is one.
struct Where {
    const char* call;
    uint64_t sequence;
    std::string message;  // UTF-8, may be empty
};

class Reporter {
public:
    // Reads FONTSPANEL_CHECK_LOG, FONTSPANEL_CHECK_JSON, FONTSPANEL_CHECK_ABORT.
    void configure();
    ~Reporter();

    // Records and prints one breach; with FONTSPANEL_CHECK_ABORT=1 aborts after the stack.
    void breach(Rule rule, const Where& where, const std::string& detail);

    // Call counts for the summary.
    std::atomic<uint64_t> processMessages{0};
    std::atomic<uint64_t> sends{0};
    std::atomic<uint64_t> logLines{0};
    // Longest send callback on the container's thread and on other threads, in microseconds.
    std::atomic<uint64_t> longestSendMain{0};
    std::atomic<uint64_t> longestSendOther{0};

    // Prints the table and rewrites the JSON file.
    void summary(const char* when);
    [[nodiscard]] uint64_t total() const;
    // A note that is no breach (the checker's own trouble), to the same stream.
    void note(const std::string& line);

private:
    struct Entry {
        uint64_t count = 0;
        Where first{"", 0, {}};
        std::string detail;
    };
    void writeJson();

    std::mutex mutex_;
    std::array<Entry, kRuleCount> entries_{};
    FILE* out_ = nullptr;  // stderr unless a log file was given
    bool ownsOut_ = false;
    std::string jsonPath_;
    bool abort_ = false;
    uint64_t totalAtSummary_ = UINT64_MAX;
};

// Raises `slot` to `value` when that is larger.
inline void raiseTo(std::atomic<uint64_t>& slot, uint64_t value) {
    uint64_t seen = slot.load(std::memory_order_relaxed);
    while (value > seen && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace fpcheck
