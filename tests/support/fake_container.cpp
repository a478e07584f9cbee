// SPDX-License-Identifier: MIT
// Fake container implementation.
#include "support/fake_container.h"

#include <atomic>
#include <cstring>

#include "base/log.h"

namespace {
// The callbacks are plain function pointers with no context argument, so the static thunks find
// their object here. Only one fake receives calls at a time.
std::atomic<FakeContainer*> gCurrent{nullptr};

// Widens byte by byte, which is right for ASCII only; the callers pass digits.
void appendAscii(Text& out, const std::string& s) { out.append(s.begin(), s.end()); }
}  // namespace

// Understands %s, %d, %x and %%. Arguments are taken strictly in order, so each must have the type
// its conversion expects; a null format gives an empty text.
Text formatLogLine(const char16_t* format, va_list args) {
    Text out;
    if (!format) return out;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        // Steps onto the character after the percent sign. If that is the terminator the loop must
        // stop here, or its own increment would run past the end; "50%" gives "50".
        const char16_t conversion = *++p;
        if (conversion == 0) break;
        switch (conversion) {
            case u's': {
                const char16_t* s = va_arg(args, const char16_t*);
                out.append(s ? s : u"(null)");
                break;
            }
            case u'd': appendAscii(out, std::to_string(va_arg(args, int32_t))); break;
            case u'x': {
                char buf[16];
                // A 32-bit value needs at most 8 hex digits, so 16 bytes suffice; -1 prints as
                // ffffffff.
                std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(va_arg(args, int32_t)));
                appendAscii(out, buf);
                break;
            }
            case u'%': out.push_back(u'%'); break;
            // Unknown conversions are copied as they stand and consume no argument: "%5d" comes
            // out as "%5d".
            default: out.push_back(u'%'); out.push_back(conversion); break;
        }
    }
    return out;
}

std::string u8(const Text& t) { return toUtf8(t); }

// The newest fake takes over the callbacks from any earlier one.
FakeContainer::FakeContainer() { gCurrent.store(this); }

FakeContainer::~FakeContainer() {
    FakeContainer* self = this;
    // Clears the pointer only if it still names this object, so a fake created later stays
    // current. The exchange overwrites its first argument on failure, hence the local copy.
    gCurrent.compare_exchange_strong(self, nullptr);
    // A log callback that is not this class's own is left in place.
    if (logging::logCallback() == &FakeContainer::logThunk) logging::setLogCallback(nullptr);
}

HostCallbacks FakeContainer::callbacks() const {
    HostCallbacks cb{};
    cb.sendCallback = &FakeContainer::sendThunk;
    cb.logCallback = &FakeContainer::logThunk;
    return cb;
}

void FakeContainer::installLogging() const { logging::setLogCallback(&FakeContainer::logThunk); }

// A fixed reply is a responder that ignores the message and returns a copy each time.
void FakeContainer::reply(const Text& targetID, const Text& message, Text replyText) {
    respond(targetID, message, [r = std::move(replyText)](const MessageRecord&) { return r; });
}

// A second call for the same pair replaces the first. An empty targetID serves every target that
// has no entry of its own.
void FakeContainer::respond(const Text& targetID, const Text& message, Responder responder) {
    std::scoped_lock lock(mutex_);
    responders_[{targetID, message}] = std::move(responder);
}

void FakeContainer::setStaticReplies(bool on) {
    std::scoped_lock lock(mutex_);
    staticReplies_ = on;
}

// Returns a copy made under the lock, so a test can go through it while other threads keep
// sending.
std::vector<MessageRecord> FakeContainer::sent() const {
    std::scoped_lock lock(mutex_);
    return sent_;
}

std::vector<MessageRecord> FakeContainer::sent(const Text& message) const {
    std::scoped_lock lock(mutex_);
    std::vector<MessageRecord> out;
    for (const auto& m : sent_)
        if (m.message == message) out.push_back(m);
    return out;
}

std::vector<MessageRecord> FakeContainer::sentTo(const Text& targetID, const Text& message) const {
    std::scoped_lock lock(mutex_);
    std::vector<MessageRecord> out;
    for (const auto& m : sent_)
        if (m.message == message && m.targetID == targetID) out.push_back(m);
    return out;
}

