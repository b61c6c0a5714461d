// The records of parsed expressions: inputs, functor calls and the expression graph.
// Tested by tests/core/records_test.cpp and the expression tests.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/resource.h"
#include "tarvo/types.h"

namespace tarvo {

// One argument of a parsed expression.
struct TARVO_API ExpressionInput {
    std::string raw;
    InputValue value;
    bool is_dynamic = false;
};

// One parsed functor call.
struct TARVO_API TarvoExpression {
    std::string raw;
    std::string functor_name;
    std::vector<ExpressionInput> inputs;
    std::vector<std::string> outputs;
    std::optional<TarvoFunctorInfo> functor_info;
    std::vector<FunctorOutput> functor_outputs;
    ExpressionMode mode = ExpressionMode::Parse;
    std::vector<std::string> warnings;
};

// Expressions with the links between their outputs and inputs.
struct TARVO_API TarvoExpressionGraph {
    std::vector<TarvoExpression> expressions;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::map<std::pair<int, int>, std::pair<int, int>> connections;
    ExpressionMode mode = ExpressionMode::Parse;
};

}  // namespace tarvo
