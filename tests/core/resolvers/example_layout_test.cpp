// Tests both walks on the example layout shipped with the project.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/schema_path_scope.h"
#include "tarvo/placeholder_value.h"
#include "tarvo/registry.h"
#include "tarvo/schema_edits.h"
#include "tarvo/resolvers/generic_resolver.h"

namespace tarvo::resolvers {
namespace {

// The examples directory sits two levels above the test data directory. lexically_normal folds the
// ".." parts as text alone, without touching the file system, so the search path is a plain
// absolute directory.
const std::string kExampleSchemas =
    (std::filesystem::path(TARVO_TEST_DATA_DIR) / ".." / ".." / "examples" / "schemas")
        .lexically_normal()
        .string();

using Endpoint = std::optional<std::vector<std::string>>;

// The shipped example schemas, read the way the example program reads them.
class ExampleLayoutTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the schema search path is already set when the
    // resolver below is constructed, and it is put back only after the resolver is destroyed.
    test_support::SchemaPathScope schemaPath{kExampleSchemas};
    // The third argument is the registry id. The edited tests below use another id through
    // Registry::instance, so in-place schema edits made there reach a different registry from this
    // one.
    GenericResolver resolver{TarvoParseOptions(), "", "example-layout-test"};
};

// std::any_cast by value needs the exact stored type. An int stored where long is read, or the
// reverse, throws std::bad_any_cast and fails the test instead of comparing.
template <typename T>
T valueAt(const Context& context, const std::string& key) {
    return std::any_cast<T>(context.at(key));
}

// Each case formats its context to the named endpoint and checks the exact location. It then
// parses that location back and checks that every key it gave returns with the same value and
// type. Extra keys the parse adds, such as project_code, are not checked here.
TEST_F(ExampleLayoutTest, ContextToLocationAndBackGivesTheSameValues) {
    struct Case {
        Context context;
        std::string endpoint;
        std::string location;
    };
    // The padding comes from the example schemas: sequence 10 is written "sq010", shot 100
    // "sh0100", version 3 "v003". Parsing must strip it again to give back the ints. The last case
    // goes through the URI segmenters, with version and lod carried as query parameters.
    const std::vector<Case> cases = {
        {{{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100},
          {"task", std::string("comp")}, {"version", 3}, {"frame", 1001}},
         "comp_frame",
         "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr"},
        {{{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100},
          {"task", std::string("anim")}, {"version", 12}},
         "anim_movie",
         "/studio/projects/aurora/seq/sq010/sh0100/anim/v012/aurora_sh0100_anim_v012.mov"},
        {{{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100}},
         "shot",
         "/studio/projects/aurora/seq/sq010/sh0100"},
        {{{"bucket", std::string("studio-assets")}, {"kind", std::string("prop")},
          {"asset", std::string("lamp")}, {"version", 2}, {"lod", std::string("low")}},
         "asset_version",
         "s3://studio-assets/assets/prop/lamp?v=2&lod=low"},
    };
    for (const Case& c : cases) {
        // The endpoint is given as a one-name list. The optional third argument is left empty.
        const TarvoPathResolve built = resolver.pathFromContext(c.context, Endpoint({c.endpoint}), std::nullopt);
        ASSERT_EQ(built.status, ResolverStatus::SUCCESS) << c.location;
        EXPECT_EQ(built.resolved_path, c.location);
        EXPECT_EQ(built.schema_endpoint, c.endpoint);

        const TarvoContextResolve parsed = resolver.contextFromPath(c.location, std::nullopt, std::nullopt);
        ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS) << c.location;
        EXPECT_EQ(parsed.schema_endpoint, c.endpoint);
        for (const auto& [key, value] : c.context) {
            ASSERT_EQ(parsed.context.count(key), 1u) << key << " in " << c.location;
            // The pointer form of any_cast gives null rather than throwing on a type mismatch.
            // Text values are compared as strings; every other value in these cases is an int.
            if (const auto* text = std::any_cast<std::string>(&value)) {
                EXPECT_EQ(valueAt<std::string>(parsed.context, key), *text) << key;
            } else {
                EXPECT_EQ(valueAt<int>(parsed.context, key), std::any_cast<int>(value)) << key;
            }
        }
    }
}

