// Resolver throughput on the example layout: contextFromPath and
// pathFromContext, run by scripts/bench.sh (no test covers it). The floor
// benchmark matches each segment of the sample location against its schema
// pattern once with the library's regex engine: the least any resolver must do,
// and the yardstick for the rest. The same with std::regex, which the engine
// replaced, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "regex_engine.h"
#include "tarvo/tarvo.h"

namespace {

namespace fs = std::filesystem;

const std::string kFrame =
    "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr";

// Schemas whose roots lie elsewhere, so they never match the sample location.
std::string makeDecoySchemas(int count) {
    const fs::path dir = fs::temp_directory_path() / ("tarvo_bench_decoys_" + std::to_string(count));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        std::ofstream(dir / ("decoy_" + std::to_string(i) + ".tarvo"))
            << "{ uid: 'decoy." << i << "', root_path: '/decoys/d" << i
            << "', segmenter: 'FilesystemSegmenter', pattern: '^/decoys/',"
            << " paths: { a: { pattern: '(\\\\w+)', target: 'a' } } }\n";
    }
    return dir.string();
}

void useSchemaPath(const std::string& extra) {
    std::string path = TARVO_EXAMPLE_SCHEMAS;
    if (!extra.empty()) path += ":" + extra;
    setenv("TARVO_SCHEMA_PATH", path.c_str(), 1);
}

tarvo::Context frameContext() {
    return {{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100},
            {"task", std::string("comp")},      {"version", 3},     {"frame", 1001}};
}

// The frame's segments with the patterns that match them, as the example schemas
// declare them (case-insensitive).
const std::vector<std::pair<std::string, std::string>> kFrameSegments = {
    {"([a-z][a-z0-9_]*)", "aurora"},
    {"seq", "seq"},
    {"sq(\\d{3})", "sq010"},
    {"sh(\\d{4})", "sh0100"},
    {"(comp|anim)", "comp"},
    {"v(\\d{3})", "v003"},
    {"([a-z0-9_]+)_sh(\\d{4})_comp_v(\\d{3})\\.(\\d{4})\\.exr", "aurora_sh0100_comp_v003.1001.exr"},
};

void BM_SegmentPatternFloor(benchmark::State& state) {
    tarvo::core::RegexEngine engine;
    tarvo::core::RegexMatch match;
    for (auto _ : state) {
        for (const auto& [pattern, text] : kFrameSegments) {
            benchmark::DoNotOptimize(engine.match(pattern, text, tarvo::core::kRegexCaseless, &match));
        }
    }
}
BENCHMARK(BM_SegmentPatternFloor);

void BM_SegmentPatternFloorStdRegex(benchmark::State& state) {
    const auto icase = std::regex::ECMAScript | std::regex::icase;
    std::vector<std::pair<std::regex, std::string>> segments;
    for (const auto& [pattern, text] : kFrameSegments) segments.emplace_back(std::regex(pattern, icase), text);
    for (auto _ : state) {
        for (const auto& [pattern, text] : segments) {
            std::smatch match;
            benchmark::DoNotOptimize(std::regex_match(text, match, pattern));
        }
    }
}
BENCHMARK(BM_SegmentPatternFloorStdRegex);

void BM_ContextFromPathWarm(benchmark::State& state) {
    const int decoys = static_cast<int>(state.range(0));
    useSchemaPath(decoys > 0 ? makeDecoySchemas(decoys) : "");
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-warm-" + std::to_string(decoys));
    if (resolver.contextFromPath(kFrame, std::nullopt, std::nullopt).status != tarvo::ResolverStatus::SUCCESS) {
        state.SkipWithError("the sample location does not parse");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolver.contextFromPath(kFrame, std::nullopt, std::nullopt));
    }
}
BENCHMARK(BM_ContextFromPathWarm)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// A new resolver each time, with the registry's built schemas dropped: discovery,
// reading, building and the first walk.
void BM_ContextFromPathCold(benchmark::State& state) {
    useSchemaPath("");
    const std::string configId = "bench-cold";
    for (auto _ : state) {
        tarvo::core::Registry::instance(configId).clearCache();
        tarvo::resolvers::GenericResolver resolver({}, "", configId);
        benchmark::DoNotOptimize(resolver.contextFromPath(kFrame, std::nullopt, std::nullopt));
    }
}
BENCHMARK(BM_ContextFromPathCold)->Unit(benchmark::kMicrosecond);

void BM_PathFromContextWarm(benchmark::State& state) {
    useSchemaPath("");
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-format");
    const tarvo::Context context = frameContext();
    const std::optional<std::vector<std::string>> endpointFilter =
        state.range(0) == 1 ? std::optional<std::vector<std::string>>({"comp_frame"}) : std::nullopt;
    if (!hasFlag(resolver.pathFromContext(context, endpointFilter, std::nullopt).status,
                 tarvo::ResolverStatus::SUCCESS)) {
        state.SkipWithError("the sample context does not format a location");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolver.pathFromContext(context, endpointFilter, std::nullopt));
    }
}
BENCHMARK(BM_PathFromContextWarm)->ArgName("endpoint_filter")->Arg(0)->Arg(1);

// Without a task the format walk tries every switch branch below the shot.
void BM_PathFromContextSwitchFanOut(benchmark::State& state) {
    useSchemaPath("");
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-fanout");
    tarvo::Context context = frameContext();
    context.erase("task");
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolver.pathFromContext(context, std::nullopt, std::nullopt));
    }
}
BENCHMARK(BM_PathFromContextSwitchFanOut);

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 where there is none.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Lowers the process's recorded peak to its present size, so that VmHWM then
// shows the peak of what follows.
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// A location of a megabyte in one segment, parsed with the example schemas: the
// time, and the most memory the parse took above what the process held.
void BM_ContextFromPathMegabyte(benchmark::State& state) {
    useSchemaPath("");
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-megabyte");
    resolver.contextFromPath(kFrame, std::nullopt, std::nullopt);
    const std::string location = "/studio/projects/" + std::string(1 << 20, 'a') + "/seq/sq010/sh0100";
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long baseline = statusKiB("VmRSS");
        if (baseline < 0 || !resetPeakMemory()) {
            state.SkipWithError("the process's peak memory cannot be read here");
            return;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(resolver.contextFromPath(location, std::nullopt, std::nullopt));
        state.PauseTiming();
        peakMiB = std::max(peakMiB, static_cast<double>(statusKiB("VmHWM") - baseline) / 1024.0);
        state.ResumeTiming();
    }
    state.counters["peak_MiB_above_baseline"] = peakMiB;
}
BENCHMARK(BM_ContextFromPathMegabyte)->Unit(benchmark::kMillisecond);

// Patterns with stacked and nested quantifiers under the root "/": a backtracking
// matcher without bounds takes seconds to minutes on such a segment.
std::string makeStackedQuantifierSchema() {
    const fs::path dir = fs::temp_directory_path() / "tarvo_bench_stacked";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "stacked.tarvo")
        << "{ uid: 'stacked', root_path: '/', segmenter: 'FilesystemSegmenter',"
        << " paths: { nested: { pattern: '(a+)+b' }, stacked: { pattern: 'a**b' } } }\n";
    return dir.string();
}

void BM_ContextFromPathStackedQuantifiers(benchmark::State& state) {
    setenv("TARVO_SCHEMA_PATH", makeStackedQuantifierSchema().c_str(), 1);
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-stacked");
    const std::string location = "/" + std::string(26, 'a') + "cb";
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolver.contextFromPath(location, std::nullopt, std::nullopt));
    }
}
BENCHMARK(BM_ContextFromPathStackedQuantifiers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
