// Tests that freeing a segment tree takes bounded stack whatever its depth, and
// frees only what nothing else holds.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "tarvo/schema.h"

namespace tarvo {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

// Far deeper than the stack could unwind one level per frame.
constexpr std::size_t kDeep = 200000;

enum class Link { Branch, Partition, Alternating };

void link(TarvoSegment& parent, SegmentPtr child, Link how, std::size_t level) {
    const bool partition = how == Link::Partition || (how == Link::Alternating && level % 2 == 1);
    if (partition) {
        parent.partitions.push_back(std::move(child));
    } else {
        parent.branches[level % 3 == 0 ? "" : "key"].push_back(std::move(child));
    }
}

// `levels` segments below `top`, each the one child of the one before; gives the lowest.
SegmentPtr hangChain(TarvoSegment& top, std::size_t levels, Link how = Link::Branch) {
    TarvoSegment* parent = &top;
    SegmentPtr lowest;
    for (std::size_t level = 0; level < levels; ++level) {
        lowest = std::make_shared<TarvoSegment>();
        lowest->name = "l" + std::to_string(level);
        link(*parent, lowest, how, level);
        parent = lowest.get();
    }
    return lowest;
}

// The levels below `segment` along its first children.
std::size_t levelsBelow(const TarvoSegment& segment) {
    std::size_t levels = 0;
    for (const TarvoSegment* at = &segment;; ++levels) {
        if (!at->partitions.empty()) {
            at = at->partitions.front().get();
        } else if (!at->branches.empty() && !at->branches.begin()->second.empty()) {
            at = at->branches.begin()->second.front().get();
        } else {
            return levels;
        }
    }
}

TEST(SegmentReleaseTest, ChainsOfAnyDepthAreFreedByEveryKindOfLink) {
    for (Link how : {Link::Branch, Link::Partition, Link::Alternating}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto top = std::make_shared<TarvoSegment>();
        const std::weak_ptr<TarvoSegment> lowest = hangChain(*top, kDeep, how);
        top.reset();
        EXPECT_TRUE(lowest.expired());
    }
}

// Whatever lets the tree go: its schema, a field written over, the whole segment
// written over, a segment that is no shared record at all.
TEST(SegmentReleaseTest, DeepTreesGoWithWhateverOwnsThem) {
    std::weak_ptr<TarvoSegment> lowest;
    {
        TarvoSchema schema;
        schema.root_segments = {std::make_shared<TarvoSegment>()};
        lowest = hangChain(*schema.root_segments.front(), kDeep);
    }
    EXPECT_TRUE(lowest.expired());

    TarvoSegment owner;
    lowest = hangChain(owner, kDeep, Link::Alternating);
    owner.branches = {};
    owner.partitions = {};
    EXPECT_TRUE(lowest.expired());

    lowest = hangChain(owner, kDeep);
    owner = TarvoSegment{};
    EXPECT_TRUE(lowest.expired());

    lowest = hangChain(owner, kDeep);
    TarvoSegment other;
    hangChain(other, 3);
    owner = other;
    EXPECT_TRUE(lowest.expired());
    EXPECT_EQ(levelsBelow(owner), 3u);
}

// A segment with another owner (a Python object, a second parent) is freed
// later, with its whole subtree still below it.
TEST(SegmentReleaseTest, ASegmentHeldElsewhereKeepsItsSubtree) {
    auto top = std::make_shared<TarvoSegment>();
    const SegmentPtr middle = hangChain(*top, kDeep / 2, Link::Alternating);
    const std::weak_ptr<TarvoSegment> lowest = hangChain(*middle, kDeep / 2, Link::Alternating);
    top.reset();
    EXPECT_FALSE(lowest.expired());
    EXPECT_EQ(levelsBelow(*middle), kDeep / 2);

    // The same child twice under one parent, and under a second parent.
    auto first = std::make_shared<TarvoSegment>();
    auto second = std::make_shared<TarvoSegment>();
    auto shared = std::make_shared<TarvoSegment>();
    const std::weak_ptr<TarvoSegment> sharedLowest = hangChain(*shared, kDeep);
    first->branches["a"] = {shared, shared};
    first->partitions = {shared};
    second->branches[""] = {shared};
    shared.reset();
    first.reset();
    ASSERT_FALSE(sharedLowest.expired());
    EXPECT_EQ(levelsBelow(*second), kDeep + 1);
    second.reset();
    EXPECT_TRUE(sharedLowest.expired());
}

// The children's lists free in bounded stack, and the segment declares nothing
// itself: moves move, copies share the children, and the record stays an
// aggregate (the installed-package tests build one in C++20 too).
TEST(SegmentReleaseTest, MovesMoveTheChildrenAndCopiesShareThem) {
    static_assert(std::is_aggregate_v<TarvoSegment>);
    static_assert(std::is_nothrow_move_constructible_v<SegmentChildren>);
    const auto child = std::make_shared<TarvoSegment>();
    const auto partition = std::make_shared<TarvoSegment>();
    TarvoSegment original;
    original.name = "original";
    original.branches[""] = {child};
    original.partitions = {partition};

    const TarvoSegment copy = original;
    EXPECT_EQ(copy.branches.at("").front(), child);
    EXPECT_EQ(child.use_count(), 3);

    TarvoSegment moved = std::move(original);
    EXPECT_EQ(child.use_count(), 3);
    EXPECT_EQ(partition.use_count(), 3);
    EXPECT_EQ(moved.partitions.front(), partition);

    TarvoSegment assigned;
    assigned = std::move(moved);
    EXPECT_EQ(child.use_count(), 3);
    EXPECT_EQ(assigned.name, "original");
    EXPECT_EQ(assigned.branches.at("").front(), child);
}

}  // namespace
}  // namespace tarvo
