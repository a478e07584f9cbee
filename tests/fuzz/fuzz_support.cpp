// SPDX-License-Identifier: MIT
// The fuzzed container and the checked deliveries shared by the targets.
#include "fuzz_support.h"

#include <expat.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "messaging/process_message_manager.h"
#include "plugin/fonts_app_message_manager.h"

#ifndef ASAN_POISON_MEMORY_REGION
// Both fallbacks only evaluate their arguments, so without ASan's macros Delivery still compiles
// and simply poisons nothing.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace fuzz {

namespace {

// The host callbacks are plain functions with no context argument, so the static thunks find their
// container here. The constructor sets it and the destructor clears it.
Container* gContainer = nullptr;
// Taken from the first heap reply and kept across inputs. Delivery::run() then holds later heap
// replies to the same function.
ReleaseFunction gLibraryRelease = nullptr;
std::atomic<size_t> gDocumentsChecked{0};  // the worker of a threaded session sends too

// Payloads that are plain text by contract; every other one is a document.
bool plainTextPayload(TextView message) {
    // Matches by message name alone, whatever the target. sendThunk skips the expat check for
    // these two.
    return message == u"IsPanelHidden" || message == u"GetAppletRelation";
}

// Initialising this constant registers the exit handler during static initialisation, before a
// target runs. Nothing reads the value. A run that ends in fail() prints no count, because abort()
// skips atexit handlers.
[[maybe_unused]] const bool kReportAtExit = [] {
    std::atexit([] { std::fprintf(stderr, "outgoing documents checked: %zu\n", gDocumentsChecked.load()); });
    return true;
}();

// Never a real release function: processMessage must overwrite it.
bool unwrittenRelease(const char16_t*) {
    fail("processMessage left releaseOut unwritten");
}

// Several callers discard the result: they want only the walk over the text, which touches each
// unit up to the terminator.
size_t length(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;  // reads to the terminator: an unterminated text shows up under ASan
    return n;
}

// The 28 names the panel registers, then names it must not know.
constexpr const char16_t* kNames[] = {
    u"Init",
    u"CreatePrefsView",
    u"ShowView",
    u"ErrorDialogCallBack",
    u"RetryFontSyncResponse",
    u"GetPreferencesMetadata",
    u"veskerLaunched",
    u"veskerTerminated",
    u"SignInComplete",
    u"SigningOut",
    u"OnUIQuit",
    u"NoInternetScrimClick",
    u"proxyCredentialsUpdated",
    u"PeriodicRefresh",
    u"ShuttingDown",
    u"HandleMessagesFromUI",
    u"HandlePrefMessagesFromUI",
    u"UserContextData",
    u"ShowingPreferences",
    u"freezePanel",
    u"unFreezePanel",
    u"velx.fonts.FontsInfoResponse",
    u"velx.fonts.FontsInfoPush",
    u"velx.fonts.RetryFontSyncResponse",
    u"velx.fonts.UpdatePreferencesResponse",
    u"velx.app.UserContextData",
    u"velx.fonts.getGlyphOnFontsSyncStatusRequest",
    u"velx.fonts.setGlyphOnFontsSyncStatusRequest",
    u"velx.fonts.PreferencesResponse",
    u"init",
    u"",
};
// 31 names plus one makes 32 choices, so a name byte of 31 or 63 takes the name from the input.
// Adding or moving a name changes what existing inputs mean.
constexpr size_t kNameChoices = std::size(kNames) + 1;  // the last choice reads a name from the input

// The glyph prefixes also start with "velx.", so they must be tested before the general prefix or
// they would get its source.
const char16_t* sourceFor(const Text& name) {
    if (name.starts_with(u"velx.fonts.getGlyph") || name.starts_with(u"velx.fonts.setGlyph")) {
        return u"sync-status-widget";
    }
    if (name.starts_with(u"velx.")) return u"VESK";
    if (name == u"Init" || name.starts_with(u"Handle")) return u"FontsPanel_UI";
    return u"Core";
}

// Unused answer slots stay null and end the list. Each row needs at least one answer, because
// plausible() takes the variant modulo their count.
struct Plausible {
    const char16_t* targetID;  // nullptr: any
    const char16_t* message;
    const char16_t* answers[4];
};

// What the reference container answers, with neighbours of it.
const Plausible kPlausible[] = {
    {u"Q7Prefs_CoreExt", u"GetValue", {u"ON", u"OFF", u"1", u"0"}},
    {u"Q7Prefs_CoreExt", u"SetValue", {u"true", u"false", u"Success"}},
    {u"Q7Prefs_CoreExt",
     u"GetLocalConfigXmlPath",
     {u"<output>" FONTSPANEL_FUZZ_CONFIG "</output>", u"<output>/nonexistent/local_config.xml</output>",
      u"<output></output>", u"<output>/</output>"}},
    {u"LocManager_CoreExt", u"GetLocaleForApplet", {u"en_US", u"de_DE", u"ja_JP", u"xx"}},
    {u"LocManager_CoreExt",
     u"LocalizeData",
     {u"<localizedData><data>Syncing @#num@# fonts...</data></localizedData>",
      u"<localizedData><data>Retry</data></localizedData>", u"<localizedData><data></data></localizedData>",
      u"<undefined/>"}},
    {u"Q7Container_BL", u"IsPanelHidden", {u"false", u"true"}},
    {u"Q7Container_BL", u"OpenKTXJumpURL", {u"0", u"190", u"-1"}},
    {nullptr,
     u"GetAppletRelation",
     {u"<appletRelation><relative_name>FontsPanel_UI</relative_name><relative_version>1.0</relative_version>"
      u"</appletRelation>",
      u"<appletRelation/>", u"<appletRelation><relative_name>FontsPanel_UI</relative_name></appletRelation>"}},
    {u"FontsPanel_UI", nullptr, {u"Success"}},
    {u"Q7Container_BL", nullptr, {u"true", u"false"}},
    {u"Analytics_CoreExt", nullptr, {u"Success"}},
};

// The first matching row wins, so rows naming a message must come before the catch-all row of the
// same target. Variant 0 gives a row's first answer. Variant 5 gives "OFF" for GetValue (5 % 4 =
// 1) and "Success" for SetValue (5 % 3 = 2).
Text plausible(const HostMessage& m, uint8_t variant) {
    const TextView target(m.targetID), name(m.message);
    for (const Plausible& p : kPlausible) {
        if ((p.targetID && target != p.targetID) || (p.message && name != p.message)) continue;
        size_t count = 0;
        while (count < std::size(p.answers) && p.answers[count]) ++count;
        return p.answers[variant % count];
    }
    // No row matched: an odd variant answers with an empty text, an even one with "Success".
    return variant % 2 ? u"" : u"Success";
}

// A small printf for the log formats: %s (UTF-16 text), %d and %x (int32).
void formatLine(const char16_t* format, va_list args) {
    // The finished text is dropped. Building it is what reads each argument the format names, so a
    // bad pointer or a missing terminator shows up here.
    Text out;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        // A lone '%' at the end of the format makes this read the terminator, which lands in the
        // default case and aborts before the loop can step past the end.
        switch (*++p) {
            case u's': {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) fail("log line with a null %s argument", format);
                out.append(s, length(s));
                break;
            }
            case u'd':
            // %x is written in decimal too; only fetching an argument of the right type matters
            // here.
            case u'x': out += intToText(va_arg(args, int32_t)); break;
            case u'%': out += u'%'; break;
            default: fail("log format with an unknown conversion", format);
        }
    }
}

}  // namespace

