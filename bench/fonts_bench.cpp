// SPDX-License-Identifier: MIT
// The panel's costs, each beside a reference measured in the same run:
// first what a container sees (FontsInfoResponse and small messages through
// the built library's exports with a counting log callback on glibc's default
// heap, against pugixml's in-place parse or copying the texts), then applying
// the sync agent's font lists against parsing the same text with pugixml
// alone, the FontsInfoResponse handler against the apply, an update after a
// one-font push with a large and a small model, the rows document against
// building it with pugixml from ready strings, the model's memory and the
// peak heap of a large response, logging with a container that formats every
// line, and how long a click or a stop waits while the rows of 100,000
// families are written.
//
// Run: fontspanel_bench [--quick] [--million] (--million adds the per-font
// cost of 1,000,000 fonts through the exports: several GB of memory, a few
// minutes). FONTSPANEL_BENCH_PROFILE=exports delivers a 100,000-font
// response through the exports three times, for a profiler. Every figure is the median of several
// rounds in which the case and its reference run alternately, so that a
// loaded machine slows both alike. Prints one table, one line per row and size.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "fonts/font_family.h"
#include "fonts/font_rows.h"
#include "fonts/fonts_parser.h"
#include "fontspanel/host_interface.h"
#include "plugin/fonts_app_message_manager.h"
#include "support/loaded_library.h"

// ---- A counting heap ------------------------------------------------------------
// Every operator new of the process and every pugixml allocation is counted:
// live bytes (as the allocator hands them out), live blocks and the peak.

namespace heap {
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> liveBlocks{0};
std::atomic<int64_t> peakBytes{0};

void* allocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const auto bytes = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void resetPeak() {
    peakBytes.store(liveBytes.load());
}
}  // namespace heap

