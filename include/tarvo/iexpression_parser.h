// IExpressionParser: the interface that turns expression strings into a graph.
// Tested through ExpressionParser by tests/core/expressions/expression_parser_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/expression.h"

namespace tarvo {

// Turns expression strings into one expression graph.
class TARVO_API IExpressionParser {
public:
    virtual ~IExpressionParser() = default;

    virtual TarvoExpressionGraph parseExpressions(const std::vector<std::string>& expressions) = 0;
};

}  // namespace tarvo
