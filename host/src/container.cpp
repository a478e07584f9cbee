// SPDX-License-Identifier: MIT
// The container: routing, the message queue, the boundary callbacks; see container.h.
#include "container.h"

#include <cstdarg>
#include <iostream>
#include <system_error>

#include "utf.h"
#include "xml_util.h"

namespace host {

// Hosts the panel library and carries messages between it and the parties that play its
// surroundings. The library's sends enter through static callbacks, which find the container in
// this pointer; onSend routes each to a party, and what the parties queue is handed to the library
// by pump. mutex_ guards parties, queue and trace, because sends also come from the library's
// worker thread, while repliesMutex_ guards the texts the library still holds. The order of use is
// prepare, start, then pump or waitFor, then shutdown.
std::atomic<Container*> Container::active_{nullptr};

namespace {

// More deliveries than this in one pump means the library and a party keep answering each other.
constexpr int kStormLimit = 20000;
// Quiet time after which a burst of sends from the worker counts as finished.
constexpr std::chrono::milliseconds kSettle{25};

// The library's log formats: %s takes a UTF-16 text, %d and %x an int32.
std::string formatLogLine(const char16_t* format, va_list args) {
    // Arguments are taken in the order of the format, so "%s: %d of %x" with "sync", 3 and 255
    // gives "sync: 3 of ff". A null format gives an empty text.
    std::u16string out;
    for (const char16_t* p = format; p && *p; ++p) {
        // A percent sign at the very end has no letter after it and is copied as it is, so "50%"
        // stays "50%".
        if (*p != u'%' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case u's': {
                const char16_t* text = va_arg(args, const char16_t*);
                out += text ? text : u"(null)";
                break;
            }
            case u'd': out += toUtf16(std::to_string(va_arg(args, int32_t))); break;
            case u'x': {
                char hex[16];
                // The cast shows a negative number as its 32-bit pattern: -1 becomes ffffffff,
                // eight digits, which fit the buffer.
                std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(va_arg(args, int32_t)));
                out += toUtf16(hex);
                break;
            }
            case u'%': out += u'%'; break;
            // An unknown letter is copied with its percent sign and takes no argument from the
            // list.
            default: out += u'%'; out += *p;
        }
    }
    return toUtf8(out);
}

}  // namespace

// The preferences and the analytics log go to the state folder, which prepare creates before it
// loads anything.
Parties::Parties(const HostOptions& o)
    : prefs(o.stateDir / "prefs.xml", o.resourceDir / "config" / "local_config.xml"),
      localization(o.resourceDir / "FontsPanel" / "resource" / "Dictionary", o.locale),
      analytics(o.stateDir / "analytics.log") {}

// The thread that constructs the container counts as the main thread; onSend treats sends from
// other threads as the worker's. parties_ and trace_ are built from options_, since the parameter
// has been moved from, so options_ must stay declared before them.
Container::Container(HostOptions options, std::ostream& out)
    : options_(std::move(options)),
      mainThread_(std::this_thread::get_id()),
      parties_(options_),
      trace_(out, options_.verbose) {
    // This default is used when no font folder is given; prepare reads it.
    if (options_.fontLibrary.empty()) options_.fontLibrary = options_.resourceDir / "agent" / "font_library.xml";
    // A scenario's own "locale" step may still change it before start().
    if (options_.locale.empty()) parties_.localization.setLocale(localeFromEnvironment());
}

// After an explicit shutdown library_ is null and nothing happens here. Otherwise the session is
// ended in full, and its list of problems is discarded.
Container::~Container() {
    std::string ignored;
    if (library_) (void)shutdown(ignored);
}

