// Tests the engine's compiled expression graphs against edits of a built schema.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/schema_path_scope.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"

namespace tarvo::resolvers {
namespace {

// The ".." steps climb from the test data directory to the examples tree; lexically_normal folds
// them away, so the schema path holds no parent steps.
const std::string kExampleSchemas =
    (std::filesystem::path(TARVO_TEST_DATA_DIR) / ".." / ".." / "examples" / "schemas")
        .lexically_normal()
        .string();
// The resolver and every Registry::instance call below share this id, so getSchema returns the
// schema the resolver itself reads.
const std::string kConfigId = "graph-cache-test";
const std::string kShot = "/studio/projects/aurora/seq/sq010/sh0100";

using Segments = std::vector<std::shared_ptr<TarvoSegment>>;

// The first segment of that name in the tree, depth first.
std::shared_ptr<TarvoSegment> findSegment(const Segments& segments, const std::string& name) {
    // Each segment's branches are searched before its next sibling, so a match deep under an
    // earlier segment wins over a later one of the same name.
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
class GraphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the first read, so the schema the tests edit comes from this test's read
        // and not from records an earlier test changed.
        core::Registry::instance(kConfigId).clearCache();
        // Besides checking that the location resolves, this read loads "studio.film" into the
        // registry under kConfigId, which getSchema fetches next.
        ASSERT_EQ(resolver.contextFromPath(kShot, std::nullopt, std::nullopt).status,
                  ResolverStatus::SUCCESS);
        schema = core::Registry::instance(kConfigId).getSchema("studio.film");
        ASSERT_NE(schema, nullptr);
        project = findSegment(schema->root_segments, "project");
        ASSERT_NE(project, nullptr);
        sequence = findSegment(schema->root_segments, "sequence");
        ASSERT_NE(sequence, nullptr);
        // Asserted because the tests edit the first entry of these lists.
        ASSERT_FALSE(project->parse.empty());
        ASSERT_FALSE(sequence->format.empty());
    }

    // Returns a reference into the entry's "expressions" list, so assigning through it edits the
    // schema record itself; any_cast throws std::bad_any_cast if the entry holds another type.
    std::vector<std::string>& listOf(Context& entry) {
        return std::any_cast<std::vector<std::string>&>(entry["expressions"]);
    }

    // Reads kShot afresh on each call. at() throws when the read yields no project_code, so the
    // test that expects the key to be missing checks count instead.
    std::string projectCode() {
        const TarvoContextResolve read = resolver.contextFromPath(kShot, std::nullopt, std::nullopt);
        return std::any_cast<std::string>(read.context.at("project_code"));
    }

    // Sequence 10 and shot 100 are written as "sq010" and "sh0100", as kShot shows; an unresolved
    // path gives "".
    std::string shotLocation() {
        const Context context{{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100}};
        return resolver.pathFromContext(context, std::vector<std::string>{"shot"}, std::nullopt)
            .resolved_path.value_or("");
    }

    // Declared before resolver, so the schema path is already set when the resolver is built.
    test_support::SchemaPathScope schemaPath{kExampleSchemas};
    GenericResolver resolver{TarvoParseOptions(), "", kConfigId};
    std::shared_ptr<TarvoSchema> schema;
    std::shared_ptr<TarvoSegment> project;
    std::shared_ptr<TarvoSegment> sequence;
};

TEST_F(GraphCacheTest, ReadingFollowsParseExpressionsEditedInPlace) {
    EXPECT_EQ(projectCode(), "AURORA");
    // The rounds alternate between two texts, so each read after the first must drop the graph
    // compiled for the previous round's expression.
    for (int round = 0; round < 4; ++round) {
        const bool lower = round % 2 == 0;
        listOf(project->parse[0])[0] = lower ? "$lower({value}x) -> project_code" : "$upper({value}) -> project_code";
        EXPECT_EQ(projectCode(), lower ? "aurorax" : "AURORA") << "round " << round;
    }
}

TEST_F(GraphCacheTest, ReadingFollowsTheAliasesItsCallsName) {
    VariableMap& aliases = schema->info.functor_aliases;
    const std::string upper = aliases.at("upper");
    aliases["unused"] = "tarvo.impl.functors.case_conversion.ConvertTitleCaseFunctor";
    EXPECT_EQ(projectCode(), "AURORA");
    // The expression text stays the same; only the functor its alias names changes, and the read
    // must follow it.
    aliases["upper"] = aliases.at("lower");
    EXPECT_EQ(projectCode(), "aurora");
    aliases.erase("upper");  // the name alone names no functor: the entry fails
    const TarvoContextResolve read = resolver.contextFromPath(kShot, std::nullopt, std::nullopt);
    EXPECT_EQ(read.context.count("project_code"), 0u);
    aliases["upper"] = upper;
    EXPECT_EQ(projectCode(), "AURORA");
}

TEST_F(GraphCacheTest, WritingFollowsFormatExpressionsEditedInPlace) {
    EXPECT_EQ(shotLocation(), kShot);
    for (int round = 0; round < 4; ++round) {
        const bool upper = round % 2 == 0;
        // The sequence segment is written from the project value, so "sq010" in the location
        // becomes "AURORA" or "aurorax".
        listOf(sequence->format[0])[0] = upper ? "$upper({project})" : "$lower({project}x)";
        EXPECT_EQ(shotLocation(), std::string("/studio/projects/aurora/seq/") +
                                      (upper ? "AURORA" : "aurorax") + "/sh0100")
            << "round " << round;
    }
}

}  // namespace
}  // namespace tarvo::resolvers