// An empty document fails as well, since expat finds no root element in it.
void requireWellFormed(const char* what, TextView name, TextView document) {
    // Naming the encoding overrides whatever the document's own declaration says. The units are
    // passed in memory order, so this relies on a little-endian machine.
    XML_Parser parser = XML_ParserCreate("UTF-16LE");
    if (!parser) fail("expat could not be created");
    // The UTF-16 units as they are, so that a lone surrogate is seen as one.
    const auto* bytes = reinterpret_cast<const char*>(document.data());
    // The final 1 marks this as the whole document, so an element left open is an error and not a
    // wait for more data.
    const bool ok = XML_Parse(parser, bytes, static_cast<int>(document.size() * sizeof(char16_t)), 1) == XML_STATUS_OK;
    // The error code belongs to the parser and has to be read before the parser is freed.
    const Text error = ok ? Text() : fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    ++gDocumentsChecked;
    if (!ok) fail(what, Text(name) + u": " + error + u"\n" + Text(document));
}

void fail(const char* what, const Text& detail) {
    std::fprintf(stderr, "boundary promise broken: %s [%s]\n", what, toUtf8(detail).c_str());
    std::abort();
}

// Ten bytes starting 05 00 give front_ 2 and split_ 7: bytes 2 to 6 are messages, 7 to 9 are
// answers. A declared length beyond the end is cut to the size, which leaves no answers. With
// fewer than two bytes both parts are empty. The bytes are not copied, so the buffer must outlive
// the Input.
Input::Input(const uint8_t* data, size_t size) : data_(data), size_(size), front_(std::min<size_t>(size, 2)) {
    const size_t declared = size >= 2 ? size_t{data[0]} | size_t{data[1]} << 8 : 0;
    split_ = std::min(size, front_ + declared);
    answer_ = split_;
}

