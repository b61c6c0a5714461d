// Helpers of the format walk and template tests.
#pragma once

#include <any>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/schema/schema_fixtures.h"
#include "resolvers/resolver_engine.h"
#include "schema/segment_reader.h"
#include "tarvo/ifunctor.h"
#include "tarvo/registry.h"
#include "tarvo/types.h"

#include "common/schema_path_scope.h"

namespace tarvo::format_test {

inline constexpr char kFilesystem[] = "tarvo.impl.segmenters.FilesystemSegmenter";
inline constexpr char kUri[] = "tarvo.impl.segmenters.uri.URISegmenter";
inline constexpr char kQuery[] = "tarvo.impl.segmenters.uri.QueryParamsSegmenter";

inline std::string fixtureDir(const std::string& name) {
    return std::string(TARVO_TEST_DATA_DIR) + "/resolvers/write/" + name;
}

// Points TARVO_SCHEMA_PATH at one fixture directory for the life of a test.
class SchemaPathScope : public test_support::SchemaPathScope {
public:
    explicit SchemaPathScope(const std::string& fixture)
        : test_support::SchemaPathScope(fixtureDir(fixture)) {}
};

// A functor whose format step the test writes; parse is never used here.
class ScriptedFunctor : public IFunctor {
public:
    using Format = std::function<FormatResult(const std::vector<InputValue>&, const FunctorContext&)>;
    explicit ScriptedFunctor(Format format) : format_(std::move(format)) {}

    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {};
    }
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override {
        return format_(inputs, context);
    }

private:
    Format format_;
};

// Registered under the uid "test." + name; expressions call it as $name(...).
inline void registerScripted(core::Registry& registry, const std::string& name, ScriptedFunctor::Format format) {
    TarvoFunctorInfo info;
    info.uid = "test." + name;
    info.name = name;
    info.module = "test";
    auto functor = std::make_shared<ScriptedFunctor>(std::move(format));
    registry.registerFunctor(info, [functor] { return functor; });
}

inline FormatResult formatted(std::string output, std::vector<std::string> matches = {}) {
    return FormatResult{true, "Success", std::move(output), std::move(matches)};
}

inline std::string textOf(const InputValue& value) {
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
}

// A context of text values.
inline Context texts(std::initializer_list<std::pair<const std::string, std::string>> values) {
    Context context;
    for (const auto& [key, value] : values) context[key] = value;
    return context;
}

// A format case as the segment reader stores it.
inline Context formatCase(std::vector<std::string> expressions, std::any when = {}) {
    return Context{{"expressions", std::move(expressions)}, {"when", std::move(when)}, {"parsed", std::any()}};
}

inline Context condition(std::vector<std::string> keys, std::optional<bool> exists = std::nullopt) {
    Context when{{"keys", std::move(keys)}};
    if (exists) when["exists"] = *exists;
    return when;
}

inline TarvoSegment segmentWithCases(std::vector<Context> cases, const std::string& name = "seg") {
    TarvoSegment segment;
    segment.name = name;
    segment.format = std::move(cases);
    return segment;
}

// Root segments read from a JSON "paths" object.
inline resolvers::SegmentList segmentsFromJson(const std::string& paths) {
    return core::parseRootSegments(test::parseJsonText(paths), {});
}

// One segment read from a JSON segment object.
inline std::shared_ptr<TarvoSegment> segmentFromJson(const std::string& object, const std::string& name = "seg") {
    return core::parseSegmentFromJson(name, test::parseJsonText(object), {});
}

inline resolvers::SchemaPtr makeSchema(const std::string& root = "/r", const std::string& segmenter = kFilesystem,
                                       const std::string& paths = "{}") {
    auto schema = std::make_shared<TarvoSchema>();
    schema->info.uid = "test.schema";
    schema->info.root_path = root;
    schema->info.segmenter_uid = segmenter;
    schema->root_segments = segmentsFromJson(paths);
    return schema;
}

// An engine on a free-standing registry, for the walks' entry points and segment steps.
struct EngineFixture {
    explicit EngineFixture(const std::string& name, TarvoParseOptions options = {})
        : registry(name), engine(registry, options, name, "") {}
    core::Registry registry;
    resolvers::GenericResolver::Impl engine;
};

inline std::vector<std::string> pathsOf(const std::vector<TarvoResolveMatch>& matches) {
    std::vector<std::string> paths;
    for (const auto& match : matches) paths.push_back(match.resolved_path.value_or("<unset>"));
    return paths;
}

}  // namespace tarvo::format_test
