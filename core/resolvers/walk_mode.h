// WalkMode, how one parse or format walk treats deprecated segments.
// Tested by tests/core/resolvers/context_from_path_test.cpp and format_walk_test.cpp.
#pragma once

#include "tarvo/parse_options.h"

namespace tarvo::resolvers {

// How one walk treats deprecated segments. The drivers decide it; a walk never
// changes its own mode.
struct WalkMode {
    // Deprecated segments may be taken; otherwise they stand aside and their
    // children are tried in their place.
    bool includeDeprecated = false;
    // The deprecated-preferring walk: at a level that offers deprecated
    // segments, only they are tried.
    bool deprecatedTraversal = false;

    // The mode a walk starts in: the resolver's options, no preference.
    static WalkMode ordinary(const TarvoParseOptions& options) {
        return WalkMode{options.include_deprecated, false};
    }
};

}  // namespace tarvo::resolvers