uint8_t Input::byte() {
    return front_ < split_ ? data_[front_++] : 0;
}

// The terminating 0 is consumed but not returned, so the next read starts after it. With the
// messages exhausted the result is empty.
Text Input::text() {
    const size_t start = front_;
    while (front_ < split_ && data_[front_] != 0) ++front_;
    Text t = decodeLoose(data_ + start, front_ - start);
    if (front_ < split_) ++front_;  // the terminator
    return t;
}

// The 0 returned at the end matters: Container::answer() reads it as the choice for the reference
// answer.
uint8_t Input::answerByte() {
    return answer_ < size_ ? data_[answer_++] : 0;
}

// Asking for more than is left returns what is left. answer_ never passes size_, so the
// subtraction cannot wrap.
Text Input::answerText(size_t n) {
    n = std::min(n, size_ - answer_);
    answer_ += n;
    // answer_ has already moved on, hence the step back by n to the start of the piece.
    return decodeLoose(data_ + answer_ - n, n);
}

// Decoding never fails: a byte that starts no valid sequence becomes one code unit of the same
// value, and reading resumes at the next byte. C3 A9 gives U+00E9, a lone 80 gives U+0080, and ED
// A0 80 gives the lone surrogate D800.
Text decodeLoose(const uint8_t* d, size_t size) {
    Text out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        const uint8_t b = d[i];
        // The bounds test comes first, so a sequence cut off by the end of the data is treated as
        // loose bytes.
        auto cont = [&](size_t k) { return i + k < size && (d[i + k] & 0xC0) == 0x80; };
        // Leads C0 and C1 could only start overlong forms, so the range begins at C2.
        if (b >= 0xC2 && b < 0xE0 && cont(1)) {
            out += char16_t(((b & 0x1F) << 6) | (d[i + 1] & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
            const uint32_t c = ((b & 0x0F) << 12) | ((d[i + 1] & 0x3F) << 6) | (d[i + 2] & 0x3F);
            // An overlong form such as E0 80 80. Only the lead byte is written; the two after it
            // go through the loop again as loose bytes.
            if (c < 0x800) {
                out += char16_t(b);
                ++i;
                continue;
            }
            out += char16_t(c);  // surrogates too: this is how the input reaches lone ones
            i += 3;
        } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
            const uint32_t c =
                ((b & 0x07) << 18) | ((d[i + 1] & 0x3F) << 12) | ((d[i + 2] & 0x3F) << 6) | (d[i + 3] & 0x3F);
            // Catches overlong forms (F0 80 ...) and values past the Unicode limit (F4 90 ...),
            // neither of which fits a surrogate pair.
            if (c < 0x10000 || c > 0x10FFFF) {
                out += char16_t(b);
                ++i;
                continue;
            }
            // F0 9F 98 80 is U+1F600: less 0x10000 that is 0xF600, whose upper bits give D83D and
            // lower ten bits DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += 4;
        } else {
            out += char16_t(b);
            ++i;
        }
    }
    return out;
}

