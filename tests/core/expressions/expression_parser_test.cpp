// Tests ExpressionParser: the fields of each call, nesting, aliases and errors.

#include <gtest/gtest.h>

#include "core/log_capture.h"
#include "tarvo/expressions/expression_parser.h"

namespace tarvo::core {
namespace {

using Strings = std::vector<std::string>;

// A registry that knows only the functor names these tests use (descriptions only).
class ExpressionParserTest : public ::testing::Test {
protected:
    // The parser gets one alias, shout for the uid test.upper, and the registry gets every functor
    // name the cases call, each under the uid "test." plus its name.
    ExpressionParserTest() : registry_("parser-test"), parser_(registry_, {{"shout", "test.upper"}}) {
        // Emptied first so that only the names below are known; the "Unknown functor: nosuch"
        // cases rely on nosuch never being registered.
        registry_.clear();
        for (const char* name : {"upper", "lower", "split", "join", "a", "b", "c", "f", "g", "pad",
                                 "up", "low"}) {
            TarvoFunctorInfo info;
            info.uid = std::string("test.") + name;
            info.name = name;
            info.module = "test";
            // No implementation is attached; parsing only reads the description.
            registry_.registerFunctor(info, nullptr);
        }
    }

    // Parses one string on its own, so nested placeholders are numbered from 0.
    std::vector<TarvoExpression> parse(const std::string& text) const {
        return parser_.parseExpressionString(text);
    }

    // Lists each input's raw text in order, so a whole input list compares as plain strings.
    static Strings raws(const TarvoExpression& expression) {
        Strings result;
        for (const auto& input : expression.inputs) result.push_back(input.raw);
        return result;
    }

