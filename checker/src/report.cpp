// SPDX-License-Identifier: MIT
// Breach lines, first-occurrence stacks, the summary table and its JSON form.
#include "report.h"

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace fpcheck {
namespace {

// Turns breaches into log lines, a summary table and a JSON file. configure picks the output
// stream and the options; breach then counts per rule, prints the line with its fix and, on a
// rule's first breach, the stack; summary prints the totals and rewrites the JSON. The entries per
// rule are shared state under one mutex. The table here is indexed by the numeric value of Rule,
// so its rows must keep the enum's order, or a breach would print another rule's id and advice.
constexpr std::array<RuleInfo, kRuleCount> kRules{{
    {"lifecycle.initialize-twice",
     "call initialize once per session: deliver \"ShuttingDown\" first to start a new one"},
    {"lifecycle.message-before-initialize", "call initialize before the first processMessage"},
    {"lifecycle.message-after-finalize", "deliver nothing after finalize: drain or drop the queue before calling it"},
    {"lifecycle.finalize-before-initialize", "call finalize only after initialize"},
    {"lifecycle.finalize-without-shutdown",
     "deliver \"ShuttingDown\" before finalize, so that the worker thread stops"},
    {"lifecycle.finalize-twice", "call finalize once per session"},
    {"call.null-argument",
     "pass every argument, and a send callback: with a null argument the library ignores the call, without a send "
     "callback nothing the panel sends reaches the container"},
    {"startup.not-xml",
     "pass a well-formed <CommandLineArguments> document with appletID, appletVersion, appletInstanceID, appletDIR "
     "and isHighDPI"},
    {"thread.wrong-thread", "call initialize, processMessage and finalize from the container's message thread only"},
    {"thread.concurrent-call", "make one call at a time: deliver from the container's message thread only"},
    {"thread.reentrant-call",
     "queue the message and deliver it after the send or log callback has returned"},
    {"record.null-record", "pass a HostMessage"},
    {"record.null-text", "set every text from targetType to payload; an empty text, not null, when there is none"},
    {"record.null-release-out", "pass the address of a ReleaseFunction variable"},
    {"record.bad-version", "set version to 1, 2 or 3"},
    {"record.lone-surrogate", "encode texts as UTF-16 with every surrogate paired"},
    {"record.payload-not-xml", "send a well-formed XML document, or an empty payload"},
    {"library-reply.double-release", "call the release function once per reply"},
    {"library-reply.foreign-release", "call the release function with the very pointer processMessage returned"},
    {"library-reply.leaked", "copy every reply that comes with a release function, then call that function once"},
    {"container-reply.double-release", "a fault of the panel library: report it with this log"},
    {"container-reply.foreign-release", "a fault of the panel library: report it with this log"},
    {"container-reply.leaked", "a fault of the panel library: report it with this log"},
    {"send.blocked-worker",
     "answer at once on the worker thread: queue what needs the container's thread instead of waiting for it"},
    {"send.null-reply", "answer this message: the library reads the reply"},
    {"log.bad-conversion", "a fault of the panel library (only %s, %d and %x are documented): report it with this log"},
    {"log.null-text", "a fault of the panel library: report it with this log"},
}};

// Per rule, breaches 1 to 10 are printed in full, the 11th prints one notice, and from the 12th on
// only the count grows.
constexpr uint64_t kPrintedPerRule = 10;

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Gives, for example, #12 processMessage "INIT", or just #12 finalize when the message is empty.
std::string describe(const Where& where) {
    std::string text = "#" + std::to_string(where.sequence) + " " + where.call;
    if (!where.message.empty()) text += " \"" + where.message + "\"";
    return text;
}

double ms(uint64_t micros) {
    return static_cast<double>(micros) / 1000.0;
}

// The caller fills in address; findObject fills in the other two. An object still null after the
// walk means that no loaded segment holds the address.
struct Frame {
    uintptr_t address;
    const char* object = nullptr;
    uintptr_t base = 0;
};

// Called by dl_iterate_phdr once per loaded object; returning 1 ends the walk, 0 moves on to the
// next object.
int findObject(dl_phdr_info* info, size_t, void* data) {
    Frame& frame = *static_cast<Frame*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Comparing the distance from start, after ruling out addresses below it, avoids computing
        // start + p_memsz, which could overflow.
        if (frame.address < start || frame.address - start >= segment.p_memsz) continue;
        // The loader reports the main program with an empty name, so the name it was invoked by
        // stands in.
        frame.object = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : program_invocation_name;
        frame.base = info->dlpi_addr;
        return 1;
    }
    return 0;
}

// One line per frame, "object(+offset)[address]", for addr2line. Written
// without dladdr (and so without backtrace_symbols_fd), which waits for the
// loader's lock: a breach on the worker thread while the container unloads
// the checker, which holds that lock and waits for the worker, would hang.
void printFrames(FILE* out, void* const* frames, int count) {
    for (int i = 0; i < count; ++i) {
        Frame frame{reinterpret_cast<uintptr_t>(frames[i])};
        dl_iterate_phdr(&findObject, &frame);
        if (frame.object) {
            // The offset is relative to the load base: address 0x7f0000001234 in an object based
            // at 0x7f0000000000 prints as +0x1234, which stays the same wherever the object is
            // loaded.
            std::fprintf(out, "%s(+0x%" PRIxPTR ")[0x%" PRIxPTR "]\n", frame.object, frame.address - frame.base,
                         frame.address);
        } else {
            std::fprintf(out, "[0x%" PRIxPTR "]\n", frame.address);
        }
    }
}

}  // namespace