void* operator new(size_t size) {
    if (void* p = heap::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void operator delete(void* p) noexcept {
    heap::release(p);
}
void operator delete[](void* p) noexcept {
    heap::release(p);
}
void operator delete(void* p, size_t) noexcept {
    heap::release(p);
}
void operator delete[](void* p, size_t) noexcept {
    heap::release(p);
}

namespace {

using Clock = std::chrono::steady_clock;

bool gQuick = false;

// ---- Timing -----------------------------------------------------------------------

[[nodiscard]] double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nanoseconds per call of `run`, repeated until the batch lasts long enough to read.
template <typename Prepare, typename Run>
double timeBatch(Prepare& prepare, Run& run, int calls) {
    double total = 0;
    for (int i = 0; i < calls; ++i) {
        prepare();
        const auto start = Clock::now();
        run();
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    return total / calls;
}

struct Pair {
    double caseNs;
    double referenceNs;
    // The median of the rounds' own ratios: a round's case and reference
    // run back to back, so a load that comes and goes touches both alike.
    double ratio;
};

// The case and its reference alternately, then the medians. Each prepare
// step runs before its call, outside the timing.
template <typename Prepare, typename Case, typename ReferencePrepare, typename Reference>
Pair measure(Prepare prepare, Case run, ReferencePrepare referencePrepare, Reference reference) {
    // Calls per batch so that a batch takes about 20 ms (at least one).
    const double target = gQuick ? 5e6 : 2e7;
    const int calls = std::max(1, static_cast<int>(target / std::max(timeBatch(prepare, run, 1), 1.0)));
    const int referenceCalls =
        std::max(1, static_cast<int>(target / std::max(timeBatch(referencePrepare, reference, 1), 1.0)));
    std::vector<double> cases;
    std::vector<double> references;
    std::vector<double> ratios;
    const int rounds = gQuick ? 3 : 9;
    for (int r = 0; r < rounds; ++r) {
        cases.push_back(timeBatch(prepare, run, calls));
        references.push_back(timeBatch(referencePrepare, reference, referenceCalls));
        ratios.push_back(cases.back() / references.back());
    }
    return {median(cases), median(references), median(ratios)};
}

template <typename Prepare, typename Case, typename Reference>
Pair measure(Prepare prepare, Case run, Reference reference) {
    return measure(
        prepare, run, [] {}, reference);
}

// ---- The table ----------------------------------------------------------------------

struct Line {
    std::string path;
    std::string size;
    std::string caseText;
    std::string referenceText;
    double ratio;
    std::string bar;
    std::string note;
};
std::vector<Line> gLines;

std::string formatTime(double ns) {
    char buffer[32];
    if (ns >= 1e6) {
        std::snprintf(buffer, sizeof buffer, "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(buffer, sizeof buffer, "%.1f us", ns / 1e3);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0f ns", ns);
    }
    return buffer;
}

void addLine(std::string path, std::string size, double caseNs, double referenceNs, double ratio, std::string bar,
             std::string note = {}) {
    gLines.push_back({std::move(path), std::move(size), formatTime(caseNs), formatTime(referenceNs), ratio,
                      std::move(bar), std::move(note)});
    std::fprintf(stderr, "  measured %s / %s\n", gLines.back().path.c_str(), gLines.back().size.c_str());
}

void printTable() {
    std::printf("\n%-58s %-22s %11s %11s %9s %-8s %s\n", "path", "size", "case", "reference", "ratio", "bar", "note");
    for (const Line& line : gLines) {
        std::printf("%-58s %-22s %11s %11s %8.2fx %-8s %s\n", line.path.c_str(), line.size.c_str(),
                    line.caseText.c_str(), line.referenceText.c_str(), line.ratio, line.bar.c_str(), line.note.c_str());
    }
    std::fflush(stdout);
}

// ---- Messages -------------------------------------------------------------------------

const Text kLocale = u"fr_FR";

// One font of a fonts-information list or push: the plain properties and one
// locale block that matches the panel's locale.
void appendFont(Text& text, int i, int perFamily, const char16_t* status) {
    const Text id = intToText(i);
    const Text family = u"Family " + intToText(i / perFamily);
    text += u"<font><id>font-" + id + u"</id><status>" + status + u"</status><properties><familyName>" + family +
            u"</familyName><fullName>" + family + u" Style " + id + u"</fullName><variationName>Style " + id +
            u"</variationName><sortOrder>" + intToText(i % perFamily) +
            u"</sortOrder><familyURL>https://fonts.example.test/family/" + intToText(i / perFamily) +
            u"</familyURL><i18n><locales><locale><ianaTag>fr</ianaTag><fullName>" + family + u" Style " + id +
            u" (fr)</fullName><familyName>" + family +
            u" (fr)</familyName></locale></locales></i18n></properties></font>";
}

Text fontsInfoText(int fonts, int perFamily) {
    Text text = u"<fontsInfo>";
    text.reserve(static_cast<size_t>(fonts) * 520);
    for (int i = 0; i < fonts; ++i) appendFont(text, i, perFamily, i % 7 == 0 ? u"downloading" : u"activated");
    text += u"</fontsInfo>";
    return text;
}

Text responseText(const Text& list) {
    return u"<response><status>success</status><requestId>{0D5C4A1E-2B3F-4C5D-8E9F-A0B1C2D3E4F5}</requestId>" + list +
           u"</response>";
}

// ---- The panel inside the bench -------------------------------------------------------------

const char16_t kEmpty[] = u"";

const char16_t* answerAtOnce(const HostMessage* message, ReleaseFunction* releaseOut) {
    if (releaseOut) *releaseOut = nullptr;
    if (message && message->message && std::u16string_view(message->message) == u"OpenKTXJumpURL") return u"0";
    if (message && message->message && std::u16string_view(message->message) == u"LocalizeData") {
        return u"<localizedData><data>Fonts</data></localizedData>";
    }
    return kEmpty;
}

// A container that formats every line it is given, as a real one writes its log.
char16_t gFormatted[1 << 16];
void formattingLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format,
                   ...) {
    va_list args;
    va_start(args, format);
    size_t at = 0;
    const size_t cap = sizeof gFormatted / sizeof gFormatted[0] - 16;
    for (const char16_t* p = format; *p && at < cap; ++p) {
        if (*p != u'%' || !p[1]) {
            gFormatted[at++] = *p;
            continue;
        }
        ++p;
        if (*p == u's') {
            const char16_t* s = va_arg(args, const char16_t*);
            while (s && *s && at < cap) gFormatted[at++] = *s++;
        } else if (*p == u'd' || *p == u'x') {
            char digits[16];
            std::snprintf(digits, sizeof digits, *p == u'd' ? "%d" : "%x", va_arg(args, int32_t));
            for (const char* d = digits; *d; ++d) gFormatted[at++] = static_cast<char16_t>(*d);
        } else {
            gFormatted[at++] = *p;
        }
    }
    gFormatted[at] = 0;
    va_end(args);
    benchmark::DoNotOptimize(gFormatted[0]);
}

const Text kStartup =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>bench-1</appletInstanceID><appletDIR>/opt/panel</appletDIR><isHighDPI>0</isHighDPI>"
    u"</CommandLineArguments>";

FontsAppMessageManager& panel() {
    static FontsAppMessageManager* manager = [] {
        Settings settings;
        settings.startWorker = false;
        auto* m = new FontsAppMessageManager(settings);
        HostCallbacks callbacks{};
        callbacks.sendCallback = answerAtOnce;
        m->ProcessMessageManager::initialize(kStartup, callbacks);
        m->locale = kLocale;
        return m;
    }();
    return *manager;
}

FontModel& model() {
    return panel().model;
}

// The panel on its synced screen, so that an update sends the rows.
void showSyncedScreen(FontsAppMessageManager& p) {
    p.session.uiInstances.insert(u"ui-1");
    p.session.isInitSent = true;
    p.session.isWaiting = false;
    p.session.isSyncOff = false;
    p.session.panelState = PanelState::Synced;
    p.session.previousState = PanelState::Synced;
    p.session.uiUpdatesAllowed = true;
}

// ---- Rows: apply, response, flatness ----------------------------------------------------------

void applyRows() {
    FontsAppMessageManager& p = panel();
    struct Size {
        const char* label;
        int fonts;
        int perFamily;
    };
    const Size sizes[] = {{"1,000 fonts", 1000, 10},
                          {"20,000 fonts", 20000, 10},
                          {"100,000 fonts", 100000, 10},
                          {"one family of 2,000", 2000, 2000}};
    // Made once: the flatness rounds below apply the same lists.
    std::vector<Text> lists;
    for (const Size& size : sizes) lists.push_back(fontsInfoText(size.fonts, size.perFamily));
    for (size_t s = 0; s < lists.size(); ++s) {
        const Size& size = sizes[s];
        const Text& list = lists[s];
        const std::string utf8 = toUtf8(list);
        const auto clear = [] { clearFontFamilies(model()); };
        const auto apply = [&] { p.agent.applyFontsMessage(list, ParseMode::FontsInfo); };
        const auto parse = [&] {
            pugi::xml_document document;
            benchmark::DoNotOptimize(document.load_buffer(utf8.data(), utf8.size()).status);
        };
        const Pair pair = measure(clear, apply, parse);
        char note[64];
        std::snprintf(note, sizeof note, "%.0f ns per font", pair.caseNs / size.fonts);
        addLine("apply a fonts-information list / bare pugixml parse", size.label, pair.caseNs, pair.referenceNs,
                pair.ratio, "<= 3x", note);

        const Text response = responseText(list);
        const auto handler = [&] { benchmark::DoNotOptimize(p.agent.FontsInfoResponse(response)); };
        const Pair handlerPair = measure(clear, handler, clear, apply);
        addLine("FontsInfoResponse handler / apply of the same list", size.label, handlerPair.caseNs,
                handlerPair.referenceNs, handlerPair.ratio, "<= 1.05x");
        clearFontFamilies(model());
    }

    // Flatness compares the per-font cost of 1,000 and 20,000 fonts and of
    // one family of 2,000, measured in the same rounds so that a load that
    // comes and goes touches them alike; the figure is the median of the
    // rounds' own largest / smallest. 100,000 fonts, whose message and tree
    // are several times the last-level cache, is shown beside it.
    std::vector<std::vector<double>> samples(lists.size());
    std::vector<double> spreads;
    std::vector<double> largeSpreads;
    const int rounds = gQuick ? 3 : 9;
    for (int r = 0; r < rounds; ++r) {
        double low = 0;
        double high = 0;
        double large = 0;
        for (size_t i = 0; i < lists.size(); ++i) {
            const auto clear = [] { clearFontFamilies(model()); };
            const auto apply = [&] { p.agent.applyFontsMessage(lists[i], ParseMode::FontsInfo); };
            const int calls = std::max(1, 100000 / sizes[i].fonts);
            samples[i].push_back(timeBatch(clear, apply, calls) / sizes[i].fonts);
            if (sizes[i].fonts == 100000) {
                large = samples[i].back();
                continue;
            }
            low = low == 0 ? samples[i].back() : std::min(low, samples[i].back());
            high = std::max(high, samples[i].back());
        }
        spreads.push_back(high / low);
        largeSpreads.push_back(large / low);
    }
    clearFontFamilies(model());
    std::vector<std::pair<std::string, double>> perFont;
    for (size_t i = 0; i < lists.size(); ++i) perFont.emplace_back(sizes[i].label, median(samples[i]));
    std::vector<std::pair<std::string, double>> flat;
    for (const auto& entry : perFont) {
        if (entry.first != "100,000 fonts") flat.push_back(entry);
    }
    const auto [low, high] =
        std::minmax_element(flat.begin(), flat.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string note;
    for (const auto& [label, ns] : perFont) note += label + std::string(": ") + formatTime(ns) + "  ";
    char large[64];
    std::snprintf(large, sizeof large, "(100,000 fonts / smallest: %.2fx)", median(largeSpreads));
    addLine("per-font cost, largest / smallest of the sizes", high->first + " / " + low->first, high->second,
            low->second, median(spreads), "<= 1.2x", note + large);
}

// ---- Rows: updateUI after a one-font push, large and small model ----------------------------------

void updateRows() {
    FontsAppMessageManager& p = panel();
    std::vector<double> costs;
    for (const int families : {100, 100000}) {
        clearFontFamilies(model());
        p.agent.applyFontsMessage(fontsInfoText(families, 1), ParseMode::FontsInfo);
        showSyncedScreen(p);
        p.session.modelChanged = true;
        p.session.lastParseResult = ParseResult::Applied;
        p.controller.updateUI();  // the first rows carry every family

        int next = 0;
        std::vector<Text> pushes;
        for (int i = 0; i < 16; ++i) {
            Text push = u"<push>";
            appendFont(push, i * (families / 16), 1, i % 2 ? u"downloading" : u"activated");
            pushes.push_back(push + u"</push>");
        }
        const auto pushAndUpdate = [&] {
            p.agent.FontsInfoPush(pushes[static_cast<size_t>(next++) % pushes.size()]);
            p.controller.updateUI();
        };
        const Pair pair = measure([] {}, pushAndUpdate, [] {});
        costs.push_back(pair.caseNs);
    }
    addLine("push of one font + updateUI, model of 100,000 / of 100 families", "100,000 vs 100 families", costs[1],
            costs[0], costs[1] / costs[0], "<= 2x", formatTime(costs[1]) + " vs " + formatTime(costs[0]));
    clearFontFamilies(model());
}

// ---- Row: the rows document ------------------------------------------------------------------

class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

void rowsDocumentRow() {
    FontsAppMessageManager& p = panel();
    clearFontFamilies(model());
    p.agent.applyFontsMessage(fontsInfoText(20000, 10), ParseMode::FontsInfo);
    const Text others = u"+@#num@# Others";
    const Text one = u"Syncing @#num@# font...";
    const Text several = u"Syncing @#num@# fonts...";
    const RowTexts texts{others, one, several};

    // The ready strings: the same document's texts, taken from one build.
    const FontRows sample = buildFontRows(model(), texts);
    pugi::xml_document parsed;
    const std::string sampleUtf8 = toUtf8(sample.payload);
    parsed.load_buffer(sampleUtf8.data(), sampleUtf8.size());
    struct ReadyRow {
        std::vector<std::pair<std::string, std::string>> children;
    };
    std::vector<ReadyRow> ready;
    for (pugi::xml_node row = parsed.document_element().child("fontFamily"); row;
         row = row.next_sibling("fontFamily")) {
        ReadyRow r;
        for (pugi::xml_node child = row.first_child(); child; child = child.next_sibling()) {
            r.children.emplace_back(child.name(), child.text().get());
        }
        ready.push_back(std::move(r));
    }
    const std::string syncing = parsed.document_element().child("syncingFonts").text().get();

    const auto markAll = [] {
        for (auto& [key, family] : model().families) markFamilyChanged(model(), family);
    };
    const auto build = [&] { benchmark::DoNotOptimize(buildFontRows(model(), texts).payload.size()); };
    const auto withPugixml = [&] {
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("data");
        for (const ReadyRow& r : ready) {
            pugi::xml_node row = root.append_child("fontFamily");
            for (const auto& [name, value] : r.children) {
                pugi::xml_node child = row.append_child(name.c_str());
                if (!value.empty()) child.append_child(pugi::node_pcdata).set_value(value.c_str());
            }
        }
        pugi::xml_node footer = root.append_child("syncingFonts");
        if (!syncing.empty()) footer.append_child(pugi::node_pcdata).set_value(syncing.c_str());
        std::string out;
        StringWriter writer(out);
        document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
        benchmark::DoNotOptimize(out.size());
    };
    const Pair pair = measure(markAll, build, withPugixml);
    addLine("UPDATE_SYNCED_SCREEN rows / the same document built with pugixml", "2,000 families x 10 fonts",
            pair.caseNs, pair.referenceNs, pair.ratio, "<= 1.5x");
    clearFontFamilies(model());
}

// The least any handler does with a message: copy its texts.
void copyTexts(const HostMessage& m) {
    const char16_t* fields[] = {m.targetType,    m.targetID,         m.targetVersion, m.targetInstanceID, m.sourceID,
                                m.sourceVersion, m.sourceInstanceID, m.message,       m.payload};
    Text copies[9];
    for (int i = 0; i < 9; ++i) copies[i] = fields[i];
    benchmark::DoNotOptimize(copies[8].data());
}

// ---- Rows: memory ---------------------------------------------------------------------------

void memoryRows() {
    FontsAppMessageManager& p = panel();
    const int fonts = 100000;
    const Text list = fontsInfoText(fonts, 10);

    // The model after 100,000 fonts, beyond the fonts' own texts.
    clearFontFamilies(model());
    const int64_t bytesBefore = heap::liveBytes.load();
    const int64_t blocksBefore = heap::liveBlocks.load();
    p.agent.applyFontsMessage(list, ParseMode::FontsInfo);
    const int64_t bytes = heap::liveBytes.load() - bytesBefore;
    const int64_t blocks = heap::liveBlocks.load() - blocksBefore;
    int64_t textBytes = 0;
    for (const auto& [key, family] : model().families) {
        for (const FontView font : family.fonts) {
            textBytes += static_cast<int64_t>(sizeof(char16_t) *
                                              (font.id.size() + font.fullName.size() + font.conflictingFontName.size() +
                                               font.variationName.size() + font.sortOrder.size()));
        }
    }
    char note[96];
    std::snprintf(note, sizeof note, "%.1f heap blocks per font; texts %.0f B/font", double(blocks) / fonts,
                  double(textBytes) / fonts);
    gLines.push_back({"model memory beyond the fonts' texts", "100,000 fonts",
                      std::to_string((bytes - textBytes) / fonts) + " B/font", "-", double(bytes - textBytes) / fonts,
                      "<= 256", note});
    // The ratio column holds bytes per font here.

    // Peak heap while the whole handler runs, over the message's size (UTF-16 bytes).
    clearFontFamilies(model());
    const Text response = responseText(list);
    const int64_t base = heap::liveBytes.load();
    heap::resetPeak();
    (void)p.agent.FontsInfoResponse(response);
    const int64_t peak = heap::peakBytes.load() - base;
    const auto messageBytes = static_cast<int64_t>(response.size() * sizeof(char16_t));
    char peakNote[96];
    std::snprintf(peakNote, sizeof peakNote, "peak %.1f MB, message %.1f MB (UTF-16)", peak / 1e6, messageBytes / 1e6);
    // The handler as processMessage calls it: the payload is read where the container keeps it.
    gLines.push_back({"peak heap applying a FontsInfoResponse / message size", "100,000 fonts",
                      std::to_string(peak / 1000000) + " MB", std::to_string(messageBytes / 1000000) + " MB",
                      double(peak) / double(messageBytes), "<= 2.0x", peakNote});
    clearFontFamilies(model());
}

// ---- Rows: what a container sees -----------------------------------------------------------------
// Through the three exports of the built library, with a log callback that
// only counts lines, on the default heap (these rows run before main's
// mallopt), against pugixml's in-place parse of the same text in UTF-8.

std::atomic<int64_t> gCountedLines{0};
void countingLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*, ...) {
    gCountedLines.fetch_add(1, std::memory_order_relaxed);
}

Library& exportsLibrary() {
    static Library lib;
    return lib;
}

// A session of the built library with this log callback (null: none).
bool startExportsSession(HostLogCallback log) {
    Library& lib = exportsLibrary();
    if (!lib.ok()) {
        std::fprintf(stderr, "the library did not load: %s\n", dlerror());
        return false;
    }
    static bool running = false;
    if (running) {
        const Message shutdown(u"ShuttingDown", u"");
        ReleaseFunction release = nullptr;
        lib.process(&shutdown.host, &release);
        lib.fini(u"");
    }
    // The worker must not wake during the rounds.
    setenv("FONTSPANEL_WORKER_TICK_MS", "100000", 1);
    HostCallbacks callbacks{};
    callbacks.sendCallback = answerAtOnce;
    callbacks.logCallback = log;
    lib.init(kStartup.c_str(), &callbacks);
    running = true;
    return true;
}

void deliverThroughExports(const Message& message) {
    ReleaseFunction release = nullptr;
    const char16_t* reply = exportsLibrary().process(&message.host, &release);
    if (release) release(reply);
}

// The reference: the same text parsed in place, its document freed outside the timing.
struct InPlaceParse {
    const std::string& utf8;
    std::string buffer;
    std::unique_ptr<pugi::xml_document> document;

    void prepare() {
        document.reset();
        buffer = utf8;
        document = std::make_unique<pugi::xml_document>();
    }
    void run() { benchmark::DoNotOptimize(document->load_buffer_inplace(buffer.data(), buffer.size()).status); }
};

struct ExportsSize {
    const char* label;
    int fonts;
    int perFamily;
};

void exportsFontsRows(const char* logLabel, HostLogCallback log, const char* bar) {
    if (!startExportsSession(log)) return;
    const ExportsSize sizes[] = {{"1,000 fonts", 1000, 10},
                                 {"20,000 fonts", 20000, 10},
                                 {"100,000 fonts", 100000, 10},
                                 {"one family of 2,000", 2000, 2000}};
    const Message signOut(u"SigningOut", u"");
    for (const ExportsSize& size : sizes) {
        const Message response(u"velx.fonts.FontsInfoResponse", responseText(fontsInfoText(size.fonts, size.perFamily)),
                               u"", u"CmdCtr");
        const std::string utf8 = toUtf8(response.texts[8]);
        InPlaceParse parse{utf8, {}, {}};
        const Pair pair = measure([&] { deliverThroughExports(signOut); }, [&] { deliverThroughExports(response); },
                                  [&] { parse.prepare(); }, [&] { parse.run(); });
        addLine(std::string("FontsInfoResponse through the exports, ") + logLabel + " / in-place parse", size.label,
                pair.caseNs, pair.referenceNs, pair.ratio, bar);
    }
    deliverThroughExports(signOut);
}

// Per-font cost of a delivery at two sizes, in the same rounds; the median of the rounds' ratios.
void exportsFlatness(int small, int large, int rounds) {
    const Message signOut(u"SigningOut", u"");
    std::vector<double> smallCosts;
    std::vector<double> largeCosts;
    std::vector<double> ratios;
    const Message smallMessage(u"velx.fonts.FontsInfoResponse", responseText(fontsInfoText(small, 10)), u"", u"CmdCtr");
    const Message largeMessage(u"velx.fonts.FontsInfoResponse", responseText(fontsInfoText(large, 10)), u"", u"CmdCtr");
    const auto perFont = [&](const Message& message, int fonts) {
        const int calls = std::max(1, large / fonts);
        double total = 0;
        for (int i = 0; i < calls; ++i) {
            deliverThroughExports(signOut);
            const auto start = Clock::now();
            deliverThroughExports(message);
            total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        return total / calls / fonts;
    };
    for (int r = 0; r < rounds; ++r) {
        smallCosts.push_back(perFont(smallMessage, small));
        largeCosts.push_back(perFont(largeMessage, large));
        ratios.push_back(largeCosts.back() / smallCosts.back());
    }
    deliverThroughExports(signOut);
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "%d vs %d fonts", large, small);
    addLine("per-font cost through the exports, counting log", sizeText, median(largeCosts), median(smallCosts),
            median(ratios), "<= 1.2x", "case and reference columns: per font");
}

void exportsSmallMessageRows() {
    struct Case {
        const char* path;
        Message message;
    };
    const Case cases[] = {
        {"footer-link click through the exports / copying its texts",
         Message(u"HandleMessagesFromUI",
                 u"<propertyChange><propertyID>handleFooterLinkClick</propertyID><data/></propertyChange>", u"",
                 u"FontsPanel_UI")},
        {"GetPreferencesMetadata through the exports / copying its texts",
         Message(u"GetPreferencesMetadata", u"<data/>", u"", u"Q7Prefs_CoreExt")},
        {"outside sync-status request through the exports / copying",
         Message(u"velx.fonts.getGlyphOnFontsSyncStatusRequest", u"<request><request-id>req-1</request-id></request>",
                 u"", u"widget")},
    };
    for (const Case& c : cases) {
        const auto deliver = [&] { deliverThroughExports(c.message); };
        const auto copy = [&] { copyTexts(c.message.host); };
        const Pair pair = measure([] {}, deliver, copy);
        addLine(c.path, "one message, counting log", pair.caseNs, pair.referenceNs, pair.ratio, "<= 60x");
    }
}

void exportsRows(bool million) {
    exportsFontsRows("counting log", countingLog, "<= 2.0x");
    exportsSmallMessageRows();
    exportsFlatness(1000, 100000, gQuick ? 3 : 7);
    if (million) exportsFlatness(100000, 1000000, 3);
    exportsFontsRows("no log callback", nullptr, "<= 1.5x");
}

// ---- Rows: a click and a stop while the rows of 100,000 families are written ----------------------

std::atomic<bool> gRowsBegun{false};
void rowsWatchingLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                     const char16_t* format, ...) {
    gCountedLines.fetch_add(1, std::memory_order_relaxed);
    if (!gRowsBegun.load(std::memory_order_relaxed) && std::u16string_view(format).starts_with(u"Updating Font :")) {
        gRowsBegun = true;
    }
}

void updateLatencyRows() {
    FontsAppMessageManager& p = panel();
    const Text list = fontsInfoText(100000, 1);
    const Text click = u"<propertyChange><propertyID>handleFooterLinkClick</propertyID><data/></propertyChange>";
    logging::setLogCallback(rowsWatchingLog);
    std::vector<double> clickWaits;
    std::vector<double> stopWaits;
    std::vector<double> updates;
    const int rounds = gQuick ? 3 : 9;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool stopping = r % 2 == 1;
        clearFontFamilies(model());
        p.agent.applyFontsMessage(list, ParseMode::FontsInfo);
        showSyncedScreen(p);
        p.session.modelChanged = true;
        p.session.lastParseResult = ParseResult::Applied;
        gRowsBegun = false;
        std::atomic<bool> stop{false};
        const auto begin = Clock::now();
        std::thread worker([&] { p.controller.updateUI([&] { return stop.load(); }); });
        while (!gRowsBegun) std::this_thread::yield();
        // Somewhere in the first half of the rows, a different place each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 17 * (r / 2) % 60));
        const auto asked = Clock::now();
        if (stopping) {
            stop = true;
            worker.join();
            stopWaits.push_back(std::chrono::duration<double, std::nano>(Clock::now() - asked).count());
        } else {
            {
                // As the handler table delivers it (this panel has no container
                // clients, so the click's handler sends nothing).
                MessengerGuard lock(p.MessengerLock);
                benchmark::DoNotOptimize(p.ui.HandleMessagesFromUI(click));
            }
            clickWaits.push_back(std::chrono::duration<double, std::nano>(Clock::now() - asked).count());
            worker.join();
            updates.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
        }
    }
    logging::setLogCallback(nullptr);
    clearFontFamilies(model());
    const double worstClick = *std::max_element(clickWaits.begin(), clickWaits.end());
    const double worstStop = *std::max_element(stopWaits.begin(), stopWaits.end());
    addLine("a click while the rows of an update are written: time to its reply", "100,000 families",
            median(clickWaits), median(updates), worstClick / 20e6, "<= 20 ms",
            "reference: the whole update; ratio: worst / 20 ms; worst " + formatTime(worstClick));
    addLine("a stop while the rows of an update are written: time to the update's end", "100,000 families",
            median(stopWaits), median(updates), worstStop / 20e6, "<= 20 ms",
            "ratio: worst / 20 ms; worst " + formatTime(worstStop));
}

// ---- Row: logging -----------------------------------------------------------------------------

void loggingRows() {
    FontsAppMessageManager& p = panel();
    const Text list = fontsInfoText(20000, 10);
    const Text response = responseText(list);
    const auto silent = [] {
        logging::setLogCallback(nullptr);
        clearFontFamilies(model());
    };
    const auto logged = [] {
        logging::setLogCallback(formattingLog);
        clearFontFamilies(model());
    };
    const auto handler = [&] { benchmark::DoNotOptimize(p.agent.FontsInfoResponse(response)); };
    const Pair pair = measure(logged, handler, silent, handler);
    logging::setLogCallback(nullptr);
    addLine("FontsInfoResponse with a formatting log container / without", "20,000 fonts", pair.caseNs,
            pair.referenceNs, pair.ratio, "-", "every line formatted, the list's markup included");
    const Pair push = measure(
        logged, [&] { p.agent.applyFontsMessage(list, ParseMode::FontsInfo); }, silent,
        [&] { p.agent.applyFontsMessage(list, ParseMode::FontsInfo); });
    logging::setLogCallback(nullptr);
    addLine("apply of a list with a formatting log container / without", "20,000 fonts", push.caseNs, push.referenceNs,
            push.ratio, "-");
    clearFontFamilies(model());
}

}  // namespace

