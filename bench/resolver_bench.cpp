// Resolver throughput on the example layout. The floor benchmark matches each
// segment of the sample location against its schema pattern once with
// std::regex: the least any resolver must do, and the yardstick for the rest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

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

void BM_SegmentPatternFloor(benchmark::State& state) {
    const auto icase = std::regex::ECMAScript | std::regex::icase;
    const std::vector<std::pair<std::regex, std::string>> segments = {
        {std::regex("([a-z][a-z0-9_]*)", icase), "aurora"},
        {std::regex("seq", icase), "seq"},
        {std::regex("sq(\\d{3})", icase), "sq010"},
        {std::regex("sh(\\d{4})", icase), "sh0100"},
        {std::regex("(comp|anim)", icase), "comp"},
        {std::regex("v(\\d{3})", icase), "v003"},
        {std::regex("([a-z0-9_]+)_sh(\\d{4})_comp_v(\\d{3})\\.(\\d{4})\\.exr", icase),
         "aurora_sh0100_comp_v003.1001.exr"},
    };
    for (auto _ : state) {
        for (const auto& [pattern, text] : segments) {
            std::smatch match;
            benchmark::DoNotOptimize(std::regex_match(text, match, pattern));
        }
    }
}
BENCHMARK(BM_SegmentPatternFloor);

void BM_ContextFromPathWarm(benchmark::State& state) {
    const int decoys = static_cast<int>(state.range(0));
    useSchemaPath(decoys > 0 ? makeDecoySchemas(decoys) : "");
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-warm-" + std::to_string(decoys));
    if (resolver.contextFromPath(kFrame, std::nullopt, std::nullopt).status != tarvo::ResolverStatus::SUCCESS) {
        state.SkipWithError("the sample location does not resolve");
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
    tarvo::resolvers::GenericResolver resolver({}, "", "bench-write");
    const tarvo::Context context = frameContext();
    const std::optional<std::vector<std::string>> endpoint =
        state.range(0) == 1 ? std::optional<std::vector<std::string>>({"comp_frame"}) : std::nullopt;
    if (!hasFlag(resolver.pathFromContext(context, endpoint, std::nullopt).status,
                 tarvo::ResolverStatus::SUCCESS)) {
        state.SkipWithError("the sample context does not build a location");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolver.pathFromContext(context, endpoint, std::nullopt));
    }
}
BENCHMARK(BM_PathFromContextWarm)->ArgName("endpoint_filter")->Arg(0)->Arg(1);

// Without a task the writer tries every switch branch below the shot.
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

}  // namespace

BENCHMARK_MAIN();
