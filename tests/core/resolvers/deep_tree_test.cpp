// Trees far deeper than a schema file may nest, hung below a built schema as
// code or Python may build them: each walk stops at the depth bound and the
// schema fails as a candidate, saying why, instead of the stack running out.
#include <gtest/gtest.h>

#include "common/schema_path_scope.h"
#include "core/log_capture.h"
#include "format_fixtures.h"
#include "resolvers/format_walk.h"
#include "schema/segment_depth_error.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema_edits.h"

namespace tarvo::resolvers {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

const std::string kRoot = "/pytest/api/deep";
// The segment at level 257 of the chains below is l256.
const std::string kPassedOver =
    "error: Schema 'api.deep' is passed over: Segment tree is deeper than the bound of 256 levels "
    "(segment 'l256' lies past it)";

std::string ownConfigId() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("deep.") + info->name();
}

// One level of a chain, read from and written as "l".
SegmentPtr level(std::size_t index) {
    auto segment = std::make_shared<TarvoSegment>();
    segment->name = "l" + std::to_string(index);
    segment->pattern = "l";
    segment->format = {format_test::formatCase({"l"})};
    return segment;
}

// `levels` segments below `top`, l1 first, each the one child of the one before;
// gives the lowest.
SegmentPtr hangChain(TarvoSegment& top, std::size_t levels) {
    TarvoSegment* parent = &top;
    SegmentPtr lowest;
    for (std::size_t index = 1; index <= levels; ++index) {
        lowest = level(index);
        parent->branches[""] = {lowest};
        parent = lowest.get();
    }
    return lowest;
}

// The schema of tests/data/python_bindings/deep, built by a first read, whose
// one root segment "top" (endpoint "top") gets chains hung below it.
class DeepTreeTest : public ::testing::Test {
protected:
    DeepTreeTest()
        : path_(std::string(TARVO_TEST_DATA_DIR) + "/python_bindings/deep"),
          resolver_(TarvoParseOptions(), "", ownConfigId()) {
        EXPECT_EQ(read(1).status, ResolverStatus::SUCCESS);
        schema_ = core::Registry::instance(ownConfigId()).getSchema("api.deep");
        top_ = schema_->root_segments.front();
    }

    // The registry keeps the schema: its chain (a cycle, too) goes with the test.
    void TearDown() override { top_->branches.clear(); }

    // The tree `levels` deep, "top" included; gives its lowest segment.
    SegmentPtr deepen(std::size_t levels) {
        top_->branches.clear();
        SegmentPtr lowest = levels > 1 ? hangChain(*top_, levels - 1) : top_;
        SchemaEdits::noteEdit();
        return lowest;
    }

    // "top", then "l" for each level below it.
    static std::string location(std::size_t levels) {
        std::string text = kRoot + "/top";
        for (std::size_t level = 1; level < levels; ++level) text += "/l";
        return text;
    }

    TarvoContextResolve read(std::size_t levels) {
        return resolver_.contextFromPath(location(levels), std::nullopt, std::nullopt);
    }

    TarvoPathResolve write(const std::string& endpoint) {
        return resolver_.pathFromContext({}, std::vector<std::string>{endpoint}, std::nullopt);
    }

    test_support::SchemaPathScope path_;
    GenericResolver resolver_;
    SchemaPtr schema_;
    SegmentPtr top_;
};

TEST_F(DeepTreeTest, ReadingFailsOnceTheWalkPassesTheBound) {
    struct Case {
        std::size_t treeLevels;
        std::size_t locationLevels;
        ResolverStatus status;
        bool passedOver;
    };
    const Case cases[] = {
        {256, 256, ResolverStatus::SUCCESS, false},
        // The location runs past the tree: the bound counts levels of the tree.
        {256, 300, ResolverStatus::PARTIAL, false},
        {257, 257, ResolverStatus::ERROR, true},
        {20000, 20000, ResolverStatus::ERROR, true},
        // A walk that stays shallow never meets the bound.
        {20000, 10, ResolverStatus::SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.treeLevels) + " levels, location " + std::to_string(c.locationLevels));
        deepen(c.treeLevels);
        testing::LogCapture log("tarvo.generic_resolver");
        const TarvoContextResolve result = read(c.locationLevels);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(log.count(kPassedOver), c.passedOver ? 1 : 0);
        if (c.status == ResolverStatus::SUCCESS) {
            EXPECT_EQ(result.resolved_path, location(c.locationLevels));
            const std::string endpointPath = result.schema_endpoint_path.value_or("");
            EXPECT_EQ(endpointPath.substr(endpointPath.rfind('.') + 1), "l" + std::to_string(c.locationLevels - 1));
        }
    }
}

// Writing visits every segment (to prepopulate, to index the endpoints), so a
// tree past the bound anywhere fails the schema, and only while it is.
TEST_F(DeepTreeTest, WritingPassesOverASchemaWhoseTreePassesTheBound) {
    deepen(256);
    EXPECT_EQ(write("top").resolved_path, kRoot + "/top");

    deepen(257);
    {
        testing::LogCapture log("tarvo.generic_resolver");
        const TarvoPathResolve result = write("top");
        EXPECT_EQ(result.status, ResolverStatus::ERROR);
        EXPECT_FALSE(result.resolved_path);
        EXPECT_EQ(log.count(kPassedOver), 1);
    }

    deepen(10000)->endpoint = "bottom";
    SchemaEdits::noteEdit();
    EXPECT_EQ(write("bottom").status, ResolverStatus::ERROR);

    deepen(1);
    EXPECT_EQ(write("top").resolved_path, kRoot + "/top");
}

// Only code can build a segment that is its own descendant.
TEST_F(DeepTreeTest, ATreeThatReachesItselfFailsBothWays) {
    hangChain(*top_, 1)->branches[""] = {top_};
    SchemaEdits::noteEdit();
    std::string around = kRoot;
    for (int turn = 0; turn < 200; ++turn) around += "/top/l";
    EXPECT_EQ(resolver_.contextFromPath(around, std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
    EXPECT_EQ(write("top").status, ResolverStatus::ERROR);
}

// Prepopulation reaches every level of a tree within the bound and refuses to
// go past it.
TEST(DeepTreePrepopulationTest, ReachesTheBoundAndStopsThere) {
    format_test::EngineFixture fixture("deep-prepopulation");
    for (const std::size_t levels : {core::kMaxSegmentDepth, core::kMaxSegmentDepth + 1}) {
        SCOPED_TRACE(levels);
        const SchemaPtr schema = format_test::makeSchema();
        schema->root_segments = {level(0)};
        const SegmentPtr lowest = hangChain(*schema->root_segments.front(), levels - 1);
        lowest->pattern = "(\\w+)_(\\w+)";
        lowest->targets["a"].group = 1;
        lowest->format_update_keys = {"full", "a"};
        Context context{{"full", std::string("x_y")}};
        if (levels > core::kMaxSegmentDepth) {
            EXPECT_THROW(prepopulateContext(fixture.engine, schema->root_segments, context, schema),
                         core::SegmentDepthError);
        } else {
            prepopulateContext(fixture.engine, schema->root_segments, context, schema);
            EXPECT_EQ(std::any_cast<std::string>(context.at("a")), "x");
        }
    }
}

}  // namespace
}  // namespace tarvo::resolvers
