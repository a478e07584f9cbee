// SPDX-License-Identifier: MIT
// The session's readable trace and its machine-readable transcript.
// Every message prints as one line: sequence number, the parties with the
// direction, the message name and a short form of its payload (passwords
// masked), and the reply when it says something. Nested sends (made by the
// library while it handles a delivery) are indented under it; sends from the
// library's worker thread are marked [worker]. The transcript records the
// same traffic in full, for the end-to-end tests and for later reading.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "envelope.h"

namespace host {

// One line of the traffic as it happens, for a live view of the session.
// Payloads are masked as in the transcript.
struct TraceEvent {
    enum class Kind { Sent, Delivered, Reply, Note, Step } kind = Kind::Note;
    int seq = 0;
    std::string from;
    std::string to;
    std::string targetID;
    std::string name;
    std::string summary;
    std::string payload;
    std::string reply;
    std::string text;  // a note's or a step's text
    bool fromWorker = false;
    int depth = 0;
    const Envelope* message = nullptr;  // Sent and Delivered: unmasked, valid during the call
};

class Trace {
public:
    Trace(std::ostream& out, bool verbose);

    // Called, under the caller's lock, with every message, reply, note and step
    // as it is recorded. It must not block or call back into the container.
    void setObserver(std::function<void(const TraceEvent&)> observer) { observer_ = std::move(observer); }

    // Keeps only the newest entries within about this many bytes (0: all, the
    // default), so that a session of any length holds bounded memory. The
    // transcript then has the newest part only.
    void setWindow(std::size_t bytes);
    // Messages (sent or delivered) dropped from the window so far, and the entries kept.
    [[nodiscard]] long droppedMessages() const { return droppedMessages_; }
    [[nodiscard]] std::size_t keptEntries() const { return entries_.size(); }

    // A message the library sent; printed with its reply. Returns its index (for the whole session).
    size_t sent(const Envelope& message, const std::string& reply, bool fromWorker, int depth);
    // A message delivered into the library; printed before the call, its reply added after.
    size_t delivered(const Envelope& message, const std::string& via);
    void deliveryReply(size_t index, const std::string& reply);

    // A party's remark ("would open ...") or the runner's heading for a scenario step.
    void note(std::string_view party, std::string_view text, int depth = 1);
    void step(std::string_view file, int line, std::string_view text);
    // Free text printed as it is (rendered screens, summaries).
    void print(std::string_view text);
    void printError(std::string_view text);

    // Writes everything recorded, plus the final state the caller adds, as XML.
    [[nodiscard]] bool writeTranscript(const std::filesystem::path& file,
                                       const std::function<void(pugi::xml_node)>& addFinalState,
                                       std::string& error) const;

private:
    struct Entry {
        enum class Kind { Sent, Delivered, Note, Step } kind = Kind::Note;
        Envelope message;
        std::string reply;
        std::string via;
        std::string text;
        bool fromWorker = false;
        int seq = 0;
    };

    void flushQuiet();
    [[nodiscard]] bool isQuiet(const Envelope& message) const;
    // Keeps the entry, dropping the oldest ones beyond the window; returns its index.
    size_t record(const Entry& e);
    void trim();
    [[nodiscard]] static std::size_t bytesOf(const Entry& e);

    std::ostream& out_;
    bool verbose_;
    int seq_ = 0;
    int quietCount_ = 0;
    int quietDepth_ = 0;
    std::string quietName_;
    std::deque<Entry> entries_;
    std::size_t firstIndex_ = 0;  // the index of entries_.front()
    std::size_t windowBytes_ = 0;
    std::size_t keptBytes_ = 0;
    long droppedMessages_ = 0;
    // The delivery being made: its reply comes after the nested sends, which may have pushed it out.
    struct {
        size_t index = static_cast<size_t>(-1);
        int seq = 0;
        std::string name;
    } delivering_;
    std::function<void(const TraceEvent&)> observer_;
};

// The short payload form used in the trace, with special forms for the bulky messages.
[[nodiscard]] std::string summarizeMessage(std::string_view message, std::string_view payload);

}  // namespace host
