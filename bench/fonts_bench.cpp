// Cost of applying the sync agent's font information to the model, per font
// and against parsing the same text with pugixml alone, from a thousand to a
// hundred thousand fonts, and for one family of two thousand fonts; and of
// building the synced screen's rows from such a model.
//
// Run: fontspanel_bench [--benchmark_filter=...]. After the usual table it
// prints, per size, the apply time over the bare parse time and the cost per font.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "base/text.h"
#include "fonts/font_family.h"
#include "fonts/font_rows.h"
#include "fonts/fonts_parser.h"
#include "plugin/fonts_app_message_manager.h"

namespace {

constexpr int kFontsPerFamily = 10;

// A fonts-information list: `fonts` fonts in families of `perFamily`, each with
// the plain properties and one locale block that matches the panel's locale.
Text fontsInfoText(int fonts, int perFamily) {
    Text text = u"<fontsInfo>";
    text.reserve(static_cast<size_t>(fonts) * 520);
    for (int i = 0; i < fonts; ++i) {
        const Text id = intToText(i);
        const Text family = u"Family " + intToText(i / perFamily);
        text += u"<font><id>font-" + id + u"</id><status>" + (i % 7 == 0 ? u"downloading" : u"activated") +
                u"</status><properties><familyName>" + family + u"</familyName><fullName>" + family + u" Style " + id +
                u"</fullName><variationName>Style " + id + u"</variationName><sortOrder>" + intToText(i % perFamily) +
                u"</sortOrder><familyURL>https://fonts.example.test/family/" + intToText(i / perFamily) +
                u"</familyURL><i18n><locales><locale><ianaTag>fr</ianaTag><fullName>" + family + u" Style " + id +
                u" (fr)</fullName><familyName>" + family +
                u" (fr)</familyName></locale></locales></i18n></properties></font>";
    }
    text += u"</fontsInfo>";
    return text;
}

const Text kLocale = u"fr_FR";

Settings benchSettings() {
    Settings settings;
    settings.startWorker = false;
    return settings;
}

FontsAppMessageManager& panel() {
    static FontsAppMessageManager manager(benchSettings());
    manager.locale = kLocale;
    return manager;
}

void setCounters(benchmark::State& state, int fonts) {
    state.counters["fonts"] = fonts;
    state.counters["per_font"] =
        benchmark::Counter(fonts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Into an empty model: every font and family is new.
void BM_ApplyFontsInfo(benchmark::State& state, int perFamily) {
    const int fonts = static_cast<int>(state.range(0));
    const Text text = fontsInfoText(fonts, perFamily);
    FontModel model;
    (void)parseFontsMessage(text, ParseMode::FontsInfo, kLocale, model);  // warms the heap
    for (auto _ : state) {
        state.PauseTiming();
        model = FontModel();
        state.ResumeTiming();
        benchmark::DoNotOptimize(parseFontsMessage(text, ParseMode::FontsInfo, kLocale, model));
    }
    if (model.families.size() != static_cast<size_t>((fonts + perFamily - 1) / perFamily)) {
        state.SkipWithError("model does not hold the families");
    }
    setCounters(state, fonts);
}

// Into a model that holds every font already: each one is replaced and moves to the end of its family.
void BM_ReapplyFontsInfo(benchmark::State& state, int perFamily) {
    const int fonts = static_cast<int>(state.range(0));
    const Text text = fontsInfoText(fonts, perFamily);
    FontModel model;
    (void)parseFontsMessage(text, ParseMode::FontsInfo, kLocale, model);
    (void)parseFontsMessage(text, ParseMode::FontsInfo, kLocale, model);
    for (auto _ : state) benchmark::DoNotOptimize(parseFontsMessage(text, ParseMode::FontsInfo, kLocale, model));
    setCounters(state, fonts);
}

// The whole handler, with a manager: the response document, its list taken out, then applied.
void BM_FontsInfoResponse(benchmark::State& state, int perFamily) {
    const int fonts = static_cast<int>(state.range(0));
    const Text payload = u"<response><status>success</status><requestId>{X}</requestId>" +
                         fontsInfoText(fonts, perFamily) + u"</response>";
    FontsAppMessageManager& p = panel();
    p.agent.FontsInfoResponse(payload);
    for (auto _ : state) {
        state.PauseTiming();
        clearFontFamilies();
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.agent.FontsInfoResponse(payload));
    }
    clearFontFamilies();
    setCounters(state, fonts);
}

// The synced screen's rows after a full list: every family changed, built
// into the payload and the icon, without a manager.
void BM_BuildFontRows(benchmark::State& state) {
    const int fonts = static_cast<int>(state.range(0));
    FontModel model;
    (void)parseFontsMessage(fontsInfoText(fonts, kFontsPerFamily), ParseMode::FontsInfo, kLocale, model);
    const Text others = u"+@#num@# Others";
    const Text syncingOne = u"Syncing @#num@# font...";
    const Text syncingMany = u"Syncing @#num@# fonts...";
    const RowTexts texts{others, syncingOne, syncingMany};
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& [key, family] : model.families) family.changed = true;
        state.ResumeTiming();
        const FontRows rows = buildFontRows(model.families, texts);
        benchmark::DoNotOptimize(rows.payload.data());
    }
    state.counters["families"] = static_cast<double>(model.families.size());
}

