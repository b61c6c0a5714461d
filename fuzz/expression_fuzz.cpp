// Expression strings, one per line, parsed into a graph and evaluated in the
// graph's own direction through the built-in functors. Lines of the form
// "@alias name=uid" add a functor alias, "=key value" a context value (an int
// when the value reads as one); every other line is an expression.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tarvo/expressions/expression_evaluator.h"
#include "tarvo/expressions/expression_parser.h"
#include "tarvo/registry.h"

namespace {

using namespace tarvo;

constexpr std::size_t kMaxLines = 32;

struct Input {
    std::vector<std::string> expressions;
    VariableMap aliases;
    Context context;
};

Input readInput(const std::uint8_t* data, std::size_t size) {
    Input input;
    std::string rest;
    for (const std::string& line : fuzz::inputLines(data, size, kMaxLines)) {
        if (fuzz::takePrefix(line, "@alias ", rest)) {
            const std::size_t equals = rest.find('=');
            if (equals != std::string::npos) input.aliases[rest.substr(0, equals)] = rest.substr(equals + 1);
        } else if (fuzz::takePrefix(line, "=", rest)) {
            fuzz::addContextValue(rest, input.context);
        } else {
            input.expressions.push_back(line);
        }
    }
    return input;
}

// A lexicon for the lexicon functor, so that its lookups have something to find.
TarvoConfig makeConfig() {
    TarvoConfig config;
    const Context colours{{"red", std::vector<std::string>{"r", "rouge"}},
                          {"blue", std::vector<std::string>{"b", "bleu"}}};
    config.global_variables["lexicon"] = Context{{"colour", colours}};
    config.global_variables["site"] = std::string("north");
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TarvoConfig config = makeConfig();
    Input input = readInput(data, size);

    core::Registry registry("fuzz-expression");
    core::ExpressionParser parser(registry, input.aliases);
    const TarvoExpressionGraph graph = parser.parseExpressions(input.expressions);

    FunctorContext context;
    context.context = std::move(input.context);
    context.segment = "segment";
    core::ExpressionEvaluator evaluator(registry);
    evaluator.evaluateGraph(graph, context, config);
    if (!graph.expressions.empty() && graph.mode == ExpressionMode::Format) {
        const TarvoExpression& last = graph.expressions.back();
        std::vector<InputValue> values;
        for (const ExpressionInput& argument : last.inputs) values.push_back(argument.value);
        evaluator.evaluateTemplateExpression(last, values, context, config);
    }
    return 0;
}
