// SPDX-License-Identifier: MIT
// The fake container of the tests: implements the send and log callbacks,
// records every outgoing message (decoded) and every log line (formatted),
// answers by (targetID, message) with scripted replies, and counts releases.
#pragma once

#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fontspanel/host_interface.h"
#include "messaging/message_record.h"

struct LoggedLine {
    int32_t level = 0;
    Text component;
    Text subComponent;
    Text reserved;
    Text operation;
    Text format;
    Text text;  // format with its arguments applied
};

// printf for the log formats: %s (UTF-16 text), %d, %x, %%.
Text formatLogLine(const char16_t* format, va_list args);

// Readable UTF-8 for assertion messages.
std::string u8(const Text& t);

class FakeContainer {
public:
    using Responder = std::function<Text(const MessageRecord&)>;

    // Only one fake container is live at a time: the C callbacks find it here.
    FakeContainer();
    ~FakeContainer();
    FakeContainer(const FakeContainer&) = delete;
    FakeContainer& operator=(const FakeContainer&) = delete;

    // Words 1 and 2 point at this container; install with initialize().
    [[nodiscard]] HostCallbacks callbacks() const;
    // Also puts the log callback into the library's log slot.
    void installLogging() const;

    // Scripted replies, by (targetID, message); "" as targetID matches any.
    // A reply is returned as a heap copy with a release function.
    void reply(const Text& targetID, const Text& message, Text replyText);
    void respond(const Text& targetID, const Text& message, Responder responder);
    // When set, replies are returned as static texts with no release function.
    void setStaticReplies(bool on);

    // Recorded traffic, copies taken under the lock.
    [[nodiscard]] std::vector<MessageRecord> sent() const;
    [[nodiscard]] std::vector<MessageRecord> sent(const Text& message) const;
    [[nodiscard]] std::vector<MessageRecord> sentTo(const Text& targetID, const Text& message) const;
    [[nodiscard]] size_t count(const Text& message) const { return sent(message).size(); }
    [[nodiscard]] std::vector<LoggedLine> lines() const;
    [[nodiscard]] bool logged(const Text& text) const;
    [[nodiscard]] size_t loggedCount(const Text& text) const;
    [[nodiscard]] std::optional<LoggedLine> findLine(const Text& text) const;
    // Names of the sent messages, in order (handy for order assertions).
    [[nodiscard]] std::vector<Text> sentNames() const;
    void clear();

    [[nodiscard]] int releaseCalls() const;
    [[nodiscard]] int outstandingReplies() const;

private:
    static const char16_t* sendThunk(const HostMessage* message, ReleaseFunction* releaseOut);
    static void logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                         const char16_t* reserved, const char16_t* operation, const char16_t* format, ...);
    static bool releaseThunk(const char16_t* text);

    const char16_t* onSend(const HostMessage& message, ReleaseFunction* releaseOut);

    mutable std::recursive_mutex mutex_;
    std::vector<MessageRecord> sent_;
    std::vector<LoggedLine> lines_;
    std::map<std::pair<Text, Text>, Responder> responders_;
    bool staticReplies_ = false;
    std::deque<Text> staticStore_;
    int releases_ = 0;
    int outstanding_ = 0;
};
