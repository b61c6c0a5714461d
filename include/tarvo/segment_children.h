// SegmentChildren: the segments one segment owns below it, freed in bounded stack.
// Tested by tests/core/schema/segment_release_test.cpp and tests/python/test_deep_trees.py.

#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "tarvo/export.h"

namespace tarvo {

struct TarvoSegment;

// A list of shared child segments that is a std::vector in every use. Left to
// the vector, each child would free its own children from inside its
// destructor, one stack frame per level, and a tree built in code or from
// Python may be far deeper than the stack could unwind. This list's destructor
// walks the descendants instead: a child about to be freed (no other owner
// left) hands its own children to a work list first, so it dies with none. A
// child that another owner still holds keeps its subtree. Keeping the bound in
// the member's type leaves the segment itself a plain aggregate.
class TARVO_API SegmentChildren : public std::vector<std::shared_ptr<TarvoSegment>> {
public:
    using std::vector<std::shared_ptr<TarvoSegment>>::vector;
    SegmentChildren() = default;
    // Implicit, so that a vector of segments can be given wherever a list is taken.
    SegmentChildren(std::vector<std::shared_ptr<TarvoSegment>> segments) : vector(std::move(segments)) {}
    SegmentChildren(const SegmentChildren&) = default;
    SegmentChildren(SegmentChildren&&) noexcept = default;
    SegmentChildren& operator=(const SegmentChildren&) = default;
    SegmentChildren& operator=(SegmentChildren&&) noexcept = default;
    ~SegmentChildren();
};

}  // namespace tarvo
