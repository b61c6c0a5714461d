// ExpressionParser: expression strings into one graph of functor calls and their links.
// Tested by tests/core/expressions/expression_{parser,arguments,graph}_test.cpp.

#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/expression.h"
#include "tarvo/iexpression_parser.h"
#include "tarvo/registry.h"
#include "tarvo/types.h"

namespace tarvo::core {

// Turns parse expressions ("$split({name}) -> first, rest:+") and format expressions
// ("v{version}_$pad({frame}).exr") into expression graphs. Syntax problems become
// warnings on the expression, never exceptions. Cheap: make one per batch.
class TARVO_API ExpressionParser : public IExpressionParser {
public:
    using Connections = std::map<std::pair<int, int>, std::pair<int, int>>;

    ExpressionParser(Registry& registry, const VariableMap& functorAliases);

    // Expressions of all non-empty strings in order, linked output to input.
    TarvoExpressionGraph parseExpressions(const std::vector<std::string>& expressions) override;

    // Links (producer index, output index) -> (reader index, input index); also
    // returns the names the graph needs from outside and the names it delivers.
    static std::tuple<Connections, std::vector<std::string>, std::vector<std::string>>
    buildGraphConnections(const std::vector<TarvoExpression>& expressions, ExpressionMode mode);

    // `firstIndex` is the graph index the string's first expression will have; the
    // placeholders of nested calls name graph indices, so they count from there.
    std::vector<TarvoExpression> parseExpressionString(const std::string& expression,
                                                       int firstIndex = 0) const;
    // Appends the nested calls to `nested`; they take the graph indices from
    // firstIndex + nested.size() on.
    std::optional<TarvoExpression> parseMainExpression(const std::string& expression,
                                                       ExpressionMode mode,
                                                       std::vector<TarvoExpression>& nested,
                                                       int firstIndex = 0) const;
    // The argument text with each call replaced by "{__nested_N__}", N counting
    // from `firstIndex`, and the call texts in text order.
    std::pair<std::string, std::vector<std::string>> extractNestedFunctors(
        const std::string& arguments, int firstIndex = 0) const;
    std::optional<TarvoExpression> parseNestedFunctor(const std::string& call,
                                                      ExpressionMode mode) const;
    // Alias map first, then the registry's own name resolution.
    std::optional<TarvoFunctorInfo> resolveFunctorInfo(const std::string& name) const;

    // Lexical scanners of argument and output lists. A blank is the space character.
    static std::vector<std::string> splitArguments(const std::string& text);
    static std::string stripQuotes(const std::string& text);
    // "{42}", "{2.5}", "{true}": a brace-wrapped number or truth value.
    static bool isLiteralValue(const std::string& text);
    static InputValue parseLiteralValue(const std::string& text);
    static std::vector<ExpressionInput> parseInputs(const std::string& arguments);
    static std::pair<std::vector<std::string>, std::vector<FunctorOutput>> parseOutputs(
        const std::string& outputs);
    // Names referred to in braces: "{a}{b.c}{d[1]}" gives a, b.c and d.
    static std::set<std::string> extractVariableNames(const std::string& text);
    static bool isSimpleVariable(const std::string& text);
    static std::set<std::string> extractVariablesWithNestedBraces(const std::string& text);

private:
    TarvoExpression buildTemplateExpression(const std::string& prefix, const std::string& call,
                                            const std::string& suffix,
                                            TarvoExpression expression) const;

    Registry& registry_;
    VariableMap functorAliases_;
};

}  // namespace tarvo::core
