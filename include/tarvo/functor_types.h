// The records a functor call takes and gives: outputs, call context, parse and format results.
// Tested by tests/core/records_test.cpp and the functor tests.

#pragma once

#include <any>
#include <map>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo {

// A named output channel of a functor call with its options ("?", "+", an index or a range).
struct TARVO_API FunctorOutput {
    std::string name;
    std::vector<std::string> options;
};

// What a functor sees besides its inputs.
struct TARVO_API FunctorContext {
    Context context;
    std::string parent;
    std::string segment;
    Context variables;
};

// One output of a parse, flagged when it is one of several candidates.
struct TARVO_API ResolvedValue {
    std::any value;
    bool is_ambiguous = false;
};

struct TARVO_API ParseResult {
    bool success = false;
    std::string message;
    std::map<std::string, ResolvedValue> outputs;
};

struct TARVO_API FormatResult {
    bool success = false;
    std::string message;
    std::string output;
    std::vector<std::string> matches;
};

}  // namespace tarvo