// The floor: pugixml parsing the same list, given as UTF-8 (what the wrapper hands it).
void BM_PugixmlParse(benchmark::State& state, int perFamily) {
    const int fonts = static_cast<int>(state.range(0));
    const std::string utf8 = toUtf8(fontsInfoText(fonts, perFamily));
    {
        pugi::xml_document warm;
        warm.load_buffer(utf8.data(), utf8.size());
    }
    for (auto _ : state) {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_buffer(utf8.data(), utf8.size());
        benchmark::DoNotOptimize(result.status);
        if (!result) state.SkipWithError("parse failed");
    }
    setCounters(state, fonts);
}

BENCHMARK_CAPTURE(BM_PugixmlParse, families, kFontsPerFamily)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyFontsInfo, families, kFontsPerFamily)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReapplyFontsInfo, families, kFontsPerFamily)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontsInfoResponse, families, kFontsPerFamily)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFontRows)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugixmlParse, one_family, 2000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyFontsInfo, one_family, 2000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReapplyFontsInfo, one_family, 2000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The console table, then each case against the bare parse of the same text.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the case.
            const bool repeated = run.repetitions > 1;
            if (repeated ? run.run_type != Run::RT_Aggregate || run.aggregate_name != "median"
                         : run.run_type != Run::RT_Iteration) {
                continue;
            }
            const auto fonts = run.counters.find("fonts");
            if (fonts == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            const std::string shape = name.substr(name.find('/') == std::string::npos ? name.size() : name.find('/'));
            const std::string kind = name.substr(0, name.find('/'));
            times_[{shape, static_cast<int>(fonts->second.value)}][kind] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        std::printf("\n%-12s %8s %-22s %12s %12s %10s %12s\n", "shape", "fonts", "case", "case ms", "parse ms", "ratio",
                    "ns per font");
        for (const auto& [key, kinds] : times_) {
            const auto parse = kinds.find("BM_PugixmlParse");
            if (parse == kinds.end()) continue;
            for (const auto& [kind, ms] : kinds) {
                if (kind == "BM_PugixmlParse") continue;
                std::printf("%-12s %8d %-22s %12.3f %12.3f %10.1f %12.0f\n", key.first.c_str(), key.second,
                            kind.c_str(), ms, parse->second, ms / parse->second, ms * 1e6 / key.second);
            }
        }
        std::fflush(stdout);
    }

private:
    // (shape, fonts) -> case -> milliseconds per iteration
    std::map<std::pair<std::string, int>, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise the large documents come
    // from fresh mappings every iteration and first-touch page faults, not
    // the code under test, dominate the figures.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
