// IExpressionEvaluator: the interface that runs expression graphs and single calls.
// Tested through ExpressionEvaluator by tests/core/expressions/expression_evaluator_test.cpp.

#pragma once

#include <vector>

#include "tarvo/export.h"
#include "tarvo/expression.h"
#include "tarvo/functor_types.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo {

// Runs expression graphs and single expressions through registered functors.
// The order of the virtual operations is part of the binary interface.
class TARVO_API IExpressionEvaluator {
public:
    virtual ~IExpressionEvaluator() = default;

    virtual ParseResult evaluateGraph(const TarvoExpressionGraph& graph,
                                      const FunctorContext& context,
                                      const TarvoConfig& config) = 0;
    virtual ParseResult evaluateParseExpression(const TarvoExpression& expression,
                                                const std::vector<InputValue>& inputs,
                                                const FunctorContext& context,
                                                const TarvoConfig& config) = 0;
    virtual FormatResult evaluateFormatExpression(const TarvoExpression& expression,
                                                  const std::vector<InputValue>& inputs,
                                                  const FunctorContext& context,
                                                  const TarvoConfig& config) = 0;
};

}  // namespace tarvo