std::vector<LoggedLine> FakeContainer::lines() const {
    std::scoped_lock lock(mutex_);
    return lines_;
}

bool FakeContainer::logged(const Text& text) const { return loggedCount(text) > 0; }

// Compares the finished text, after the arguments were filled in, and needs an exact match.
size_t FakeContainer::loggedCount(const Text& text) const {
    std::scoped_lock lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_)
        if (l.text == text) ++n;
    return n;
}

std::optional<LoggedLine> FakeContainer::findLine(const Text& text) const {
    std::scoped_lock lock(mutex_);
    for (const auto& l : lines_)
        if (l.text == text) return l;
    return std::nullopt;
}

std::vector<Text> FakeContainer::sentNames() const {
    std::scoped_lock lock(mutex_);
    std::vector<Text> out;
    for (const auto& m : sent_) out.push_back(m.message);
    return out;
}

// Forgets the records only; responders and the release counters stay as they were.
void FakeContainer::clear() {
    std::scoped_lock lock(mutex_);
    sent_.clear();
    lines_.clear();
}

int FakeContainer::releaseCalls() const {
    std::scoped_lock lock(mutex_);
    return releases_;
}

// Replies handed out on the heap minus releases. Static replies do not count, as they come without
// a release function.
int FakeContainer::outstandingReplies() const {
    std::scoped_lock lock(mutex_);
    return outstanding_;
}

const char16_t* FakeContainer::sendThunk(const HostMessage* message, ReleaseFunction* releaseOut) {
    FakeContainer* self = gCurrent.load();
    if (!self || !message) return nullptr;
    return self->onSend(*message, releaseOut);
}

const char16_t* FakeContainer::onSend(const HostMessage& message, ReleaseFunction* releaseOut) {
    MessageRecord record = MessageRecord::fromHostMessage(message);
    Responder responder;
    {
        std::scoped_lock lock(mutex_);
        // Recorded before the lookup, so messages that get no answer show up in sent() too.
        sent_.push_back(record);
        auto it = responders_.find({record.targetID, record.message});
        // The exact target wins; the entry with an empty target is the fallback.
        if (it == responders_.end()) it = responders_.find({Text(), record.message});
        if (it == responders_.end()) return nullptr;
        // Copied so that it can run after the lock is gone, even if another thread replaces the
        // entry meanwhile.
        responder = it->second;
    }
    // Runs with mutex_ free, so a responder can itself query this fake or register further
    // replies.
    const Text reply = responder(record);
    std::scoped_lock lock(mutex_);
    if (staticReplies_) {
        // The fake keeps owning this text, and releaseOut stays untouched to tell the receiver not
        // to release it.
        staticStore_.push_back(reply);
        return staticStore_.back().c_str();
    }
    auto* copy = new char16_t[reply.size() + 1];
    // The extra unit is the terminator: "Success" copies 8 units, or 16 bytes.
    std::memcpy(copy, reply.c_str(), (reply.size() + 1) * sizeof(char16_t));
    ++outstanding_;
    if (releaseOut) *releaseOut = &FakeContainer::releaseThunk;
    return copy;
}

bool FakeContainer::releaseThunk(const char16_t* text) {
    // The counters need a living fake, but the memory is freed either way, so a reply released
    // after the fake is gone does not leak.
    if (FakeContainer* self = gCurrent.load()) {
        std::scoped_lock lock(self->mutex_);
        ++self->releases_;
        --self->outstanding_;
    }
    delete[] text;
    return true;
}

void FakeContainer::logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                             const char16_t* reserved, const char16_t* operation, const char16_t* format, ...) {
    FakeContainer* self = gCurrent.load();
    if (!self) return;
    LoggedLine line;
    line.level = level;
    line.component = component ? component : u"";
    line.subComponent = subComponent ? subComponent : u"";
    line.reserved = reserved ? reserved : u"";
    line.operation = operation ? operation : u"";
    line.format = format ? format : u"";
    va_list args;
    va_start(args, format);
    // Formatted before the lock is taken, while the arguments are still valid; only the append
    // needs mutex_.
    line.text = formatLogLine(format, args);
    va_end(args);
    std::scoped_lock lock(self->mutex_);
    self->lines_.push_back(std::move(line));
}
