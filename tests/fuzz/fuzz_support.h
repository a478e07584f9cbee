// SPDX-License-Identifier: MIT
// What the fuzz targets share: the input reader, a container whose answers
// come from the input, deliveries built from the input, and the panel
// sessions they run. Every call across the boundary is checked against the
// header's promises; a broken promise aborts with a line saying which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/text.h"
#include "fontspanel/host_interface.h"

class FontsAppMessageManager;

namespace fuzz {

// Stops the run with a message; libFuzzer saves the input.
[[noreturn]] void fail(const char* what, const Text& detail = {});
// Fails unless an XML 1.0 parser that forgives nothing (expat) reads the
// document as well-formed, as a peer would; `name` says whose it is.
void requireWellFormed(const char* what, TextView name, TextView document);

// An input is a little-endian 16-bit length, that many bytes of messages,
// then the container's answers: either part can grow or be cut without
// shifting the other, and an input without answers gets the reference
// container's.
class Input {
public:
    Input(const uint8_t* data, size_t size);
    [[nodiscard]] bool empty() const { return front_ >= split_; }
    uint8_t byte();  // 0 once the messages are exhausted
    // Bytes up to the next 0 (or the end of the messages), decoded leniently:
    // UTF-8 where it is valid (lone surrogates included), any other byte as
    // that code unit.
    Text text();
    uint8_t answerByte();  // 0 once the answers are exhausted
    Text answerText(size_t n);

private:
    const uint8_t* data_;
    size_t size_;
    size_t front_;
    size_t split_;
    size_t answer_;
};

Text decodeLoose(const uint8_t* data, size_t size);

// The fuzzed container: answers every send from the input's answers (plausible
// text, "true"/"false", empty, null, garbage; static or heap with release),
// checks every record it receives, and formats every log line.
class Container {
public:
    Container();
    ~Container();
    [[nodiscard]] HostCallbacks callbacks() const;
    // The worker thread of a threaded session sends too: the answers, the
    // outstanding texts and the input's pointer are shared under a mutex.
    void setInput(Input* input) {
        std::scoped_lock lock(mutex_);
        input_ = input;
    }
    // Every heap answer handed out has been released exactly once.
    void checkAllReleased() const;
    [[nodiscard]] size_t sends() const { return sends_; }

private:
    static const char16_t* sendThunk(const HostMessage* message, ReleaseFunction* releaseOut);
    static bool releaseThunk(const char16_t* text);
    static void logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                         const char16_t* reserved, const char16_t* operation, const char16_t* format, ...);
    const char16_t* answer(const HostMessage& message, ReleaseFunction* releaseOut);

    mutable std::mutex mutex_;
    Input* input_ = nullptr;
    std::set<const char16_t*> outstanding_;
    Text staticAnswer_;
    size_t sends_ = 0;
};

// The instance id that routes a delivery to the session's own panel.
inline constexpr const char16_t* kSessionInstance = u"fuzz-session";

// A fresh panel per input, reached through processMessage by its instance
// id, so that each input starts from the same state. Messages addressed to
// any other instance reach the library's own panel, which lives across
// inputs as it would in a long-running container.
class Session {
public:
    // The container answers initialize's sends from `answers`. A threaded
    // session runs the real worker thread, ticking every millisecond with a
    // retry pause of two; otherwise workerTick() stands in for it.
    Session(Container& container, const Text& startupXml, Input& answers, bool threaded = false);
    ~Session();  // "ShuttingDown", finalize (which destroys the panel), checks
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads one delivery from the input, sends it through processMessage and
    // checks the reply. True when the worker gets a tick before the next one.
    bool deliver(Input& input);
    // What the worker thread does on a tick: the retry pause is over, and a
    // raised update runs. Threaded, the real worker keeps its own time: a
    // tick does nothing unless it is the last, which waits for two turns.
    void workerTick(bool last = false);

private:
    Container& container_;
    bool threaded_ = false;
    FontsAppMessageManager* panel_ = nullptr;
};

// Process set-up shared by the targets: settings, the library's own panel
// started through initialize with the fuzzed container.
Container& startLibrary();

// Start-up documents the sessions choose from.
Text startupXml(uint8_t variant, Input& input);

}  // namespace fuzz
