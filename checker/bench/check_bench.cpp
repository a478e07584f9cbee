// SPDX-License-Identifier: MIT
// What the checker costs: the same messages through the bare panel library and
// through libfontspanel-check.so in front of it, in one run. Two copies of the
// library are loaded (the bare one from a copy of the file), so each has its
// own panel. After the usual table it prints each message's checked time over
// its bare time; the aim is under 2 for small messages and under 1.2 for a
// 20,000-font answer of the sync agent.
//
// Run: fontspanel_check_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fontspanel/host_interface.h"
#include "text_scan.h"

namespace {

namespace fs = std::filesystem;

struct Panel {
    decltype(&::initialize) initialize = nullptr;
    decltype(&::processMessage) processMessage = nullptr;
    decltype(&::finalize) finalize = nullptr;
};

Panel load(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit(2);
    }
    Panel p;
    p.initialize = reinterpret_cast<decltype(p.initialize)>(dlsym(handle, "initialize"));
    p.processMessage = reinterpret_cast<decltype(p.processMessage)>(dlsym(handle, "processMessage"));
    p.finalize = reinterpret_cast<decltype(p.finalize)>(dlsym(handle, "finalize"));
    return p;
}

// A container that answers at once with static texts.
const char16_t* onSend(const HostMessage* m, ReleaseFunction*) {
    const std::u16string_view name = m->message;
    if (name == u"GetLocaleForApplet") return u"en_US";
    if (name == u"LocalizeData") return u"<localizedData><data>Fonts</data></localizedData>";
    if (name == u"IsPanelHidden") return u"false";
    if (name == u"GetAppletRelation") {
        return u"<appletRelation><relative_name>FontsPanel_UI</relative_name><relative_version>1.0</relative_version>"
               u"</appletRelation>";
    }
    return nullptr;
}
void onLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*, ...) {}

const HostCallbacks kCallbacks{nullptr, &onSend, &onLog, nullptr, nullptr};
constexpr const char16_t* kStartup =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>FontsPanel_BL-1</appletInstanceID><appletDIR>/nonexistent</appletDIR>"
    u"<isHighDPI>0</isHighDPI></CommandLineArguments>";

HostMessage record(const char16_t* name, const char16_t* payload) {
    HostMessage m{};
    m.version = 3;
    m.targetType = u"Applet";
    m.targetID = u"FontsPanel_BL";
    m.targetVersion = u"1.0";
    m.targetInstanceID = u"FontsPanel_BL-1";
    m.sourceID = u"VESK";
    m.sourceVersion = u"1.0";
    m.sourceInstanceID = u"";
    m.message = name;
    m.payload = payload;
    m.async = 1;
    return m;
}

std::u16string number(int value) {
    std::u16string text;
    for (const char c : std::to_string(value)) text += static_cast<char16_t>(c);
    return text;
}

// The sync agent's answer with `fonts` fonts in families of ten.
std::u16string fontsInfoResponse(int fonts) {
    std::u16string text = u"<response><status>success</status><requestId>{X}</requestId><fontsInfo>";
    text.reserve(static_cast<size_t>(fonts) * 420);
    for (int i = 0; i < fonts; ++i) {
        const std::u16string id = number(i), family = u"Family " + number(i / 10);
        text += u"<font><id>font-" + id + u"</id><status>" + (i % 7 == 0 ? u"downloading" : u"activated") +
                u"</status><properties><familyName>" + family + u"</familyName><fullName>" + family + u" Style " + id +
                u"</fullName><variationName>Style " + id + u"</variationName><sortOrder>" + number(i % 10) +
                u"</sortOrder><familyURL>https://fonts.example.test/family/" + number(i / 10) +
                u"</familyURL></properties></font>";
    }
    return text + u"</fontsInfo></response>";
}

Panel gBare, gChecked;