// Does the checks and loads that can fail before the library is touched. The first failure ends it
// with the reason in error.
bool Container::prepare(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(options_.stateDir, ec);
    if (ec) {
        error = options_.stateDir.string() + ": cannot create the state folder: " + ec.message();
        return false;
    }
    if (!parties_.prefs.load(error)) {
        // A preferences file that does not load stops the start, unless the user asked for a
        // reset, so that stored settings are not replaced unasked.
        if (!options_.resetPrefs) {
            error +=
                "\n  The file was left as it is. Repair it, or start with --reset-prefs to move it aside"
                " (to " +
                parties_.prefs.file().string() + ".corrupt) and begin with an empty store.";
            return false;
        }
        std::filesystem::path movedTo;
        // moveAside writes to error as well, so the reason for the failed load is kept for the
        // note.
        const std::string why = error;
        if (!parties_.prefs.moveAside(movedTo, error)) return false;
        trace_.print("note: " + why + "\n  moved aside to " + movedTo.string() + "; starting with an empty store");
        // The failure has been dealt with, and a successful prepare should not leave its text
        // behind.
        error.clear();
    }
    if (!parties_.localization.load(error)) return false;
    // A font folder takes precedence over the font library file; only one of the two is loaded.
    if (!options_.fontFolder.empty()) {
        std::vector<std::string> lines;
        const std::filesystem::path target =
            options_.fontTarget.empty() ? FontActivator::defaultTarget() : options_.fontTarget;
        if (!parties_.agent.loadFolder(options_.fontFolder, target, lines, error)) return false;
        // Told when the session starts: in live mode the first line is the page's address.
        for (const std::string& line : lines) agentLines_.push_back("VESK: " + line);
    } else if (!parties_.agent.load(options_.fontLibrary, error)) {
        return false;
    }
    const std::filesystem::path config = options_.resourceDir / "config" / "local_config.xml";
    // The overload with an error code does not throw; a path that cannot be examined is reported
    // as missing.
    if (!std::filesystem::exists(config, ec)) {
        error = config.string() + ": the local configuration file is missing";
        return false;
    }
    return true;
}

// A library that is already loaded is kept, so calling this before start does not load it twice.
bool Container::load(std::string& error) {
    if (!library_) library_ = PanelLibrary::load(options_.libraryPath, error);
    return library_ != nullptr;
}

bool Container::start(std::string& error) {
    // Starting a running session again changes nothing and counts as success.
    if (started_) return true;
    if (!load(error)) return false;
    Container* expected = nullptr;
    // The callbacks carry no container argument, so one process can have only one active
    // container. The exchange claims the place in a single step: it succeeds only while the
    // pointer is null, even when two containers start at once.
    if (!active_.compare_exchange_strong(expected, this)) {
        // The library is let go again, so that the destructor finds nothing to shut down and the
        // other container's session is left alone.
        library_.reset();
        error = "another container is already running in this process";
        return false;
    }
    // Each session begins with an empty log. If the file cannot be opened the session still runs,
    // and log() skips the writing.
    logFile_.open(options_.stateDir / "fontspanel.log", std::ios::trunc);
    if (!logFile_)
        trace_.print("note: cannot write " + (options_.stateDir / "fontspanel.log").string() +
                     "; the library's log lines are dropped");

    pugi::xml_document startup;
    pugi::xml_node args = startup.append_child("CommandLineArguments");
    xml::addText(args, "appletID", panel_.appletID);
    xml::addText(args, "appletVersion", panel_.appletVersion);
    xml::addText(args, "appletInstanceID", panel_.instanceID);
    xml::addText(args, "appletDIR", (options_.resourceDir / "FontsPanel").string());
    xml::addText(args, "isHighDPI", options_.highDpi ? "1" : "0");
    const HostCallbacks callbacks{nullptr, &Container::sendThunk, &Container::logThunk, nullptr, nullptr};
    // Set before initialize, since pump returns at once while this is false and shutdown would
    // skip finalize.
    started_ = true;
    {
        // The lock ends with this block, before initialize is called: a send made during that call
        // takes mutex_ in onSend.
        std::lock_guard lock(mutex_);
        for (const std::string& line : agentLines_) trace_.print(line);
        // Cleared so that a second start of this container does not print them again.
        agentLines_.clear();
        trace_.print("loaded " + library_->path() + "; locale " + parties_.localization.locale() + " (" +
                     (parties_.localization.dictionaryName().empty() ? "no dictionary"
                                                                     : parties_.localization.dictionaryName()) +
                     "), preferences in " + parties_.prefs.file().string());
        trace_.print("initialize  " + xml::summarize(xml::serialize(startup), 200));
    }
    (void)library_->initialize(toUtf16(xml::serialize(startup)), callbacks);
    // Delivers what the parties queued in answer to sends made during initialize.
    pump();
    return true;
}