// The index is not checked, so rule must be a real rule and not the end mark Rule::Count that the
// lists in contract.h use.
const RuleInfo& ruleInfo(Rule rule) {
    return kRules[static_cast<size_t>(rule)];
}

// Has to run before breach and summary, which write to out_ without the fallback to stderr that
// note has.
void Reporter::configure() {
    // The first backtrace loads the unwinder, which takes the loader's lock:
    // done here, on the container's thread, rather than in a later breach.
    void* frame[1];
    (void)backtrace(frame, 1);
    const char* log = std::getenv("FONTSPANEL_CHECK_LOG");
    if (log && *log) {
        // Appended to, so that several sessions of one container run share the file.
        out_ = std::fopen(log, "a");
        // Set before stderr is put in as the fallback, so that the destructor closes only a file
        // opened here and never stderr.
        ownsOut_ = out_ != nullptr;
        if (!out_) std::fprintf(stderr, "fontspanel-check: cannot write %s; reporting to stderr\n", log);
    }
    if (!out_) out_ = stderr;
    const char* json = std::getenv("FONTSPANEL_CHECK_JSON");
    if (json && *json) jsonPath_ = json;
    const char* abortFlag = std::getenv("FONTSPANEL_CHECK_ABORT");
    // Only the exact value 1 turns aborting on; 0, true or an empty value leave it off.
    abort_ = abortFlag && std::strcmp(abortFlag, "1") == 0;
}

Reporter::~Reporter() {
    if (ownsOut_) std::fclose(out_);
}

void Reporter::note(const std::string& line) {
    std::scoped_lock lock(mutex_);
    std::fprintf(out_ ? out_ : stderr, "fontspanel-check: %s\n", line.c_str());
    std::fflush(out_ ? out_ : stderr);
}

// Holds mutex_ from the count to the last flush, so the line and stack of one breach are not mixed
// with another thread's. For the same reason nothing called from here may go through note, breach
// or summary, which take the mutex again.
void Reporter::breach(Rule rule, const Where& where, const std::string& detail) {
    std::scoped_lock lock(mutex_);
    Entry& entry = entries_[static_cast<size_t>(rule)];
    const RuleInfo& info = ruleInfo(rule);
    ++entry.count;
    if (entry.count <= kPrintedPerRule) {
        std::fprintf(out_, "fontspanel-check: %s: %s: %s; %s\n", info.id, describe(where).c_str(), detail.c_str(),
                     info.fix);
    } else if (entry.count == kPrintedPerRule + 1) {
        std::fprintf(out_, "fontspanel-check: %s: further breaches are counted, not printed\n", info.id);
    }
    // The first occurrence is kept for the summary and the JSON; later breaches of the rule change
    // only its count.
    if (entry.count == 1 || abort_) {
        entry.first = where;
        entry.detail = detail;
        void* frames[48];
        const int depth = backtrace(frames, 48);
        std::fprintf(out_, "fontspanel-check: %s: first seen here:\n", info.id);
        // Frame 0 is this function.
        printFrames(out_, frames + 1, depth - 1);
    }
    std::fflush(out_);
    if (abort_) {
        std::fprintf(out_, "fontspanel-check: aborting at the first breach (FONTSPANEL_CHECK_ABORT=1)\n");
        // abort does not flush stdio buffers, so without this the last line could be lost from a
        // log file.
        std::fflush(out_);
        std::abort();
    }
}