// ---- Container ----------------------------------------------------------

Container::Container() {
    gContainer = this;
}

Container::~Container() {
    // A container constructed later may have taken the pointer over; that one must stay reachable.
    if (gContainer == this) gContainer = nullptr;
}

HostCallbacks Container::callbacks() const {
    // Value-initialised, so a callback not set below is null.
    HostCallbacks c{};
    c.sendCallback = &Container::sendThunk;
    c.logCallback = &Container::logThunk;
    return c;
}

// Covers heap answers only. Static ones are never entered in outstanding_, as nobody has to
// release them.
void Container::checkAllReleased() const {
    std::scoped_lock lock(mutex_);
    if (!outstanding_.empty()) fail("a heap answer of the container was never released");
}

// The record is checked before the lock is taken, so the expat pass does not hold up another
// thread's send or release. Only the count and the answer need the mutex.
const char16_t* Container::sendThunk(const HostMessage* message, ReleaseFunction* releaseOut) {
    if (!message) fail("send callback called with a null record");
    if (!releaseOut) fail("send callback called without a release variable");
    // A static answer leaves this variable alone, so a stale value would make the caller release
    // text that is not on the heap.
    if (*releaseOut) fail("send callback's release variable not set to null");
    const HostMessage& m = *message;
    if (m.version != 3) fail("record sent with a version other than 3");
    const char16_t* texts[] = {m.targetType,    m.targetID,         m.targetVersion, m.targetInstanceID, m.sourceID,
                               m.sourceVersion, m.sourceInstanceID, m.message,       m.payload,          m.extraText};
    for (const char16_t* t : texts) {
        if (!t) fail("record sent with a null text");
        (void)length(t);
    }
    const TextView type(m.targetType);
    if (type != u"Core" && type != u"Container" && type != u"Applet" && type != u"CmdCtr") {
        fail("record sent with an unknown target type", m.targetType);
    }
    if (!*m.message) fail("record sent without a message name");
    if (m.async > 1) fail("record sent with an async flag other than 0 or 1");
    if (!plainTextPayload(m.message)) requireWellFormed("a payload that is not well-formed XML", m.message, m.payload);
    if (!gContainer) return nullptr;
    std::scoped_lock lock(gContainer->mutex_);
    ++gContainer->sends_;
    return gContainer->answer(m, releaseOut);
}

// Call with mutex_ held. The low three bits of the choice pick the text and bit 3 picks static
// storage: 0x0E is a plausible variant handed out as static. A null input_ gives choice 0, so the
// cases that read more from input_ are not reached with it null.
const char16_t* Container::answer(const HostMessage& m, ReleaseFunction* releaseOut) {
    // With no input left every answer is the reference container's.
    const uint8_t choice = input_ ? input_->answerByte() : 0;
    Text text;
    switch (choice & 7) {
        case 1: text = u"true"; break;
        case 2: text = u"false"; break;
        case 3: break;
        // A null answer, with the release variable still null as sendThunk required.
        case 4: return nullptr;
        case 5: text = input_->answerText(input_->answerByte() % 64); break;
        case 6: text = plausible(m, input_->answerByte()); break;
        // Cuts the reference answer to at most 47 units, which often leaves XML broken off inside
        // a tag.
        case 7: text = plausible(m, 0).substr(0, input_->answerByte() % 48); break;
        default: text = plausible(m, 0); break;
    }
    if (choice & 8) {
        // Static: valid until the next send, as a container's constant would be.
        staticAnswer_ = std::move(text);
        return staticAnswer_.c_str();
    }
    // Allocated to the exact size, so that ASan catches a read just past the terminator.
    auto* copy = new char16_t[text.size() + 1];
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    outstanding_.insert(copy);
    *releaseOut = &Container::releaseThunk;
    return copy;
}

bool Container::releaseThunk(const char16_t* text) {
    if (!gContainer) fail("the library released an answer after the container was gone");
    std::scoped_lock lock(gContainer->mutex_);
    // The set compares addresses without reading them, so an unknown or already freed pointer is
    // reported before delete[] could touch it.
    if (gContainer->outstanding_.erase(text) != 1) {
        fail("the library released an answer twice, or one it never got");
    }
    delete[] text;
    return true;
}