int main(int argc, char** argv) {
    bool million = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) gQuick = true;
        if (std::strcmp(argv[i], "--million") == 0) million = true;
    }
    pugi::set_memory_management_functions(heap::allocate, heap::release);
    if (const char* profile = std::getenv("FONTSPANEL_BENCH_PROFILE");
        profile && std::strcmp(profile, "exports") == 0) {
        // A 100,000-font FontsInfoResponse through the exports, counting log, default heap.
        if (!startExportsSession(countingLog)) return 1;
        const Message response(u"velx.fonts.FontsInfoResponse", responseText(fontsInfoText(100000, 10)), u"",
                               u"CmdCtr");
        const Message signOut(u"SigningOut", u"");
        for (int i = 0; i < 3; ++i) {
            deliverThroughExports(response);
            deliverThroughExports(signOut);
        }
        return 0;
    }
    // What a container sees comes first: glibc's heap as it starts.
    exportsRows(million);
    // Keep freed memory in the process: otherwise the large documents come
    // from fresh mappings every call and first-touch page faults, not the
    // code under test, dominate the figures.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);

    if (const char* profile = std::getenv("FONTSPANEL_BENCH_PROFILE")) {
        // One case alone, for a profiler: "apply", "response" or "rows".
        FontsAppMessageManager& p = panel();
        const Text list = fontsInfoText(20000, 10);
        const Text response = responseText(list);
        const RowTexts texts{u"+@#num@# Others", u"Syncing @#num@# font...", u"Syncing @#num@# fonts..."};
        for (int i = 0; i < 5; ++i) {
            if (std::strcmp(profile, "rows") == 0) {
                if (i == 0) p.agent.applyFontsMessage(list, ParseMode::FontsInfo);
                for (auto& [key, family] : model().families) markFamilyChanged(model(), family);
                benchmark::DoNotOptimize(buildFontRows(model(), texts).payload.size());
                continue;
            }
            clearFontFamilies(model());
            if (std::strcmp(profile, "response") == 0) {
                benchmark::DoNotOptimize(p.agent.FontsInfoResponse(response));
            } else {
                p.agent.applyFontsMessage(list, ParseMode::FontsInfo);
            }
        }
        return 0;
    }
    memoryRows();
    applyRows();
    updateRows();
    rowsDocumentRow();
    loggingRows();
    updateLatencyRows();
    printTable();
    return 0;
}
