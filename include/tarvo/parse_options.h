// TarvoParseOptions: the options a resolver is constructed with.
// Tested by tests/core/records_test.cpp.

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo {

// Options of a resolver; fields the resolver does not read are carried unchanged.
struct TARVO_API TarvoParseOptions {
    std::optional<std::vector<std::string>> endpoint;
    std::optional<std::vector<std::string>> schema;
    std::optional<std::variant<int, std::pair<int, int>>> segment_limit;
    VariableMap placeholders;
    bool allow_partial = true;
    bool include_deprecated = false;
    int max_backtrack_iterations = 10;
    int verbosity = 0;
};

}  // namespace tarvo