double deliverBatch(const Panel& panel, const HostMessage& m, int batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) {
        ReleaseFunction release = nullptr;
        const char16_t* reply = panel.processMessage(&m, &release);
        benchmark::DoNotOptimize(reply);
        if (release) release(reply);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / batch;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The bare and the checked library in turns, a batch each, so that a loaded
// machine slows both alike; the medians of the batches stand for the message.
void compare(benchmark::State& state, const char16_t* name, const std::u16string& payload, int batch) {
    const HostMessage m = record(name, payload.c_str());
    deliverBatch(gBare, m, batch);  // warms the heap and the model
    deliverBatch(gChecked, m, batch);
    std::vector<double> bare, checked;
    for (auto _ : state) {
        bare.push_back(deliverBatch(gBare, m, batch));
        checked.push_back(deliverBatch(gChecked, m, batch));
    }
    state.counters["bare_us"] = median(bare);
    state.counters["checked_us"] = median(checked);
    state.counters["ratio"] = median(checked) / median(bare);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto bare = run.counters.find("bare_us"), checked = run.counters.find("checked_us");
            if (bare == run.counters.end() || checked == run.counters.end()) continue;
            rows_.push_back({run.run_name.function_name, bare->second.value, checked->second.value});
        }
    }
    void Finalize() override {
        std::printf("\n%-40s %14s %14s %8s\n", "message", "bare us", "checked us", "ratio");
        for (const Row& row : rows_) {
            std::printf("%-40s %14.3f %14.3f %8.2f\n", row.name.c_str(), row.bare, row.checked, row.checked / row.bare);
        }
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string name;
        double bare, checked;
    };
    std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process, or first-touch page faults of the large
    // payload's copies dominate the figures.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    // The worker would otherwise tick during the measurements.
    setenv("FONTSPANEL_WORKER_TICK_MS", "3600000", 1);
    const fs::path copy = fs::temp_directory_path() / ("fontspanel-bench-" + std::to_string(getpid()) + ".so");
    fs::copy_file(FONTSPANEL_LIBRARY_PATH, copy, fs::copy_options::overwrite_existing);
    gBare = load(copy.string());
    fs::remove(copy);
    setenv("FONTSPANEL_CHECK_TARGET", FONTSPANEL_LIBRARY_PATH, 1);
    setenv("FONTSPANEL_CHECK_LOG", "/dev/null", 0);
    gChecked = load(FONTSPANEL_CHECK_PATH);
    gBare.initialize(kStartup, &kCallbacks);
    gChecked.initialize(kStartup, &kCallbacks);

    static const std::u16string empty,
        fonts20k = fontsInfoResponse(20000),
        prefs = u"<data><UserAction>fontShowHomeFeed</UserAction><Value>1</Value></data>";
    struct Message {
        const char* label;
        const char16_t* name;
        const std::u16string* payload;
        int batch;
        benchmark::TimeUnit unit;
    };
    const Message messages[] = {
        {"freezePanel", u"freezePanel", &empty, 64, benchmark::kMicrosecond},
        {"HandlePrefMessagesFromUI", u"HandlePrefMessagesFromUI", &prefs, 16, benchmark::kMicrosecond},
        {"GetPreferencesMetadata", u"GetPreferencesMetadata", &empty, 16, benchmark::kMicrosecond},
        {"FontsInfoResponse-20000", u"velx.fonts.FontsInfoResponse", &fonts20k, 1, benchmark::kMillisecond},
    };
    for (const Message& m : messages) {
        benchmark::RegisterBenchmark(m.label, [m](benchmark::State& state) {
            compare(state, m.name, *m.payload, m.batch);
        })->Unit(m.unit);
    }
    // The checker's own share of the large message: its two scans of the payload.
    benchmark::RegisterBenchmark("scans/FontsInfoResponse-20000", [](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(fpcheck::findLoneSurrogate(fonts20k));
            benchmark::DoNotOptimize(fpcheck::checkXml(fonts20k).wellFormed);
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Panel* panel : {&gBare, &gChecked}) {
        const HostMessage m = record(u"ShuttingDown", u"");
        ReleaseFunction release = nullptr;
        const char16_t* reply = panel->processMessage(&m, &release);
        if (release) release(reply);
        panel->finalize(u"FontsPanel_BL-1");
    }
    return 0;
}
