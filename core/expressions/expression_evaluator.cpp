// ExpressionEvaluator: runs expression graphs and single calls in parse and format direction.
// Tested by tests/core/expressions/expression_evaluator_test.cpp.

#include "tarvo/expressions/expression_evaluator.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

#include "expressions/dependency_graph.h"
#include "expressions/graph_variables.h"
#include "functor_results.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

// Prefixes of a template expression's raw text, which evaluateTemplateExpression expects in the
// form "TEMPLATE:<text>|FUNCTOR:<rest>".
constexpr std::string_view kTemplateTag = "TEMPLATE:";
constexpr std::string_view kFunctorTag = "FUNCTOR:";

// Built once: the name is too long to be held without allocating, and every
// evaluation looks its logger up.
const std::string& loggerName() {
    static const std::string name = "tarvo.expression_evaluator";
    return name;
}

// The indices to run, in order; error stays empty when the order is usable.
struct ExecutionOrder {
    std::vector<int> order;
    std::string error;
};

ExecutionOrder executionOrder(const TarvoExpressionGraph& graph) {
    // A lone expression without links, the common parse entry, runs by itself.
    if (graph.expressions.size() == 1 && graph.connections.empty()) return {{0}, {}};
    DependencyGraph dependencies;
    const int count = static_cast<int>(graph.expressions.size());
    // Every index becomes a node first, so expressions without connections still appear in the
    // order.
    for (int node = 0; node < count; ++node) dependencies.addNode(node);
    for (const auto& [producer, reader] : graph.connections) {
        // A connection whose producer or reader index is negative adds no edge and so imposes no
        // order.
        if (producer.first >= 0 && reader.first >= 0) {
            dependencies.addEdge(producer.first, reader.first);
        }
    }
    ExecutionOrder result{dependencies.topologicalOrder(), {}};
    // Example: two expressions and a connection from 0 to 5 make a third node. The order then has
    // length 3, equal to nodeCount but not to the two expressions, so the second error is given.
    if (result.order.size() != dependencies.nodeCount()) {
        result.error = "Circular dependencies detected in expression graph";
    } else if (result.order.size() != graph.expressions.size()) {
        // A connection named an expression the graph does not hold.
        result.error = "Error determining execution order";
    }
    return result;
}

// The name under which a producer recorded the output a connection points at.
std::optional<std::string> producedName(const TarvoExpression& producer, int outputIndex) {
    // An index outside the producer's outputs falls back to "output" for a format expression, the
    // one name evaluateGraph records for format results; for a parse expression such a link yields
    // nothing.
    if (outputIndex >= 0 && outputIndex < static_cast<int>(producer.outputs.size())) {
        return producer.outputs[outputIndex];
    }
    if (producer.mode == ExpressionMode::Format) return std::string("output");
    return std::nullopt;
}

// A graph with its expressions as they were when its evaluation began. A
// functor may give the graph new expressions while it runs (a graph edited from
// Python keeps the list it replaced until the call ends); the indices the
// evaluation worked out are indices into the list it started with.
struct GraphView {
    // Only the data pointer and size are taken here, and every later lookup goes through them
    // rather than through graph.expressions.
    explicit GraphView(const TarvoExpressionGraph& graph)
        : graph(graph), expressions(graph.expressions.data()), count(graph.expressions.size()) {}

    // Raises std::out_of_range for an index the list does not hold.
    const TarvoExpression& at(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= count) throw std::out_of_range("expression index");
        return expressions[index];
    }

    const TarvoExpressionGraph& graph;
    const TarvoExpression* expressions;
    std::size_t count;
};

