// Tests the key paths a segment uses and the leaf key paths of a context.
#include <gtest/gtest.h>

#include "tarvo/resolvers/segment_key_paths.h"

namespace tarvo::core {
namespace {

using Names = std::vector<std::string>;

TEST(SegmentKeyPathsTest, LeavesAreListedDepthFirstBehindThePrefix) {
    const Context context{{"a", 1},
                          {"b", Context{{"c", 2}, {"d", Context{}}}},
                          {"l", std::vector<std::any>{Context{{"x", 1}}}}};
    // A list is a leaf; an empty dictionary adds nothing.
    EXPECT_EQ(flattenPlaceholderKeys(context, ""), (Names{"a", "b.c", "l"}));
    EXPECT_EQ(flattenPlaceholderKeys(context, "p"), (Names{"p.a", "p.b.c", "p.l"}));
    EXPECT_EQ(flattenPlaceholderKeys(Context{}, "p"), Names{});
}

TEST(SegmentKeyPathsTest, ASegmentsKeysAreCollectedOnceInOrderFirstSeen) {
    TarvoSegment segment;
    segment.name = "shot";
    segment.format_update_keys = {"shot", "code", "shot"};
    segment.targets["version"] = Target{};
    segment.targets["code"] = Target{};
    segment.placeholders = Context{{"code", std::string("x")}, {"meta", Context{{"frame", 1}}}};
    EXPECT_EQ(collectSegmentKeyPaths(segment), (Names{"shot", "code", "version", "meta.frame"}));
    EXPECT_EQ(collectSegmentKeyPaths(TarvoSegment{}), Names{});
}

}  // namespace
}  // namespace tarvo::core