// Ends the session in a fixed order: announce, deliver, finalize, unload, then count. Returns true
// when the accounts of reply texts balance; otherwise each finding is added to problems on its own
// line.
bool Container::shutdown(std::string& problems) {
    if (!started_) {
        // Loaded but never initialized: nothing to stop.
        library_.reset();
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        trace_.print("\nshutting down");
        // These remarks are not printed; the context is built because toPanel queues through it.
        std::vector<Remark> remarks;
        const Context ctx{remarks, queue_, panel_};
        // The worker thread must have stopped before the library is unloaded.
        ctx.toPanel("Core", "ShuttingDown", "", false);
    }
    // ShuttingDown must reach the library before finalize, and this also delivers whatever was
    // still queued ahead of it.
    pump();
    {
        std::lock_guard lock(mutex_);
        trace_.print("finalize");
    }
    (void)library_->finalize(toUtf16(panel_.instanceID));
    // The counters live in the library object, which is about to go; ledger() and addFinalState
    // read these copies afterwards.
    libraryHeapReplies_ = library_->heapReplies();
    libraryFailedReleases_ = library_->failedReleases();
    stillResident_ = library_->unload();
    library_.reset();
    started_ = false;
    // Until here a late callback still finds this container. From here sendThunk answers null, and
    // another container may start.
    active_.store(nullptr);
    logFile_.close();

    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    // Sends made during finalize can still have queued messages, but no library is left to take
    // them.
    if (!queue_.empty()) {
        trace_.note("Container", std::to_string(queue_.size()) + " messages arrived after finalize; not delivered");
        queue_.clear();
    }
    {
        // repliesMutex_ is taken while mutex_ is held, here and in addFinalState. Code that needs
        // both must keep this order, or two threads could block each other.
        std::lock_guard replies(repliesMutex_);
        if (!outstanding_.empty())
            found.push_back(std::to_string(outstanding_.size()) + " of the container's " +
                            std::to_string(repliesHanded_) + " replies were never released by the library");
        if (unknownReleases_ > 0)
            found.push_back("the library released " + std::to_string(unknownReleases_) +
                            " texts the container did not hand out (or released one twice)");
    }
    if (libraryFailedReleases_ > 0)
        found.push_back("the library's release function failed " + std::to_string(libraryFailedReleases_) + " times");
    if (stillResident_)
        trace_.note("Container",
                    "the library stayed loaded after dlclose; a second session in this process would share its state");
    {
        std::lock_guard replies(repliesMutex_);
        // Released is what was handed out less what is still outstanding: 12 handed out with 2
        // outstanding makes 10 released.
        trace_.print("replies: the container handed out " + std::to_string(repliesHanded_) + ", released " +
                     std::to_string(repliesHanded_ - static_cast<long>(outstanding_.size())) +
                     "; the library handed out " + std::to_string(libraryHeapReplies_) +
                     " (each released once by the container)");
    }
    for (const std::string& f : found) {
        if (!problems.empty()) problems += "\n";
        problems += f;
    }
    return found.empty();
}

bool Container::writeTranscript(std::string& error) {
    // No transcript path means none was asked for, which is a success.
    if (options_.transcript.empty()) return true;
    // Held while the callback runs, because addFinalState reads the parties and does not take
    // mutex_ itself.
    std::lock_guard lock(mutex_);
    return trace_.writeTranscript(
        options_.transcript, [this](pugi::xml_node final) { addFinalState(final); }, error);
}