// A PlaceholderValue in frame is written as it stands, "####". The numeric fields around it keep
// their padding, so a placeholder in one field does not turn off formatting for the rest.
TEST_F(ExampleLayoutTest, AFrameMarkerKeepsTheOtherFieldsPadded) {
    const Context context = {{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100},
                             {"task", std::string("comp")},      {"version", 3},  {"frame", PlaceholderValue("####")}};
    const auto built = resolver.pathFromContext(context, Endpoint({"comp_frame"}), std::nullopt);
    ASSERT_EQ(built.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(built.resolved_path,
              "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.####.exr");
}

// Parsing down to the sequence also runs the project segment's parse expression, which adds
// project_code "AURORA" from project "aurora". The "value" key the expression reads is not left in
// the returned context.
TEST_F(ExampleLayoutTest, ParseExpressionAddsTheProjectCode) {
    const auto parsed = resolver.contextFromPath("/studio/projects/aurora/seq/sq010", std::nullopt, std::nullopt);
    ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(valueAt<std::string>(parsed.context, "project_code"), "AURORA");
    EXPECT_EQ(parsed.context.count("value"), 0u);
}

// Parsing stops where the layout no longer matches. The status is PARTIAL, resolved_path ends at
// ".../comp", and unresolved_path keeps the rest with its leading slash.
TEST_F(ExampleLayoutTest, UnknownTaskStopsAtTheShot) {
    const auto parsed = resolver.contextFromPath(
        "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt",
        std::nullopt, std::nullopt);
    EXPECT_EQ(parsed.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(parsed.resolved_path, "/studio/projects/aurora/seq/sq010/sh0100/comp");
    EXPECT_EQ(parsed.unresolved_path, "/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt");
}

// Without a shot value the shot endpoint cannot be written. The walk reports PARTIAL at
// "/studio/projects" and lists no missing keys.
TEST_F(ExampleLayoutTest, MissingValuesGiveThePartialLocation) {
    const Context context = {{"project", std::string("aurora")}, {"sequence", 10}};
    const auto built = resolver.pathFromContext(context, Endpoint({"shot"}), std::nullopt);
    EXPECT_EQ(built.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(built.resolved_path, "/studio/projects");
    EXPECT_TRUE(built.missing_context.empty());
}

TEST_F(ExampleLayoutTest, VeryLongSegmentsParseWithoutExhaustingTheStack) {
    // This is one 200000-character segment. The parse must accept it and return the project value
    // at its full length.
    const std::string project(200000, 'p');
    const auto parsed = resolver.contextFromPath("/studio/projects/" + project + "/seq/sq010", std::nullopt,
                                               std::nullopt);
    ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(valueAt<std::string>(parsed.context, "project").size(), project.size());
    EXPECT_EQ(valueAt<int>(parsed.context, "sequence"), 10);
}

// A registry id of its own, so the in-place edits below touch only this registry's cached schema.
const std::string kEditedConfigId = "example-layout-edit-test";
const std::string kShot = "/studio/projects/aurora/seq/sq010/sh0100";

using Segments = std::vector<std::shared_ptr<TarvoSegment>>;

// The first segment of that name in the tree, depth first.
std::shared_ptr<TarvoSegment> findSegment(const Segments& segments, const std::string& name) {
    for (const auto& segment : segments) {
        if (segment->name == name) return segment;
        for (const auto& [branch, children] : segment->branches) {
            if (auto found = findSegment(children, name)) return found;
        }
    }
    return nullptr;
}

// Built schemas are shared records that callers may edit in place (Python does);
// the walks must follow what a segment holds now, not what it held when its
// expressions were first compiled.
class EditedExampleLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is cleared first so that each test starts from a freshly read schema rather
        // than one a previous test edited in place.
        core::Registry::instance(kEditedConfigId).clearCache();
        // One parse loads and caches the schema. getSchema then returns that cached record, and
        // the edits below are made to it.
        ASSERT_EQ(resolver.contextFromPath(kShot, std::nullopt, std::nullopt).status,
                  ResolverStatus::SUCCESS);
        schema = core::Registry::instance(kEditedConfigId).getSchema("studio.film");
        ASSERT_NE(schema, nullptr);
        project = findSegment(schema->root_segments, "project");
        ASSERT_NE(project, nullptr);
        sequence = findSegment(schema->root_segments, "sequence");
        ASSERT_NE(sequence, nullptr);
        // The tests overwrite parse[0] and format[0], so both lists must be non-empty.
        ASSERT_FALSE(project->parse.empty());
        ASSERT_FALSE(sequence->format.empty());
    }

    // This returns a reference into the segment's stored entry, so assigning through it edits the
    // schema in place. operator[] inserts "expressions" if it is absent, and the any_cast throws
    // if the stored list is not a vector of strings.
    static std::vector<std::string>& listOf(Context& entry) {
        return std::any_cast<std::vector<std::string>&>(entry["expressions"]);
    }

    // at throws when project_code is absent. The test that expects it to be missing uses count
    // instead.
    std::string projectCode() {
        const TarvoContextResolve read = resolver.contextFromPath(kShot, std::nullopt, std::nullopt);
        return std::any_cast<std::string>(read.context.at("project_code"));
    }

    std::string shotLocation() {
        const Context context{{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100}};
        // value_or("") turns a failed write into an empty string, so the comparison fails instead
        // of throwing.
        return resolver.pathFromContext(context, std::vector<std::string>{"shot"}, std::nullopt)
            .resolved_path.value_or("");
    }

    test_support::SchemaPathScope schemaPath{kExampleSchemas};
    GenericResolver resolver{TarvoParseOptions(), "", kEditedConfigId};
    std::shared_ptr<TarvoSchema> schema;
    std::shared_ptr<TarvoSegment> project;
    std::shared_ptr<TarvoSegment> sequence;
};

TEST_F(EditedExampleLayoutTest, ReadingFollowsParseExpressionsEditedInPlace) {
    EXPECT_EQ(projectCode(), "AURORA");
    // The rounds alternate between two expressions, so each check needs the edit made just before
    // it, not only the first one.
    for (int round = 0; round < 4; ++round) {
        const bool lower = round % 2 == 0;
        // The appended "x" makes the lowered result differ from the project value itself, so the
        // check cannot pass by copying {value}.
        listOf(project->parse[0])[0] = lower ? "$lower({value}x) -> project_code" : "$upper({value}) -> project_code";
        EXPECT_EQ(projectCode(), lower ? "aurorax" : "AURORA") << "round " << round;
    }
}

TEST_F(EditedExampleLayoutTest, ReadingFollowsTheAliasesItsCallsName) {
    // A reference to the alias map of the cached schema, so every change below lands in the record
    // the resolver reads.
    VariableMap& aliases = schema->info.functor_aliases;
    const std::string upper = aliases.at("upper");
    // An alias that no expression calls must leave the result unchanged.
    aliases["unused"] = "tarvo.impl.functors.case_conversion.ConvertTitleCaseFunctor";
    EXPECT_EQ(projectCode(), "AURORA");
    aliases["upper"] = aliases.at("lower");
    EXPECT_EQ(projectCode(), "aurora");
    // Once upper is erased, $upper(...) resolves to no functor. That parse entry then fails, so
    // project_code is missing while the rest of the parse still succeeds.
    aliases.erase("upper");  // the name alone names no functor: the entry fails
    const TarvoContextResolve read = resolver.contextFromPath(kShot, std::nullopt, std::nullopt);
    EXPECT_EQ(read.context.count("project_code"), 0u);
    aliases["upper"] = upper;
    EXPECT_EQ(projectCode(), "AURORA");
}

TEST_F(EditedExampleLayoutTest, WritingFollowsFormatExpressionsEditedInPlace) {
    EXPECT_EQ(shotLocation(), kShot);
    for (int round = 0; round < 4; ++round) {
        const bool upper = round % 2 == 0;
        // The "x" plays the same part as in the parse test. The sequence text becomes "AURORAx"
        // lowered to "aurorax", which is not the project value written in another case.
        listOf(sequence->format[0])[0] = upper ? "$upper({project})" : "$lower({project}x)";
        EXPECT_EQ(shotLocation(), std::string("/studio/projects/aurora/seq/") +
                                      (upper ? "AURORA" : "aurorax") + "/sh0100")
            << "round " << round;
    }
}

// The endpoint index answers for a whole tree, so it is not compared with the
// tree at each request: an edit that is noted has it built anew.
TEST_F(EditedExampleLayoutTest, WritingFollowsEndpointsMovedInPlaceOnceTheEditIsNoted) {
    // A sibling with a constant format, put first among project's default children, where the walk
    // tries it first.
    auto earlier = std::make_shared<TarvoSegment>();
    earlier->name = "earlier";
    earlier->pattern = "earlier";
    earlier->format = {Context{{"expressions", std::vector<std::string>{"earlier"}}}};
    earlier->endpoint = "elsewhere";
    Segments& children = project->branches.at("");
    children.insert(children.begin(), earlier);
    // With its endpoint "elsewhere", the rebuilt index rules this sibling out for a "shot"
    // request, so the walk passes it and still writes kShot.
    SchemaEdits::noteEdit();
    EXPECT_EQ(shotLocation(), kShot);

    // The first sibling that reaches the endpoint answers for it.
    earlier->endpoint = "shot";
    SchemaEdits::noteEdit();
    // Now it reaches "shot" and its constant text writes the location on its own, ending the walk
    // there.
    EXPECT_EQ(shotLocation(), "/studio/projects/aurora/earlier");
    earlier->endpoint = "elsewhere";
    // Putting back the other endpoint and noting the edit gives the original location again.
    SchemaEdits::noteEdit();
    EXPECT_EQ(shotLocation(), kShot);
}

}  // namespace
}  // namespace tarvo::resolvers