// Null when the producer has recorded no outputs yet, has no value under the linked name, or holds
// a value that is not a std::string (the pointer form of any_cast yields null on a type mismatch).
const std::string* linkedText(const GraphView& view, const ExpressionEvaluator::RecordedOutputs& outputs,
                              const std::pair<int, int>& producer) {
    const auto recorded = outputs.find(producer.first);
    if (recorded == outputs.end()) return nullptr;
    const auto name = producedName(view.at(producer.first), producer.second);
    if (!name) return nullptr;
    const auto value = recorded->second.find(*name);
    if (value == recorded->second.end()) return nullptr;
    return std::any_cast<std::string>(&value->second.value);
}

bool delivers(const TarvoExpressionGraph& graph, const std::string& name) {
    return std::find(graph.outputs.begin(), graph.outputs.end(), name) != graph.outputs.end();
}

std::map<std::string, ResolvedValue> deliveredOutputs(
    const TarvoExpressionGraph& graph, ExpressionEvaluator::RecordedOutputs&& recorded) {
    std::map<std::string, ResolvedValue> delivered;
    // Ascending graph index, so the highest index that produced a name wins,
    // whatever order the expressions ran in.
    for (auto& [index, outputs] : recorded) {
        for (auto& [name, value] : outputs) {
            // Values are moved out of the recorded map, which the caller hands over.
            if (delivers(graph, name)) delivered[name] = std::move(value);
        }
    }
    return delivered;
}

// A dynamic input: the text of the first linked output that holds one, else
// the input's own text with the variables substituted.
InputValue dynamicInput(int index, int inputIndex, const GraphView& view,
                        const ExpressionEvaluator::RecordedOutputs& outputs,
                        GraphVariables& variables, const ExpressionInput& input) {
    // The reader is this expression's index paired with the input position and is matched against
    // each connection's target; a null from linkedText moves on to the next connection.
    const std::pair<int, int> reader{index, inputIndex};
    for (const auto& [producer, target] : view.graph.connections) {
        if (target != reader) continue;
        if (const std::string* text = linkedText(view, outputs, producer)) return *text;
    }
    // Only string values get substitution; other alternatives pass through unchanged.
    if (const auto* text = std::get_if<std::string>(&input.value)) return variables.substitute(*text);
    return input.value;
}

// One value per input, at the same position; static inputs are copied as given, without
// substitution.
std::vector<InputValue> resolveInputs(const TarvoExpression& expression, int index, const GraphView& view,
                                      const ExpressionEvaluator::RecordedOutputs& outputs,
                                      GraphVariables& variables) {
    std::vector<InputValue> values;
    values.reserve(expression.inputs.size());
    for (std::size_t i = 0; i < expression.inputs.size(); ++i) {
        const ExpressionInput& input = expression.inputs[i];
        values.push_back(input.is_dynamic ? dynamicInput(index, static_cast<int>(i), view, outputs,
                                                         variables, input)
                                          : input.value);
    }
    return values;
}

// Whether a functor sees exactly the caller's context: the configuration adds
// no variables to the caller's own.
bool addsNoVariables(const TarvoFunctorInfo& info, const TarvoConfig& config) {
    // Any global variable forces a built context. A missing entry, an entry not holding a Context,
    // or an empty one adds nothing, which matches createFunctorContext, since it also ignores
    // entries that are not a Context.
    if (!config.global_variables.empty()) return false;
    const auto own = config.functor_variables.find(info.uid);
    if (own == config.functor_variables.end()) return true;
    const auto* variables = std::any_cast<Context>(&own->second);
    return variables == nullptr || variables->empty();
}

// The context a functor is called with (createFunctorContext), handed over
// without a copy when it would equal the caller's.
const FunctorContext& functorContextOf(const TarvoFunctorInfo& info, const FunctorContext& context,
                                       const TarvoConfig& config,
                                       std::optional<FunctorContext>& made) {
    // made belongs to the caller, so a built context lives as long as the returned reference is
    // used in that call.
    if (addsNoVariables(info, config)) return context;
    made.emplace(ExpressionEvaluator::createFunctorContext(info, context, config));
    return *made;
}