// Uses neither the container nor its mutex, so a log line may come from either thread, even while
// a send is being answered.
void Container::logThunk(int32_t level, const char16_t* component, const char16_t* subComponent,
                         const char16_t* reserved, const char16_t* operation, const char16_t* format, ...) {
    if (level != 10 && level != 20 && level != 30 && level != 40 && level != 50) fail("log line with an odd level");
    for (const char16_t* t : {component, subComponent, reserved, operation, format}) {
        if (!t) fail("log line with a null text");
        (void)length(t);
    }
    va_list args;
    va_start(args, format);
    formatLine(format, args);
    va_end(args);
}

// ---- Deliveries -----------------------------------------------------------

namespace {

// The record as the fuzzed container hands it over. Fields the version does
// not cover are poisoned, so that reading them is caught.
class Delivery {
public:
    // The order of the reads is the input format: name choice, shape, flags, then the optional
    // name, instance and missing field, then the payload. Changing it gives existing inputs
    // another meaning.
    explicit Delivery(Input& input) {
        const uint8_t nameChoice = input.byte() % kNameChoices;
        const uint8_t shape = input.byte();
        const uint8_t flags = input.byte();
        name_ = nameChoice < std::size(kNames) ? Text(kNames[nameChoice]) : input.text();
        // Bits 2 and 3 of the shape: 0 and 1 address the session's own panel, so half the values
        // reach it.
        switch ((shape >> 2) & 3) {
            case 2: break;  // empty: the library's own panel
            case 3: instance_ = input.text(); break;
            default: instance_ = kSessionInstance; break;
        }
        // 0 to 8 null one text field, 9 drops the record and 10 the release variable. Without this
        // bit missing_ stays 11, a complete delivery.
        if (shape & 0x10) missing_ = input.byte() % 11;
        payload_ = input.text();
        // The low two bits give versions 3, 2, 1 and 0.
        version_ = 3 - (shape & 3);
        extraText_ = (shape & 0x20) ? u"" : u"extra";
        tickAfter_ = !(flags & 0x80);

        // A heap block of its own, so that ASan sees the edges of the record.
        block_ = static_cast<HostMessage*>(::operator new(sizeof(HostMessage)));
        // The record borrows its pointers from the Text members, so those must be filled before
        // this point and left unchanged while the record is in use.
        HostMessage& m = *new (block_) HostMessage{};
        m.version = version_;
        m.targetType = u"Applet";
        m.targetID = u"FontsPanel_BL";
        m.targetVersion = u"1.0";
        m.targetInstanceID = instance_.c_str();
        m.sourceID = sourceFor(name_);
        m.sourceVersion = u"1.0";
        m.sourceInstanceID = u"";
        m.message = name_.c_str();
        m.payload = payload_.c_str();
        m.async = flags & 1;
        m.flagB = (flags >> 1) & 1;
        m.flagC = (flags >> 2) & 1;
        m.flagD = (flags >> 3) & 1;
        m.flagE = (flags >> 4) & 1;
        m.flagF = (flags >> 5) & 1;
        // A null extraText is not counted in missing_, so run() does not demand a refusal for it.
        if (version_ > 1) m.extraText = (flags & 0x40) ? nullptr : extraText_.c_str();
        if (missing_ < 9) {
            const char16_t** fields[] = {&m.targetType,       &m.targetID, &m.targetVersion,
                                         &m.targetInstanceID, &m.sourceID, &m.sourceVersion,
                                         &m.sourceInstanceID, &m.message,  &m.payload};
            *fields[missing_] = nullptr;
        }
        // Version 1 and below: extraText and the flags after it are off limits;
        // version 2: flagE and flagF.
        poisonFrom_ = version_ <= 1   ? offsetof(HostMessage, extraText)
                      : version_ == 2 ? offsetof(HostMessage, flagE)
                                      : sizeof(HostMessage);
        // Not null, so a reader that ignores the version cannot take it for an absent text. It has
        // to be written before the poisoning below covers the field.
        if (version_ <= 1) m.extraText = reinterpret_cast<const char16_t*>(uintptr_t{0xDEAD0});
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(block_) + poisonFrom_, sizeof(HostMessage) - poisonFrom_);
    }
    ~Delivery() {
        // The poison must be lifted before the block goes back to the allocator.
        ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char*>(block_) + poisonFrom_, sizeof(HostMessage) - poisonFrom_);
        ::operator delete(block_);
    }
    // A copy would free block_ a second time, and its record would still point into the first
    // object's texts.
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Whether the worker gets a tick before the next delivery.
    [[nodiscard]] bool tickAfter() const { return tickAfter_; }
    // 9: no record at all; 10: no release variable.
    [[nodiscard]] bool incomplete() const { return missing_ < 11; }
    // Follows one reply through the contract: never null, release variable always written,
    // incomplete records refused with "InvalidArguments" and no release function. A null release
    // function ends the checks; a heap reply must also be non-empty, well-formed XML and released
    // successfully.
    void run() const {
        const HostMessage* record = missing_ == 9 ? nullptr : block_;
        if (missing_ == 10) {
            const char16_t* reply = processMessage(record, nullptr);
            if (!reply || TextView(reply) != u"InvalidArguments") fail("no release variable, yet no refusal");
            return;
        }
        ReleaseFunction release = &unwrittenRelease;
        const char16_t* reply = processMessage(record, &release);
        if (!reply) fail("processMessage returned null", name_);
        if (release == &unwrittenRelease) fail("releaseOut not written", name_);
        if (incomplete() && (TextView(reply) != u"InvalidArguments" || release)) {
            fail("an incomplete record was not refused", name_);
        }
        if (!release) return;
        if (!gLibraryRelease) gLibraryRelease = release;
        if (release != gLibraryRelease) fail("a reply came with a foreign release function", name_);
        if (length(reply) == 0) fail("an empty reply came as a heap copy", name_);
        // Must come before the release, which ends the reply's life.
        requireWellFormed("a reply that is not well-formed XML", name_, reply);
        if (!release(reply)) fail("the library's release function returned false", name_);
    }

