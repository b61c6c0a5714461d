// SegmentDepthError: a walk over a segment tree met a level past kMaxSegmentDepth.
// Tested by tests/core/schema/segment_depth_test.cpp and tests/core/resolvers/deep_tree_test.cpp.

#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "schema/segment_reader.h"

namespace tarvo::core {

// The reader keeps a tree read from a file within kMaxSegmentDepth levels, but
// overrides may hang one tree below another, and a tree built in code or from
// Python has no bound at all. Every walk over a tree recurses once per level,
// so each stops at the reader's bound too and raises this instead of going on.
// Levels count from 1 at the root segments.
class SegmentDepthError : public std::length_error {
public:
    // `segment` names a segment the walk met past the bound.
    explicit SegmentDepthError(const std::string& segment);
};

// True when segments at `level` lie past the bound.
inline bool pastSegmentDepth(std::size_t level) { return level > kMaxSegmentDepth; }

}  // namespace tarvo::core