// The outputs a lone expression delivers: its own, less those the graph does not name.
std::map<std::string, ResolvedValue> keptOutputs(const TarvoExpressionGraph& graph,
                                                 std::map<std::string, ResolvedValue>&& outputs) {
    // erase returns the next iterator, which keeps the walk valid while names not in graph.outputs
    // are removed.
    for (auto output = outputs.begin(); output != outputs.end();) {
        output = delivers(graph, output->first) ? std::next(output) : outputs.erase(output);
    }
    return std::move(outputs);
}

}  // namespace

// Only a reference is kept, so the registry must outlive the evaluator.
ExpressionEvaluator::ExpressionEvaluator(Registry& registry) : registry_(registry) {}

// Orders the expressions, then for each one resolves its inputs, runs it and records its outputs
// by index. The first failure ends the evaluation with its message, and outputs not named in
// graph.outputs are never delivered.
ParseResult ExpressionEvaluator::evaluateGraph(const TarvoExpressionGraph& graph,
                                               const FunctorContext& context,
                                               const TarvoConfig& config) {
    getLogger(loggerName())
        ->debug("Starting graph evaluation with {} expressions", graph.expressions.size());
    // A graph with no expressions is a success with no outputs.
    if (graph.expressions.empty()) return {true, "Empty graph", {}};

    const ExecutionOrder execution = executionOrder(graph);
    // A cycle or a connection to an unknown index fails before any functor runs.
    if (!execution.error.empty()) return parseFailure(execution.error);

    const GraphView view(graph);
    GraphVariables variables(config, context);
    RecordedOutputs recorded;
    for (const int index : execution.order) {
        // Direct indexing stays within bounds: the order passed both size checks, so no index
        // beyond the list was added as a node.
        const TarvoExpression& expression = view.expressions[index];
        std::vector<InputValue> inputs;
        try {
            inputs = resolveInputs(expression, index, view, recorded, variables);
        } catch (const std::length_error& error) {
            return parseFailure("Failed to resolve the inputs of expression " + std::to_string(index) +
                                ": " + error.what());
        }
        std::map<std::string, ResolvedValue> outputs;
        if (expression.mode == ExpressionMode::Format) {
            FormatResult result = evaluateFormatExpression(expression, inputs, context, config);
            if (!result.success) {
                return parseFailure("Failed to evaluate write expression " + std::to_string(index) +
                                    ": " + result.message);
            }
            // A format result is recorded under the single name "output", the name producedName
            // falls back to.
            outputs["output"] = ResolvedValue{std::move(result.output), false};
        } else {
            ParseResult result = evaluateParseExpression(expression, inputs, context, config);
            if (!result.success) {
                return parseFailure("Failed to evaluate read expression " + std::to_string(index) +
                                    ": " + result.message);
            }
            outputs = std::move(result.outputs);
        }
        // With a single expression in the order nothing else can read its outputs, so they are
        // filtered and returned at once without going through the recorded map.
        if (execution.order.size() == 1) {
            return {true, "Graph evaluation completed", keptOutputs(graph, std::move(outputs))};
        }
        // Recorded so that expressions later in the order can read these values through their
        // dynamic inputs.
        recorded[index] = std::move(outputs);
    }
    return {true, "Graph evaluation completed", deliveredOutputs(graph, std::move(recorded))};
}