private:
    Text name_;
    Text instance_;
    Text payload_;
    Text extraText_;
    int32_t version_ = 3;
    bool tickAfter_ = true;
    // 11 lies just past the values the input can choose and means nothing is missing.
    uint8_t missing_ = 11;
    HostMessage* block_ = nullptr;
    size_t poisonFrom_ = sizeof(HostMessage);
};

Settings fuzzSettings(bool threaded) {
    Settings s = Settings::fromEnvironment();
    s.startWorker = threaded;  // otherwise workerTick() stands in for it, in step with the input
    if (threaded) {
        s.workerTick = std::chrono::milliseconds(1);
        s.retryPause = std::chrono::milliseconds(2);
    }
    return s;
}

}  // namespace

// The order matters: the answers must be in place before initialize() sends, and the panel is
// entered in the table first. The heap check is left out when threaded, because the worker may be
// holding an answer at that moment.
Session::Session(Container& container, const Text& startupXml, Input& answers, bool threaded)
    : container_(container), threaded_(threaded) {
    container_.setInput(&answers);
    auto panel = std::make_unique<FontsAppMessageManager>(fuzzSettings(threaded));
    panel_ = panel.get();
    // The table owns the panel from here on; panel_ only borrows it, until finalize in the
    // destructor.
    instanceManagerTable()[kSessionInstance] = std::move(panel);
    panel_->initialize(startupXml, container.callbacks());
    if (!threaded_) container_.checkAllReleased();
}