// The caller must hold mutex_. Only the counters at the end take their own lock.
void Container::addFinalState(pugi::xml_node final) const {
    const UiApplet& ui = parties_.ui;
    pugi::xml_node uiNode = final.append_child("ui");
    uiNode.append_attribute("screen").set_value(ui.screen().c_str());
    uiNode.append_attribute("initReceived").set_value(ui.initReceived());
    uiNode.append_attribute("signedOut").set_value(ui.signedOut());
    uiNode.append_attribute("syncingFonts").set_value(ui.syncingLine().c_str());
    // Joins the names with commas and marks a syncing font with a star, as in "Regular*,Bold".
    const auto join = [](const std::vector<UiApplet::FontItem>& items) {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ",") + item.name + (item.syncing ? "*" : "");
        return out;
    };
    for (const UiApplet::Row& r : ui.rows()) {
        pugi::xml_node row = uiNode.append_child("row");
        row.append_attribute("family").set_value(r.family.c_str());
        row.append_attribute("state").set_value(r.state.c_str());
        row.append_attribute("url").set_value(r.url.c_str());
        row.append_attribute("syncedOneFont").set_value(r.syncedOneFont);
        row.append_attribute("shortList").set_value(join(r.shortList).c_str());
        row.append_attribute("longList").set_value(join(r.longList).c_str());
        row.append_attribute("others").set_value(r.others.c_str());
    }
    pugi::xml_node prefsTab = final.append_child("preferencesTab");
    for (const auto& [name, value] : ui.preferences()) xml::addText(prefsTab, name.c_str(), value);
    xml::addText(final, "icon", parties_.containerApplet.icon());
    pugi::xml_node prefs = final.append_child("prefs");
    for (const auto& [name, entry] : parties_.prefs.values()) {
        pugi::xml_node pref = xml::addText(prefs, "pref", entry.value);
        pref.append_attribute("appID").set_value(name.first.c_str());
        pref.append_attribute("key").set_value(name.second.c_str());
    }
    for (const std::string& url : parties_.containerApplet.opened()) xml::addText(final, "opened", url);
    for (const auto& [process, messages] : parties_.commandCentre.inboxes()) {
        pugi::xml_node node = final.append_child("process");
        node.append_attribute("name").set_value(process.c_str());
        for (const Envelope& m : messages) {
            pugi::xml_node received = xml::addText(node, "received", m.payload);
            received.append_attribute("name").set_value(m.message.c_str());
        }
    }
    for (const std::string& line : parties_.analytics.lines()) xml::addText(final, "analytics", line);
    // The replies section reads outstanding_ and its counters, which a release on another thread
    // can change without taking mutex_.
    std::lock_guard lock(repliesMutex_);
    pugi::xml_node replies = final.append_child("replies");
    replies.append_attribute("handedToLibrary").set_value(static_cast<long long>(repliesHanded_));
    replies.append_attribute("neverReleased").set_value(static_cast<unsigned long long>(outstanding_.size()));
    replies.append_attribute("unknownReleases").set_value(static_cast<long long>(unknownReleases_));
    replies.append_attribute("fromLibrary").set_value(static_cast<long long>(libraryHeapReplies_));
    replies.append_attribute("libraryReleaseFailures").set_value(static_cast<long long>(libraryFailedReleases_));
}

// Only queues the message; the library gets it at the next pump. The notification wakes a waitFor
// or waitForWork on another thread.
void Container::post(Delivery delivery) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(delivery));
    }
    wake_.notify_all();
}

// Delivers queued messages one at a time until the queue is empty, including those that the
// deliveries themselves cause. Before start it does nothing and the queue is kept.
void Container::pump() {
    if (!started_) return;
    for (int delivered = 0;; ++delivered) {
        Delivery next;
        size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            // Tested before the limit, so a run of exactly 20000 messages that then ends is not an
            // error.
            if (queue_.empty()) return;
            if (delivered >= kStormLimit) {
                trace_.printError("error: more than " + std::to_string(kStormLimit) +
                                  " messages in a row; dropping the " + std::to_string(queue_.size()) +
                                  " still queued");
                queue_.clear();
                stormed_ = true;
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
            // The trace entry is opened before the call and its index kept, because sends made
            // during the call add entries of their own before the reply is known.
            index = trace_.delivered(next.message, next.via);
            delivering_ = true;
        }
        const OutgoingMessage outgoing(next.message);
        // Called without mutex_: the library may send from inside this call, and onSend needs the
        // lock.
        const std::u16string reply = library_->processMessage(outgoing.view());
        std::lock_guard lock(mutex_);
        delivering_ = false;
        // Deliveries and sends share one counter, so comparing this with lastWorkerUpdateAt tells
        // which came later.
        parties_.lastDeliveryDoneAt = ++parties_.events;
        trace_.deliveryReply(index, toUtf8(reply));
    }
}

// Pumps until done holds or the time runs out, and returns whether it held. done runs with mutex_
// held, so it must not call container methods that take that lock.
bool Container::waitFor(const std::function<bool(const Parties&)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump();
        std::unique_lock lock(mutex_);
        if (done(parties_)) {
            // The worker sends a screen and its rows in one burst: let the burst finish.
            for (std::uint64_t seen = sends_;; seen = sends_) {
                // Each new send starts the quiet time afresh, and the loop ends once 25 ms pass
                // with neither a send nor a queued message.
                if (!wake_.wait_for(lock, kSettle, [&] { return sends_ != seen || !queue_.empty(); })) break;
                if (!queue_.empty()) {
                    // pump takes mutex_ itself, so it has to be free during the call.
                    lock.unlock();
                    pump();
                    lock.lock();
                }
            }
            return true;
        }
        // Something was queued between the end of pump and taking the lock; deliver it before
        // sleeping.
        if (!queue_.empty()) continue;
        const std::uint64_t seen = sends_;
        // Any send wakes this, since it may have changed what done looks at. On timeout done is
        // asked once more, so a condition met at the last moment still counts.
        if (!wake_.wait_until(lock, deadline, [&] { return !queue_.empty() || sends_ != seen; })) return done(parties_);
    }
}