    Registry registry_;
    ExpressionParser parser_;
};

// One expression string that parses to a single expression.
struct SingleCase {
    std::string text;
    ExpressionMode mode;
    // The stored text: a template keeps its surrounding text with the call replaced by {_output},
    // followed by "|FUNCTOR:" and the call.
    std::string raw;
    // Empty for templates and for text with no call; "__identity__" when an arrow leads from plain
    // inputs rather than from a single call.
    std::string functorName;
    Strings inputs;
    Strings outputs;
    Strings warnings;
    // Whether functor_info was resolved; identity expressions and unknown names have none.
    bool hasInfo;
};

TEST_F(ExpressionParserTest, SingleExpressions) {
    const auto P = ExpressionMode::Parse;
    const auto F = ExpressionMode::Format;
    // Leading whitespace decides the reading. "  $f(x) -> y" is an identity whose one input is the
    // whole text "$f(x)". "  $f(x)" with no arrow is a template whose input is x. Only the first
    // arrow splits, so "a -> b -> c" gives the single output "b -> c".
    const std::vector<SingleCase> cases = {
        {"$upper({name})", F, "$upper({name})", "upper", {"{name}"}, {}, {}, true},
        {"$split({name}) -> first, rest:+", P, "$split({name}) -> first, rest:+", "split",
         {"{name}"}, {"first", "rest"}, {}, true},
        {"$f({x}) ->", P, "$f({x}) ->", "f", {"{x}"}, {}, {}, true},
        {"$f", F, "$f", "f", {}, {}, {}, true},
        {"{a} -> x", P, "{a} -> x", "__identity__", {"{a}"}, {"x"}, {}, false},
        {"{a}, {7} -> x, y, z", P, "{a}, {7} -> x, y, z", "__identity__", {"{a}", "{7}"},
         {"x", "y", "z"}, {}, false},
        {"-> x", P, "-> x", "__identity__", {}, {"x"}, {}, false},
        {"  $f(x) -> y", P, "  $f(x) -> y", "__identity__", {"$f(x)"}, {"y"}, {}, false},
        {"  $f(x)", F, "TEMPLATE:  {_output}|FUNCTOR:$f(x)", "", {"x"}, {}, {}, true},
        {"a -> b -> c", P, "a -> b -> c", "__identity__", {"a"}, {"b -> c"}, {}, false},
        {"hello", F, "hello", "", {}, {}, {"No functor found in write expression: hello"}, false},
        {"$f({x}) x -> y", P, "$f({x}) x -> y", "__identity__", {"$f({x}) x"}, {"y"}, {}, false},
        {"x ->", P, "x ->", "", {}, {}, {"Invalid expression format: x ->"}, false},
        {"$nosuch(1)", F, "$nosuch(1)", "nosuch", {"1"}, {}, {"Unknown functor: nosuch"}, false},
        {"$shout({x})", F, "$shout({x})", "shout", {"{x}"}, {}, {}, true},
        {"v{version}_$pad({frame}).exr", F, "TEMPLATE:v{version}_{_output}.exr|FUNCTOR:$pad({frame})",
         "", {"{frame}", "{version}"}, {}, {}, true},
        {"{_output}/{b.c}/$pad({a}){z}", F, "TEMPLATE:{_output}/{b.c}/{_output}{z}|FUNCTOR:$pad({a})",
         "", {"{a}", "{b.c}", "{z}"}, {}, {}, true},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const auto expressions = parse(expected.text);
        // Each case here is free of nested calls, so the string yields exactly one expression.
        ASSERT_EQ(expressions.size(), 1u);
        const TarvoExpression& expression = expressions[0];
        EXPECT_EQ(expression.mode, expected.mode);
        EXPECT_EQ(expression.raw, expected.raw);
        EXPECT_EQ(expression.functor_name, expected.functorName);
        EXPECT_EQ(raws(expression), expected.inputs);
        EXPECT_EQ(expression.outputs, expected.outputs);
        // Options after a colon, as in "rest:+", stay out of outputs, but each output name still
        // gets its own functor output.
        ASSERT_EQ(expression.functor_outputs.size(), expected.outputs.size());
        EXPECT_EQ(expression.warnings, expected.warnings);
        EXPECT_EQ(expression.functor_info.has_value(), expected.hasInfo);
    }
}

TEST_F(ExpressionParserTest, FieldsOfAParseCall) {
    // The main call comes last in the list, after any nested calls. Here {name} is dynamic, while
    // {2} is read as the integer 2 and is not dynamic; "rest:+" becomes the output rest with the
    // options {"+"}.
    const auto expression = parse("$split({name}, {2}) -> first, rest:+").back();
    EXPECT_EQ(expression.functor_info->uid, "test.split");
    ASSERT_EQ(expression.inputs.size(), 2u);
    EXPECT_TRUE(expression.inputs[0].is_dynamic);
    EXPECT_EQ(expression.inputs[1].value, InputValue(2));
    EXPECT_FALSE(expression.inputs[1].is_dynamic);
    EXPECT_EQ(expression.functor_outputs[0].name, "first");
    EXPECT_TRUE(expression.functor_outputs[0].options.empty());
    EXPECT_EQ(expression.functor_outputs[1].options, Strings{"+"});
}

TEST_F(ExpressionParserTest, AliasMapResolvesToUid) {
    // An alias resolves through the map to the registered uid, a uid resolves directly, and an
    // unknown name gives an empty optional.
    EXPECT_EQ(parser_.resolveFunctorInfo("shout")->uid, "test.upper");
    EXPECT_EQ(parser_.resolveFunctorInfo("test.upper")->name, "upper");
    EXPECT_FALSE(parser_.resolveFunctorInfo("nosuch").has_value());
}

// Nested calls come first, in text order, and the main call reads their results
// through placeholders that name their graph indices.
struct NestedCase {
    std::string text;
    // Raw text of each nested call, in the order it appears in the text.
    Strings nestedRaws;
    Strings nestedInputs;  // inputs of the first nested call
    // Raw inputs of the main call, which read nested results as {__nested_N__}.
    Strings mainInputs;
};

TEST_F(ExpressionParserTest, NestedCalls) {
    const std::vector<NestedCase> cases = {
        {"$upper($lower({x}))", {"$lower({x})"}, {"{x}"}, {"{__nested_0__}"}},
        {"$join($a, $b({x}))", {"$a", "$b({x})"}, {}, {"{__nested_0__}", "{__nested_1__}"}},
        // The argument group reaches the last ")", so the first nested call swallows the second.
        {"$join($a(x), $b(y))", {"$a(x), $b(y)"}, {"x), $b(y"}, {"{__nested_0__}"}},
        // One level only: the innermost call stays text.
        {"$up($low($trim({x})))", {"$low($trim({x}))"}, {"$trim({x})"}, {"{__nested_0__}"}},
        {"$join({p}, $a({x})-v, 3)", {"$a({x})"}, {"{x}"}, {"{p}", "{__nested_0__}-v", "3"}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const auto expressions = parse(expected.text);
        // The nested calls come first, followed by one main expression.
        ASSERT_EQ(expressions.size(), expected.nestedRaws.size() + 1);
        for (std::size_t i = 0; i < expected.nestedRaws.size(); ++i) {
            EXPECT_EQ(expressions[i].raw, expected.nestedRaws[i]);
            // Every case here nests inside a format call, so each nested expression is in format
            // mode, has an empty functor name and has no outputs.
            EXPECT_EQ(expressions[i].functor_name, "");
            EXPECT_EQ(expressions[i].mode, ExpressionMode::Format);
            EXPECT_TRUE(expressions[i].outputs.empty());
        }
        EXPECT_EQ(raws(expressions[0]), expected.nestedInputs);
        EXPECT_EQ(raws(expressions.back()), expected.mainInputs);
        for (const auto& input : expressions.back().inputs) {
            // Every main input counts as dynamic except the literal 3, including text with a
            // placeholder inside it such as "{__nested_0__}-v".
            EXPECT_EQ(input.is_dynamic, input.raw != "3");
        }
    }
}

TEST_F(ExpressionParserTest, NestedParseCallsGetATemporaryOutput) {
    // Inside a parse call, the nested call becomes a parse expression with one generated output,
    // while the main call still reads it through {__nested_0__}.
    const auto expressions = parse("$split($lower({x}, {y})) -> a, b");
    ASSERT_EQ(expressions.size(), 2u);
    EXPECT_EQ(expressions[0].mode, ExpressionMode::Parse);
    EXPECT_EQ(expressions[0].outputs, Strings{"__temp_2__"});
    ASSERT_EQ(expressions[0].functor_outputs.size(), 1u);
    EXPECT_EQ(expressions[0].functor_outputs[0].name, "__temp_2__");
    EXPECT_EQ(expressions[0].functor_info->uid, "test.lower");
    EXPECT_EQ(raws(expressions[1]), Strings{"{__nested_0__}"});
    EXPECT_EQ(expressions[1].outputs, (Strings{"a", "b"}));
}

TEST_F(ExpressionParserTest, NestedCallWithUnknownFunctorWarnsOnItsOwnExpression) {
    // The unknown name is reported on the nested expression that holds it, not on the call that
    // reads it.
    const auto expressions = parse("$upper($nosuch({x}))");
    ASSERT_EQ(expressions.size(), 2u);
    EXPECT_EQ(expressions[0].warnings, Strings{"Unknown functor: nosuch"});
    EXPECT_TRUE(expressions[1].warnings.empty());
}

TEST_F(ExpressionParserTest, TemplateAroundANestedCall) {
    // Inputs come out sorted rather than in text order: {__nested_0__} precedes {version}. The
    // main raw keeps the original nested text inside its FUNCTOR part.
    const auto expressions = parse("v{version}_$pad($lower({frame})).exr");
    ASSERT_EQ(expressions.size(), 2u);
    EXPECT_EQ(expressions[0].raw, "$lower({frame})");
    EXPECT_EQ(expressions[1].raw, "TEMPLATE:v{version}_{_output}.exr|FUNCTOR:$pad($lower({frame}))");
    EXPECT_EQ(raws(expressions[1]), (Strings{"{__nested_0__}", "{version}"}));
}

// Placeholders name graph indices, so the nested calls of a later string count on
// from the expressions of the strings before it.
TEST_F(ExpressionParserTest, PlaceholderNumbersAreGraphWide) {
    // String 0 yields expressions 0 and 1, the empty string yields none, string 2 yields 2 to 4,
    // and string 3 yields 5 and 6, giving seven in all.
    const auto graph = parser_.parseExpressions(
        {"$upper($lower({x}))", "", "$join($a, $b({z}))", "$upper($lower({w}))"});
    ASSERT_EQ(graph.expressions.size(), 7u);
    EXPECT_EQ(raws(graph.expressions[1]), Strings{"{__nested_0__}"});
    EXPECT_EQ(graph.expressions[2].raw, "$a");
    EXPECT_EQ(graph.expressions[3].raw, "$b({z})");
    EXPECT_EQ(raws(graph.expressions[4]), (Strings{"{__nested_2__}", "{__nested_3__}"}));
    EXPECT_EQ(raws(graph.expressions[6]), Strings{"{__nested_5__}"});

    using Link = std::pair<std::pair<int, int>, std::pair<int, int>>;
    // Each link runs from a nested expression's output 0 to the reading expression's input at that
    // position; for example, $b at index 3 feeds input 1 of $join at index 4.
    const std::vector<Link> expected = {
        {{0, 0}, {1, 0}}, {{2, 0}, {4, 0}}, {{3, 0}, {4, 1}}, {{5, 0}, {6, 0}}};
    EXPECT_EQ(std::vector<Link>(graph.connections.begin(), graph.connections.end()), expected);
    // A string parsed alone numbers from 0, or from the index it is given.
    EXPECT_EQ(raws(parser_.parseExpressionString("$upper($lower({w}))", 5)[1]),
              Strings{"{__nested_5__}"});
}

TEST_F(ExpressionParserTest, ExtractNestedFunctorsKeepsSurroundingText) {
    // Numbering starts at the given index 3. Each call is replaced by its placeholder, and the
    // text between calls is kept.
    const auto [text, calls] = parser_.extractNestedFunctors("a, $x({b}) c, $y", 3);
    EXPECT_EQ(text, "a, {__nested_3__} c, {__nested_4__}");
    EXPECT_EQ(calls, (Strings{"$x({b})", "$y"}));
    const auto [plain, none] = parser_.extractNestedFunctors("");
    EXPECT_EQ(plain, "");
    EXPECT_TRUE(none.empty());
    const auto [spaced, two] = parser_.extractNestedFunctors("$a x $b");
    // A call without parentheses takes its trailing space, so "$a " is replaced whole and "x"
    // follows the placeholder directly.
    EXPECT_EQ(spaced, "{__nested_0__}x {__nested_1__}");
    EXPECT_EQ(two, (Strings{"$a ", "$b"}));
}

TEST_F(ExpressionParserTest, ParsingLogsNothingButTheListLine) {
    tarvo::testing::LogCapture log("tarvo.expression_parser");
    // Warnings such as "No functor found" and "Unknown functor" stay on the expressions; the only
    // log line is the debug count of strings.
    parser_.parseExpressions({"hello", "", "$nosuch(1)"});
    EXPECT_EQ(log.lines(), Strings{"debug: Processing 3 expression strings"});
}

}  // namespace
}  // namespace tarvo::core