// Takes no lock of its own: summary calls it with mutex_ already held.
uint64_t Reporter::total() const {
    uint64_t sum = 0;
    for (const Entry& entry : entries_) sum += entry.count;
    return sum;
}

void Reporter::summary(const char* when) {
    std::scoped_lock lock(mutex_);
    const uint64_t sum = total();
    // At unload the summary is skipped when no breach was added since the previous one: 3 breaches
    // then and 3 now print nothing, a fourth prints the table again. Other values of when print
    // every time.
    if (sum == totalAtSummary_ && std::strcmp(when, "unload") == 0) return;
    totalAtSummary_ = sum;
    // Each counter is loaded separately, so while calls are still running the figures need not
    // belong to one instant.
    std::fprintf(out_,
                 "fontspanel-check: summary at %s: %" PRIu64 " processMessage, %" PRIu64
                 " sends (longest %.1f ms on the container's thread, %.1f ms on others), %" PRIu64 " log lines\n",
                 when, processMessages.load(), sends.load(), ms(longestSendMain.load()), ms(longestSendOther.load()),
                 logLines.load());
    if (sum == 0) {
        std::fprintf(out_, "fontspanel-check: no breaches\n");
    } else {
        std::fprintf(out_, "fontspanel-check:   %-36s %7s  %s\n", "rule", "count", "first");
        size_t rules = 0;
        // Rows follow the order of the rule table, not the order in which breaches happened.
        for (size_t i = 0; i < kRuleCount; ++i) {
            const Entry& entry = entries_[i];
            if (entry.count == 0) continue;
            ++rules;
            std::fprintf(out_, "fontspanel-check:   %-36s %7" PRIu64 "  %s: %s\n", kRules[i].id, entry.count,
                         describe(entry.first).c_str(), entry.detail.c_str());
        }
        std::fprintf(out_, "fontspanel-check: %" PRIu64 " breaches of %zu rules\n", sum, rules);
    }
    std::fflush(out_);
    writeJson();
}

// Runs with mutex_ held by summary, so it reports its own errors straight to out_ instead of
// through note. Every run replaces the file with the totals so far, so the last summary is the one
// that remains.
void Reporter::writeJson() {
    if (jsonPath_.empty()) return;
    std::string json = "{\n  \"processMessage\": " + std::to_string(processMessages.load()) +
                       ",\n  \"sends\": " + std::to_string(sends.load()) +
                       ",\n  \"logLines\": " + std::to_string(logLines.load());
    char longest[160];
    std::snprintf(longest, sizeof longest,
                  ",\n  \"longestSendMs\": {\"containerThread\": %.3f, \"otherThreads\": %.3f}",
                  ms(longestSendMain.load()), ms(longestSendOther.load()));
    json += longest;
    json += ",\n  \"breaches\": [";
    bool firstRule = true;
    for (size_t i = 0; i < kRuleCount; ++i) {
        const Entry& entry = entries_[i];
        if (entry.count == 0) continue;
        // The separator goes before each entry, so no comma trails after the last one.
        json += firstRule ? "\n" : ",\n";
        firstRule = false;
        json += "    {\"rule\": " + jsonText(kRules[i].id) + ", \"count\": " + std::to_string(entry.count) +
                ", \"first\": {\"sequence\": " + std::to_string(entry.first.sequence) +
                ", \"call\": " + jsonText(entry.first.call) + ", \"message\": " + jsonText(entry.first.message) +
                ", \"detail\": " + jsonText(entry.detail) + "}}";
    }
    // With no breach the array closes on the same line as an empty [].
    json += firstRule ? "]\n}\n" : "\n  ]\n}\n";
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string partial = jsonPath_ + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file) {
        std::fprintf(out_, "fontspanel-check: cannot write %s\n", jsonPath_.c_str());
        return;
    }
    // The result is stored rather than acted on at once, so that the file is closed even after a
    // short write.
    const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
    // fclose comes first because it writes out what is still buffered, and a full disk may show
    // only there. The rename happens only if both steps succeeded; otherwise the previous JSON
    // file stays as it was and the partial one is removed.
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), jsonPath_.c_str()) != 0) {
        std::fprintf(out_, "fontspanel-check: cannot write %s\n", jsonPath_.c_str());
        std::remove(partial.c_str());
    }
}

}  // namespace fpcheck