Session::~Session() {
    // An empty input gives reference answers, so shutdown does not depend on what the fuzzed input
    // has left.
    Input none(nullptr, 0);
    container_.setInput(&none);
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = m.sourceVersion = u"1.0";
    m.targetInstanceID = kSessionInstance;
    m.sourceID = u"Core";
    m.sourceInstanceID = m.payload = m.extraText = u"";
    m.message = u"ShuttingDown";
    ReleaseFunction release = &unwrittenRelease;
    const char16_t* reply = processMessage(&m, &release);
    // The reply must be static: a release function here counts as a failure too.
    if (!reply || TextView(reply) != u"Success" || release) fail("ShuttingDown did not answer Success");
    if (finalize(u"") != 0) fail("finalize did not return 0");
    if (!instanceManagerTable().empty()) fail("finalize left a panel in the instance table");
    // With the panel gone from the table this check applies to threaded sessions as well, which
    // skipped it after each delivery.
    container_.checkAllReleased();
    // `none` dies with this scope, so the container must not keep its address.
    container_.setInput(nullptr);
}

bool Session::deliver(Input& input) {
    container_.setInput(&input);
    // Reading the delivery moves only front_, while answers move only answer_. That lets a
    // threaded worker draw answers from the same Input meanwhile.
    const Delivery delivery(input);
    delivery.run();
    // A worker's send may hold an answer right now; the end of the session checks.
    if (!threaded_) container_.checkAllReleased();
    return delivery.tickAfter();
}

// Unthreaded, the update runs on the calling thread, so the same input gives the same order of
// sends.
void Session::workerTick(bool last) {
    WorkerThread& worker = *panel_->workerThread;
    if (threaded_) {
        // With from at 7, the wait below ends once cycles() reaches 9, or after two seconds; a
        // timeout is not treated as a failure.
        if (!last) return;
        // The turn under way may have begun before the news: two complete ones.
        const uint64_t from = worker.cycles();
        (void)worker.waitUntil([&] { return worker.cycles() >= from + 2; }, std::chrono::seconds(2));
        return;
    }
    // Stands for the end of the retry pause, so it has to be set before the update step.
    panel_->session.uiUpdatesAllowed = true;
    worker.updateStep();
    container_.checkAllReleased();
}

// The static initialiser runs once per process, on the first input. The container is never
// deleted, so the library's callbacks keep a target up to process exit.
Container& startLibrary() {
    static Container* container = [] {
        // The library's own panel: its worker never ticks during a run, so
        // that it sends nothing on a thread of its own.
        setenv("FONTSPANEL_WORKER_TICK_MS", "3600000", 1);
        // Both variables must be set before initialize is called, and fuzzSettings() later starts
        // from the same environment.
        setenv("FONTSPANEL_RETRY_PAUSE_MS", "3600000", 1);
        auto* c = new Container;
        const HostCallbacks callbacks = c->callbacks();
        Input none(nullptr, 0);
        c->setInput(&none);
        if (initialize(startupXml(0, none).c_str(), &callbacks) != 0) fail("initialize did not return 0");
        // The local Input is about to go out of scope. Sends with no input set still get reference
        // answers.
        c->setInput(nullptr);
        return c;
    }();
    return *container;
}

// Only variant 4 takes bytes from the input, ahead of the first delivery. The others are fixed: 1
// leaves out the instance id and directory, 2 is never closed, 3 is empty, and 5 has an instance
// id with escaped characters. A start-up byte of 0x87 in the session target means threaded with
// variant 1, as 7 % 6 = 1.
Text startupXml(uint8_t variant, Input& input) {
    switch (variant % 6) {
        case 1:
            return u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
                   u"</CommandLineArguments>";
        case 2: return u"<CommandLineArguments>";
        case 3: return u"";
        case 4: return input.text();
        case 5:
            return u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
                   u"<appletInstanceID>i&amp;&lt;</"
                   u"appletInstanceID><"
                   u"appletDIR"
                   u">" FONTSPANEL_FUZZ_PANEL_DIR u"</appletDIR><isHighDPI>1</isHighDPI></CommandLineArguments>";
        // Variant 0, the complete document, which startLibrary() also uses for the library's own
        // panel.
        default:
            return u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
                   u"<appletInstanceID>FontsPanel_BL-1</"
                   u"appletInstanceID><"
                   u"appletDIR"
                   u">" FONTSPANEL_FUZZ_PANEL_DIR u"</appletDIR><isHighDPI>0</isHighDPI></CommandLineArguments>";
    }
}

}  // namespace fuzz
