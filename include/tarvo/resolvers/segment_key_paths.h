// The context key paths a segment uses, and the leaf key paths of a context.
// Tested by tests/core/resolvers/segment_key_paths_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo::core {

// The dotted key paths of every leaf of a context, depth first in key order, each
// behind the prefix. A nested dictionary is no leaf, so an empty one adds nothing.
TARVO_API std::vector<std::string> flattenPlaceholderKeys(const Context& context,
                                                          const std::string& prefix);

// The distinct context key paths a segment parses or formats: its format update
// keys, its target names, its placeholder keys and its own name, first seen first.
TARVO_API std::vector<std::string> collectSegmentKeyPaths(const TarvoSegment& segment);

}  // namespace tarvo::core