// Returns on a queued message, a wake() or a send, or after the timeout, without saying which. The
// caller does the pumping.
void Container::waitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [&] { return !queue_.empty() || woken_ || sends_ != sendsSeenByWait_; });
    woken_ = false;
    // Remembered between calls, so a send that happens while the caller is busy ends the next wait
    // at once.
    sendsSeenByWait_ = sends_;
}

void Container::wake() {
    {
        std::lock_guard lock(mutex_);
        // The flag stays set until a wait consumes it, so a wake that comes before the wait is not
        // lost.
        woken_ = true;
    }
    wake_.notify_all();
}

Container::Ledger Container::ledger() const {
    Ledger l;
    {
        std::lock_guard lock(repliesMutex_);
        l.handedToLibrary = repliesHanded_;
        l.outstanding = static_cast<long>(outstanding_.size());
        l.unknownReleases = unknownReleases_;
    }
    // While the library is loaded its own counters are current; afterwards the copies made by
    // shutdown stand in for them.
    l.fromLibrary = library_ ? library_->heapReplies() : libraryHeapReplies_;
    l.libraryReleaseFailures = library_ ? library_->failedReleases() : libraryFailedReleases_;
    return l;
}

// Drawing and clearing the flag happen under one lock, so a change made by the worker in between
// cannot be lost. Several changes since the last call give one drawing.
void Container::drawIfChanged() {
    std::lock_guard lock(mutex_);
    if (parties_.ui.screenDirty) {
        trace_.print(parties_.ui.render(parties_.containerApplet.icon()));
        parties_.ui.screenDirty = false;
    }
    if (parties_.ui.prefsDirty) {
        trace_.print(parties_.ui.renderPreferences());
        parties_.ui.prefsDirty = false;
    }
}

// The caller holds mutex_, which guards the trace. A block is printed as it stands, without party
// name or indentation.
void Container::printRemarks(const std::vector<Remark>& remarks, int depth) {
    for (const Remark& r : remarks) {
        if (r.block)
            trace_.print(r.text);
        else
            trace_.note(r.party, r.text, depth);
    }
}

const char16_t* Container::sendThunk(const HostMessage* message, ReleaseFunction* releaseOut) {
    // Cleared first, so that the early return below does not leave the library with an unset
    // release function.
    if (releaseOut) *releaseOut = nullptr;
    Container* container = active_.load();
    if (!container || !message) return nullptr;
    // Nothing may unwind into the library.
    try {
        return container->onSend(*message, releaseOut);
    } catch (const std::exception& e) {
        std::cerr << "fontspanel-host: a party failed on a message: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "fontspanel-host: a party failed on a message\n";
    }
    // A failed message looks to the library like one without a reply: no text and nothing to
    // release.
    if (releaseOut) *releaseOut = nullptr;
    return nullptr;
}

// Given to the library along with each reply text. Returns false when no container is active or
// the text is not outstanding.
bool Container::releaseThunk(const char16_t* text) {
    Container* container = active_.load();
    try {
        return container && container->release(text);
    } catch (...) {
        return false;
    }
}

void Container::logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                         const char16_t* /*reserved*/, const char16_t* operation, const char16_t* format, ...) {
    Container* container = active_.load();
    if (!container) return;
    va_list args;
    va_start(args, format);
    try {
        std::string line = formatLogLine(format, args);
        const std::string op = toUtf8(operation);
        if (!op.empty()) line = op + ": " + line;
        container->log(level, toUtf8(component), toUtf8(subComponent), line);
    } catch (...) {
        // A log line that cannot be written is dropped rather than unwound into the library.
    }
    // Reached after a failure too, because the handler above swallows it; va_start must be matched
    // by va_end in the same function.
    va_end(args);
}

