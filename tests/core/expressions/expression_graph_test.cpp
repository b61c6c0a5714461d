// Tests the links ExpressionParser draws between the calls of one graph.

#include <gtest/gtest.h>

#include "tarvo/expressions/expression_parser.h"

namespace tarvo::core {
namespace {

using Strings = std::vector<std::string>;
using Link = std::pair<std::pair<int, int>, std::pair<int, int>>;

struct GraphCase {
    Strings texts;
    std::size_t expressions;
    std::vector<Link> connections;
    Strings inputs;
    Strings outputs;
    ExpressionMode mode;
};

TEST(ExpressionGraphTest, ConnectionsInputsOutputsAndMode) {
    Registry registry("graph-test");
    ExpressionParser parser(registry, {});
    const auto P = ExpressionMode::Parse;
    const auto F = ExpressionMode::Format;
    const std::vector<GraphCase> cases = {
        {{}, 0, {}, {}, {"output"}, F},
        {{""}, 0, {}, {}, {"output"}, F},
        {{"$upper({x})"}, 1, {}, {"x"}, {"output"}, F},
        {{"$split({name}) -> first, last", "$join({first}, {last})"},
         2, {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}, {"name"}, {"first", "last"}, P},
        // The second reader of y replaces the first.
        {{"$a({x}) -> y", "$b({y}) -> z", "$c({y}) -> w"},
         3, {{{0, 0}, {2, 0}}}, {"x"}, {"w", "y", "z"}, P},
        {{"$upper($lower({x}))"}, 2, {{{0, 0}, {1, 0}}}, {"__nested_0__", "x"}, {"output"}, F},
        // y is produced only later: neither linked nor a graph input.
        {{"$f({y}) -> z", "$g({x}) -> y"}, 2, {}, {"x"}, {"y", "z"}, P},
        {{"$up({a})", "$low({b})"}, 2, {}, {"a", "b"}, {"output"}, F},
        {{"$a({x}) -> _tmp", "$b({_tmp}) -> y"}, 2, {{{0, 0}, {1, 0}}}, {"x"}, {"y"}, P},
        // A format expression's text is read as _output.
        {{"$up({a})", "$b({_output}) -> y"}, 2, {{{0, 0}, {1, 0}}}, {"a"}, {"y"}, P},
        // Nested parse calls deliver only through their temporary names.
        {{"$split($lower({x})) -> a, _b"}, 2, {{{0, 0}, {1, 0}}}, {"__nested_0__", "x"}, {"a"}, P},
        // A placeholder that names no earlier expression links nothing.
        {{"$up({__nested_0__})", "$up({__nested_x__})"}, 2, {}, {"__nested_0__", "__nested_x__"},
         {"output"}, F},
        // Two producers of one name both link to its reader.
        {{"$a({s}) -> x", "$b({s}) -> x", "$c({x}) -> y"},
         3, {{{0, 0}, {2, 0}}, {{1, 0}, {2, 0}}}, {"s"}, {"x", "y"}, P},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::PrintToString(expected.texts));
        const TarvoExpressionGraph graph = parser.parseExpressions(expected.texts);
        EXPECT_EQ(graph.expressions.size(), expected.expressions);
        EXPECT_EQ(std::vector<Link>(graph.connections.begin(), graph.connections.end()),
                  expected.connections);
        EXPECT_EQ(graph.inputs, expected.inputs);
        EXPECT_EQ(graph.outputs, expected.outputs);
        EXPECT_EQ(graph.mode, expected.mode);
    }
}

TEST(ExpressionGraphTest, TemplateVariablesAreLinkedLikeInputs) {
    Registry registry("graph-template-test");
    ExpressionParser parser(registry, {});
    const auto graph = parser.parseExpressions({"$a({x}) -> version", "v{version}_$pad({frame})"});
    ASSERT_EQ(graph.expressions.size(), 2u);
    const std::vector<Link> expected = {{{0, 0}, {1, 1}}};
    EXPECT_EQ(std::vector<Link>(graph.connections.begin(), graph.connections.end()), expected);
    EXPECT_EQ(graph.inputs, (Strings{"frame", "x"}));
    EXPECT_EQ(graph.outputs, Strings{"version"});
}

}  // namespace
}  // namespace tarvo::core
