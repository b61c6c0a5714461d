// ExpressionEvaluator: runs expression graphs and single calls in parse and format direction.
// Tested by tests/core/expressions/expression_evaluator_test.cpp.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/expression.h"
#include "tarvo/functor_types.h"
#include "tarvo/iexpression_evaluator.h"
#include "tarvo/ifunctor.h"
#include "tarvo/registry.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo::core {

// Runs expression graphs in dependency order through the registry's functors.
// Failures come back as `success` false; only exceptions that do not derive from
// std::exception leave it. Cheap: make one per use.
class TARVO_API ExpressionEvaluator : public IExpressionEvaluator {
public:
    // Graph index -> the outputs that expression produced.
    using RecordedOutputs = std::map<int, std::map<std::string, ResolvedValue>>;

    explicit ExpressionEvaluator(Registry& registry);

    ParseResult evaluateGraph(const TarvoExpressionGraph& graph, const FunctorContext& context,
                              const TarvoConfig& config) override;
    ParseResult evaluateParseExpression(const TarvoExpression& expression,
                                        const std::vector<InputValue>& inputs,
                                        const FunctorContext& context,
                                        const TarvoConfig& config) override;
    FormatResult evaluateFormatExpression(const TarvoExpression& expression,
                                          const std::vector<InputValue>& inputs,
                                          const FunctorContext& context,
                                          const TarvoConfig& config) override;
    // A format call with literal text around it ("TEMPLATE:...|FUNCTOR:...").
    FormatResult evaluateTemplateExpression(const TarvoExpression& expression,
                                            const std::vector<InputValue>& inputs,
                                            const FunctorContext& context,
                                            const TarvoConfig& config);

    // Texts and integers of a nested context under dotted key paths; other values
    // are left out.
    static void flattenMap(const Context& source, const std::string& prefix,
                           VariableMap& target);
    // Configuration globals, then the caller's variables, then the caller's context.
    static VariableMap prepareGraphVariables(const TarvoExpressionGraph& graph,
                                             const FunctorContext& context,
                                             const TarvoConfig& config);
    static std::vector<InputValue> resolveExpressionInputs(const TarvoExpression& expression,
                                                           int index,
                                                           const TarvoExpressionGraph& graph,
                                                           const RecordedOutputs& outputs,
                                                           const VariableMap& variables);
    // A linked earlier output's text replaces the whole input; otherwise the
    // input's references are filled from the variables.
    static InputValue resolveDynamicInput(int index, int inputIndex,
                                          const TarvoExpressionGraph& graph,
                                          const RecordedOutputs& outputs,
                                          const VariableMap& variables,
                                          const ExpressionInput& input);

    // The variables a functor sees: configuration globals, its own functor
    // variables (by uid), then the caller's variables.
    static FunctorContext createFunctorContext(const TarvoFunctorInfo& info,
                                               const FunctorContext& context,
                                               const TarvoConfig& config);
    std::shared_ptr<IFunctor> getFunctorInstance(const TarvoFunctorInfo& info);
    static InputValue formatInputValue(const InputValue& value, const VariableMap& variables);
    // Replaces "{key}" references, keys in ascending order; an inserted value is not
    // searched again for the same key. A text that would grow past 16 MiB raises
    // std::length_error (evaluateGraph reports it as a failed evaluation).
    static std::string substituteVariables(const std::string& text, const VariableMap& variables);

private:
    Registry& registry_;
};

}  // namespace tarvo::core
