// Tests both walks on the example layout shipped with the project.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/schema_path_scope.h"
#include "tarvo/placeholder_value.h"
#include "tarvo/resolvers/generic_resolver.h"

namespace tarvo::resolvers {
namespace {

const std::string kExampleSchemas =
    (std::filesystem::path(TARVO_TEST_DATA_DIR) / ".." / ".." / "examples" / "schemas")
        .lexically_normal()
        .string();

using Endpoint = std::optional<std::vector<std::string>>;

// The shipped example schemas, read the way the example program reads them.
class ExampleLayoutTest : public ::testing::Test {
protected:
    test_support::SchemaPathScope schemaPath{kExampleSchemas};
    GenericResolver resolver{TarvoParseOptions(), "", "example-layout-test"};
};

template <typename T>
T valueAt(const Context& context, const std::string& key) {
    return std::any_cast<T>(context.at(key));
}

TEST_F(ExampleLayoutTest, ContextToLocationAndBackGivesTheSameValues) {
    struct Case {
        Context context;
        std::string endpoint;
        std::string location;
    };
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
        const TarvoPathResolve built = resolver.pathFromContext(c.context, Endpoint({c.endpoint}), std::nullopt);
        ASSERT_EQ(built.status, ResolverStatus::SUCCESS) << c.location;
        EXPECT_EQ(built.resolved_path, c.location);
        EXPECT_EQ(built.schema_endpoint, c.endpoint);

        const TarvoContextResolve parsed = resolver.contextFromPath(c.location, std::nullopt, std::nullopt);
        ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS) << c.location;
        EXPECT_EQ(parsed.schema_endpoint, c.endpoint);
        for (const auto& [key, value] : c.context) {
            ASSERT_EQ(parsed.context.count(key), 1u) << key << " in " << c.location;
            if (const auto* text = std::any_cast<std::string>(&value)) {
                EXPECT_EQ(valueAt<std::string>(parsed.context, key), *text) << key;
            } else {
                EXPECT_EQ(valueAt<int>(parsed.context, key), std::any_cast<int>(value)) << key;
            }
        }
    }
}

TEST_F(ExampleLayoutTest, AFrameMarkerKeepsTheOtherFieldsPadded) {
    const Context context = {{"project", std::string("aurora")}, {"sequence", 10}, {"shot", 100},
                             {"task", std::string("comp")},      {"version", 3},  {"frame", PlaceholderValue("####")}};
    const auto built = resolver.pathFromContext(context, Endpoint({"comp_frame"}), std::nullopt);
    ASSERT_EQ(built.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(built.resolved_path,
              "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.####.exr");
}

TEST_F(ExampleLayoutTest, ParseExpressionAddsTheProjectCode) {
    const auto parsed = resolver.contextFromPath("/studio/projects/aurora/seq/sq010", std::nullopt, std::nullopt);
    ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(valueAt<std::string>(parsed.context, "project_code"), "AURORA");
    EXPECT_EQ(parsed.context.count("value"), 0u);
}

TEST_F(ExampleLayoutTest, UnknownTaskStopsAtTheShot) {
    const auto parsed = resolver.contextFromPath(
        "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt",
        std::nullopt, std::nullopt);
    EXPECT_EQ(parsed.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(parsed.resolved_path, "/studio/projects/aurora/seq/sq010/sh0100/comp");
    EXPECT_EQ(parsed.unresolved_path, "/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt");
}

TEST_F(ExampleLayoutTest, MissingValuesGiveThePartialLocation) {
    const Context context = {{"project", std::string("aurora")}, {"sequence", 10}};
    const auto built = resolver.pathFromContext(context, Endpoint({"shot"}), std::nullopt);
    EXPECT_EQ(built.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(built.resolved_path, "/studio/projects");
    EXPECT_TRUE(built.missing_context.empty());
}

TEST_F(ExampleLayoutTest, VeryLongSegmentsParseWithoutExhaustingTheStack) {
    const std::string project(200000, 'p');
    const auto parsed = resolver.contextFromPath("/studio/projects/" + project + "/seq/sq010", std::nullopt,
                                               std::nullopt);
    ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(valueAt<std::string>(parsed.context, "project").size(), project.size());
    EXPECT_EQ(valueAt<int>(parsed.context, "sequence"), 10);
}

}  // namespace
}  // namespace tarvo::resolvers
