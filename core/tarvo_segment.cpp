// TarvoSegment's destructor, which frees a tree of any depth in bounded stack.
// Tested by tests/core/schema/segment_release_test.cpp and tests/python/test_deep_trees.py.

#include <memory>
#include <vector>

#include "tarvo/schema.h"

namespace tarvo {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

bool hasChildren(const TarvoSegment& segment) { return !segment.branches.empty() || !segment.partitions.empty(); }

void moveChildrenInto(TarvoSegment& segment, std::vector<SegmentPtr>& pending) {
    for (auto& branch : segment.branches) {
        for (SegmentPtr& child : branch.second) pending.push_back(std::move(child));
    }
    segment.branches.clear();
    for (SegmentPtr& child : segment.partitions) pending.push_back(std::move(child));
    segment.partitions.clear();
}

}  // namespace

// Left to the members, each child would free its own children from inside its
// destructor, one stack frame per level. Instead the children wait in a list,
// and a child about to be freed (no other owner left) hands its own children to
// the list first, so it dies with none. A child that another owner still holds
// keeps its subtree.
TarvoSegment::~TarvoSegment() {
    if (!hasChildren(*this)) return;
    std::vector<SegmentPtr> pending;
    try {
        moveChildrenInto(*this, pending);
        while (!pending.empty()) {
            SegmentPtr next = std::move(pending.back());
            pending.pop_back();
            if (next && next.use_count() == 1 && hasChildren(*next)) moveChildrenInto(*next, pending);
        }
    } catch (...) {
        // Out of memory for the list: what is left is freed the ordinary way.
    }
}

}  // namespace tarvo
