// Tests that the walks over a built tree stop at the reader's depth bound, for
// trees the reader never saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "schema/schema_builder.h"
#include "schema/segment_depth_error.h"
#include "schema/segment_overrides.h"
#include "tarvo/expressions/expression_parser.h"

namespace tarvo::core {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

// `levels` segments, each the one child of the one before (a partition of it
// with `throughPartitions`); named l1 to l<levels>, each with a parse entry that
// calls a functor, the lowest with an endpoint.
std::vector<SegmentPtr> chain(std::size_t levels, bool throughPartitions) {
    std::vector<SegmentPtr> roots;
    TarvoSegment* parent = nullptr;
    for (std::size_t level = 1; level <= levels; ++level) {
        auto segment = std::make_shared<TarvoSegment>();
        segment->name = "l" + std::to_string(level);
        segment->parse = {Context{{"expressions", std::vector<std::string>{"$upper({value}) -> up"}}}};
        if (parent == nullptr) {
            roots.push_back(segment);
        } else if (throughPartitions) {
            parent->partitions.push_back(segment);
        } else {
            parent->branches[""].push_back(segment);
        }
        parent = segment.get();
    }
    parent->endpoint = "bottom";
    return roots;
}

struct Walk {
    std::string name;
    std::function<void(std::vector<SegmentPtr>&)> run;
    bool followsPartitions;
};

TEST(SegmentDepthTest, WalksOverABuiltTreeStopPastTheBound) {
    Registry registry("segment-depth-test");
    ExpressionParser parser(registry, {});
    const std::vector<Walk> walks = {
        {"extractEndpoints",
         [](std::vector<SegmentPtr>& roots) {
             const auto endpoints = extractEndpoints(roots, "");
             // Every level's name is in the path of the lowest one.
             ASSERT_EQ(endpoints.at("bottom").size(), 1u);
             const std::string& path = endpoints.at("bottom").front();
             EXPECT_EQ(static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')), kMaxSegmentDepth - 1);
         },
         true},
        {"applyCascadeUpdates", [](std::vector<SegmentPtr>& roots) { applyCascadeUpdates(roots, nullptr); }, true},
        {"collectSegmentPaths",
         [](std::vector<SegmentPtr>& roots) {
             std::vector<SegmentPathEntry> entries;
             collectSegmentPaths(roots, {}, entries);
             EXPECT_EQ(entries.size(), kMaxSegmentDepth);
         },
         true},
        {"compileSegmentExpressions",
         [&parser](std::vector<SegmentPtr>& roots) { compileSegmentExpressions(parser, roots); }, false},
    };
    for (const Walk& walk : walks) {
        for (const bool throughPartitions : {false, true}) {
            if (throughPartitions && !walk.followsPartitions) continue;
            SCOPED_TRACE(walk.name + (throughPartitions ? " through partitions" : ""));
            std::vector<SegmentPtr> fits = chain(kMaxSegmentDepth, throughPartitions);
            EXPECT_NO_THROW(walk.run(fits));
            std::vector<SegmentPtr> past = chain(kMaxSegmentDepth + 1, throughPartitions);
            try {
                walk.run(past);
                ADD_FAILURE() << "walked past the bound";
            } catch (const SegmentDepthError& error) {
                EXPECT_STREQ(error.what(),
                             "Segment tree is deeper than the bound of 256 levels (segment 'l257' lies past it)");
            }
        }
    }
}

// A tree that reaches itself (only code can build one) is deeper than any bound.
TEST(SegmentDepthTest, ATreeThatReachesItselfIsPastTheBound) {
    std::vector<SegmentPtr> roots = chain(3, false);
    TarvoSegment& lowest = *roots.front()->branches.at("").front()->branches.at("").front();
    lowest.branches[""] = {roots.front()};
    EXPECT_THROW(extractEndpoints(roots, ""), SegmentDepthError);
    EXPECT_THROW(applyCascadeUpdates(roots, nullptr), SegmentDepthError);
    lowest.branches.clear();
}

}  // namespace
}  // namespace tarvo::core
