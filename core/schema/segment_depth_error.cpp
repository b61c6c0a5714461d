// SegmentDepthError (see segment_depth_error.h).
// Tested by tests/core/schema/segment_depth_test.cpp.

#include "schema/segment_depth_error.h"

namespace tarvo::core {

SegmentDepthError::SegmentDepthError(const std::string& segment)
    : std::length_error("Segment tree is deeper than the bound of " + std::to_string(kMaxSegmentDepth) +
                        " levels (segment '" + segment + "' lies past it)") {}

}  // namespace tarvo::core