ParseResult ExpressionEvaluator::evaluateParseExpression(const TarvoExpression& expression,
                                                         const std::vector<InputValue>& inputs,
                                                         const FunctorContext& context,
                                                         const TarvoConfig& config) {
    // __identity__ copies each input into the functor output at the same position. Inputs
    // ["sq010"] with outputs seq and shot give seq = "sq010" and an empty value for shot; a
    // non-string input also gives an empty value.
    if (expression.functor_name == "__identity__") {
        ParseResult result{true, "", {}};
        for (std::size_t i = 0; i < expression.functor_outputs.size(); ++i) {
            std::any value;
            if (i < inputs.size() && std::holds_alternative<std::string>(inputs[i])) {
                value = std::get<std::string>(inputs[i]);
            }
            result.outputs[expression.functor_outputs[i].name] = ResolvedValue{value, false};
        }
        return result;
    }
    if (!expression.functor_info) {
        return parseFailure("No functor information for expression: " + expression.raw);
    }
    const TarvoFunctorInfo& info = *expression.functor_info;
    const auto functor = getFunctorInstance(info);
    if (!functor) return parseFailure("Could not instantiate functor: " + info.name);
    std::optional<FunctorContext> made;
    const FunctorContext& functorContext = functorContextOf(info, context, config, made);
    // Only std::exception and types derived from it become a failure result; anything else the
    // functor throws propagates.
    try {
        return functor->parse(inputs, expression.functor_outputs, functorContext);
    } catch (const std::exception& error) {
        return parseFailure("Error executing read functor " + info.name + ": " + error.what());
    }
}

FormatResult ExpressionEvaluator::evaluateFormatExpression(const TarvoExpression& expression,
                                                           const std::vector<InputValue>& inputs,
                                                           const FunctorContext& context,
                                                           const TarvoConfig& config) {
    // Raw text starting with "TEMPLATE:" is sent on by its prefix before the functor_info check,
    // which the template path makes itself.
    if (expression.raw.compare(0, kTemplateTag.size(), kTemplateTag) == 0) {
        return evaluateTemplateExpression(expression, inputs, context, config);
    }
    if (!expression.functor_info) {
        return formatFailure("No functor information for expression: " + expression.raw);
    }
    const TarvoFunctorInfo& info = *expression.functor_info;
    const auto functor = getFunctorInstance(info);
    if (!functor) return formatFailure("Could not instantiate functor: " + info.name);
    std::optional<FunctorContext> made;
    const FunctorContext& functorContext = functorContextOf(info, context, config, made);
    try {
        return functor->format(inputs, functorContext);
    } catch (const std::exception& error) {
        return formatFailure("Error executing write functor " + info.name + ": " + error.what());
    }
}

FormatResult ExpressionEvaluator::evaluateTemplateExpression(const TarvoExpression& expression,
                                                             const std::vector<InputValue>& inputs,
                                                             const FunctorContext& context,
                                                             const TarvoConfig& config) {
    const std::string& raw = expression.raw;
    const auto bar = raw.find('|');
    const bool wellFormed = bar != std::string::npos &&
                            raw.compare(0, kTemplateTag.size(), kTemplateTag) == 0 &&
                            raw.compare(bar + 1, kFunctorTag.size(), kFunctorTag) == 0;
    if (!wellFormed) return formatFailure("Invalid template expression format");
    // The template is the text between the tag and the first '|': for "TEMPLATE:abc|FUNCTOR:f" the
    // bar is at 12, so the template is the 3 characters from position 9, "abc".
    const std::string templateText = raw.substr(kTemplateTag.size(), bar - kTemplateTag.size());

    if (!expression.functor_info) {
        return formatFailure("No functor information for template expression");
    }
    const auto functor = getFunctorInstance(*expression.functor_info);
    if (!functor) return formatFailure("Could not instantiate functor");
    std::optional<FunctorContext> made;
    const FunctorContext& functorContext =
        functorContextOf(*expression.functor_info, context, config, made);
    try {
        FormatResult called = functor->format(inputs, functorContext);
        // A failed functor result is returned as it is, without the template applied.
        if (!called.success) return called;
        // Only the caller's top-level texts fill the template; a context entry
        // named _output wins over the functor's text.
        VariableMap substitutions{{"_output", called.output}};
        for (const auto& [key, value] : context.context) {
            if (const auto* text = std::any_cast<std::string>(&value)) substitutions[key] = *text;
        }
        return {true, "Template formatted successfully",
                substituteVariables(templateText, substitutions), {}};
    } catch (const std::exception& error) {
        return formatFailure(std::string("Template error: ") + error.what());
    }
}