void Container::log(int32_t level, const std::string& component, const std::string& subComponent,
                    const std::string& line) {
    // The log has its own lock, so a log line does not wait for a message being routed under
    // mutex_.
    std::lock_guard lock(logMutex_);
    const std::string text =
        std::to_string(level) + " " + component + (subComponent.empty() ? "" : "/" + subComponent) + ": " + line;
    if (logFile_) logFile_ << text << '\n';
    // Level 0 turns the echo off; with 3, lines of level 3 and above also go to the error stream.
    if (options_.logEchoLevel > 0 && level >= options_.logEchoLevel) std::cerr << "  log " << text << '\n';
}

// Handles one send from the library, on whichever thread it was made. The message is routed and
// traced under mutex_, then the reply is copied into a buffer that the container owns until the
// library releases it.
const char16_t* Container::onSend(const HostMessage& message, ReleaseFunction* releaseOut) {
    const Envelope envelope = Envelope::fromHostMessage(message);
    std::string reply;
    {
        std::lock_guard lock(mutex_);
        const bool fromWorker = std::this_thread::get_id() != mainThread_;
        // A send made on the main thread while a delivery is running is indented one level deeper,
        // under that delivery. The worker's sends stay at depth 1, as they do not belong to it.
        const int depth = !fromWorker && delivering_ ? 2 : 1;
        std::vector<Remark> remarks;
        const Context ctx{remarks, queue_, panel_, fromWorker};
        // Compared after routing to see whether this message caused a worker update; only then is
        // lastWorkerUpdateAt moved.
        const std::uint64_t workerUpdates = parties_.ui.workerUpdates;
        reply = route(envelope, ctx);
        ++parties_.events;
        if (parties_.ui.workerUpdates != workerUpdates) parties_.ui.lastWorkerUpdateAt = parties_.events;
        trace_.sent(envelope, reply, fromWorker, depth);
        printRemarks(remarks, depth);
        // Counted under the lock, since waitFor and waitForWork compare this number to notice a
        // send that queued nothing.
        ++sends_;
    }
    wake_.notify_all();
    // An empty reply is handed over as null without a release function, and does not enter the
    // accounts.
    if (reply.empty()) return nullptr;
    const std::u16string wide = toUtf16(reply);
    auto copy = std::make_unique<char16_t[]>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), copy.get());
    copy[wide.size()] = u'\0';
    // Taken before the buffer is moved into the map. Moving the owner does not move the
    // characters, so the address stays valid and serves as the key.
    const char16_t* text = copy.get();
    {
        std::lock_guard lock(repliesMutex_);
        outstanding_.emplace(text, std::move(copy));
        ++repliesHanded_;
    }
    if (releaseOut) *releaseOut = &Container::releaseThunk;
    return text;
}

bool Container::release(const char16_t* text) {
    std::lock_guard lock(repliesMutex_);
    // Releasing null is accepted and not counted.
    if (!text) return true;
    // Erasing the entry frees the buffer, so the library must not read the text after this.
    if (outstanding_.erase(text) == 1) return true;
    // Released twice, or a pointer we never handed out: refuse rather than free it.
    ++unknownReleases_;
    return false;
}

// Runs with mutex_ held, so the parties handle one message at a time. The target type is decided
// first and the id only for applets; a message that finds no receiver is noted and gets an empty
// reply.
std::string Container::route(const Envelope& m, const Context& ctx) {
    Parties& p = parties_;
    if (m.targetType == "Core") return p.core.receive(m, ctx);
    if (m.targetType == "CmdCtr") return p.commandCentre.receive(m, ctx, p.agent);
    if (m.targetType == "Container") return p.containerApplet.receive(m, ctx);
    if (m.targetType == "Applet") {
        const std::string& id = m.targetID;
        // The container applet can be reached in two ways: by the type "Container" or by this
        // applet id.
        if (id == "Q7Container_BL") return p.containerApplet.receive(m, ctx);
        if (id == "FontsPanel_UI") return p.ui.receive(m, ctx);
        if (id == "Q7Prefs_CoreExt") return p.prefs.receive(m, ctx);
        if (id == "LocManager_CoreExt") return p.localization.receive(m, ctx);
        if (id == "Analytics_CoreExt") return p.analytics.receive(m, ctx);
        if (id == "HomePanel_BL") {
            // A sibling panel: it only notes which tabs were visited.
            ctx.note(id, "noted " + m.message);
            return {};
        }
        ctx.note("Container", "no applet \"" + id + "\" here; " + m.message + " undelivered");
        return {};
    }
    ctx.note("Container", "unknown targetType \"" + m.targetType + "\"; " + m.message + " undelivered");
    return {};
}

}  // namespace host
