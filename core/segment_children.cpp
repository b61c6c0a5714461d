// SegmentChildren's destructor, which frees a tree of any depth in bounded stack.
// Tested by tests/core/schema/segment_release_test.cpp and tests/python/test_deep_trees.py.

#include "tarvo/segment_children.h"

#include <algorithm>

#include "tarvo/schema.h"

namespace tarvo {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

// Whether letting go of `child` frees segments below it. Most lists that die
// are copies taken by a walk, whose children all have another owner.
bool freesDescendants(const SegmentPtr& child) {
    return child && child.use_count() == 1 && (!child->branches.empty() || !child->partitions.empty());
}

void moveInto(SegmentChildren& children, std::vector<SegmentPtr>& pending) {
    for (SegmentPtr& child : children) pending.push_back(std::move(child));
    children.clear();
}

void moveChildrenInto(TarvoSegment& segment, std::vector<SegmentPtr>& pending) {
    for (auto& branch : segment.branches) moveInto(branch.second, pending);
    moveInto(segment.partitions, pending);
}

}  // namespace

SegmentChildren::~SegmentChildren() {
    if (std::none_of(begin(), end(), freesDescendants)) return;
    std::vector<SegmentPtr> pending;
    try {
        moveInto(*this, pending);
        while (!pending.empty()) {
            SegmentPtr next = std::move(pending.back());
            pending.pop_back();
            if (next && next.use_count() == 1) moveChildrenInto(*next, pending);
        }
    } catch (...) {
        // Out of memory for the work list: what is left is freed the ordinary way.
    }
}

}  // namespace tarvo