// Nested contexts give dotted names and ints give their decimal text. {"shot": {"name": "sh0100"},
// "version": 3} becomes "shot.name" = "sh0100" and "version" = "3"; values of other types are
// dropped.
void ExpressionEvaluator::flattenMap(const Context& source, const std::string& prefix,
                                     VariableMap& target) {
    for (const auto& [key, value] : source) {
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        if (const auto* text = std::any_cast<std::string>(&value)) {
            target[path] = *text;
        } else if (const auto* nested = std::any_cast<Context>(&value)) {
            flattenMap(*nested, path, target);
        } else if (const auto* number = std::any_cast<int>(&value)) {
            target[path] = std::to_string(*number);
        }
    }
}

VariableMap ExpressionEvaluator::prepareGraphVariables(const TarvoExpressionGraph& /*graph*/,
                                                       const FunctorContext& context,
                                                       const TarvoConfig& config) {
    VariableMap variables;
    // Later flattens overwrite earlier names, so context entries win over the caller's variables,
    // which win over global variables.
    flattenMap(config.global_variables, "", variables);
    flattenMap(context.variables, "", variables);
    flattenMap(context.context, "", variables);
    return variables;
}

std::vector<InputValue> ExpressionEvaluator::resolveExpressionInputs(
    const TarvoExpression& expression, int index, const TarvoExpressionGraph& graph,
    const RecordedOutputs& outputs, const VariableMap& variables) {
    // Wraps the prepared map and a view of the graph as it is at call time, then resolves the
    // inputs as evaluateGraph does.
    GraphVariables given(variables);
    return resolveInputs(expression, index, GraphView(graph), outputs, given);
}

InputValue ExpressionEvaluator::resolveDynamicInput(int index, int inputIndex,
                                                    const TarvoExpressionGraph& graph,
                                                    const RecordedOutputs& outputs,
                                                    const VariableMap& variables,
                                                    const ExpressionInput& input) {
    GraphVariables given(variables);
    return dynamicInput(index, inputIndex, GraphView(graph), outputs, given, input);
}

FunctorContext ExpressionEvaluator::createFunctorContext(const TarvoFunctorInfo& info,
                                                         const FunctorContext& context,
                                                         const TarvoConfig& config) {
    FunctorContext functorContext;
    functorContext.context = context.context;
    functorContext.parent = context.parent;
    functorContext.segment = context.segment;
    // Variables are layered by precedence: global ones first, then the functor's own under its
    // uid, then the caller's, each overwriting the names before it.
    functorContext.variables = config.global_variables;
    const auto own = config.functor_variables.find(info.uid);
    if (own != config.functor_variables.end()) {
        if (const auto* variables = std::any_cast<Context>(&own->second)) {
            for (const auto& [key, value] : *variables) functorContext.variables[key] = value;
        }
    }
    for (const auto& [key, value] : context.variables) functorContext.variables[key] = value;
    return functorContext;
}

std::shared_ptr<IFunctor> ExpressionEvaluator::getFunctorInstance(const TarvoFunctorInfo& info) {
    // May return null, which each caller in this file reports as a functor that could not be
    // instantiated.
    return registry_.getFunctor(info.uid);
}

InputValue ExpressionEvaluator::formatInputValue(const InputValue& value,
                                                 const VariableMap& variables) {
    // Strings get variables substituted; other input values come back unchanged.
    if (const auto* text = std::get_if<std::string>(&value)) {
        return substituteVariables(*text, variables);
    }
    return value;
}

std::string ExpressionEvaluator::substituteVariables(const std::string& text,
                                                     const VariableMap& variables) {
    // Builds a new GraphVariables from the map on every call.
    return GraphVariables(variables).substitute(text);
}

}  // namespace tarvo::core
