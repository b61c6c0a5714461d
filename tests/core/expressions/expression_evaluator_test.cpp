// Tests ExpressionEvaluator: graphs and single calls in both directions, and their failures.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/log_capture.h"
#include "expressions/dependency_graph.h"
#include "functors/input_value.h"
#include "tarvo/expressions/expression_evaluator.h"
#include "tarvo/expressions/expression_parser.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

using Strings = std::vector<std::string>;
using functors::inputValueToString;

using ParseHandler = std::function<ParseResult(const std::vector<InputValue>&,
                                               const std::vector<FunctorOutput>&,
                                               const FunctorContext&)>;
using FormatHandler =
    std::function<FormatResult(const std::vector<InputValue>&, const FunctorContext&)>;

// Forwards parse and format to handlers given at construction, so each test can script results,
// throws or side effects for both directions.
class ScriptedFunctor : public IFunctor {
public:
    ScriptedFunctor(ParseHandler onParse, FormatHandler onFormat)
        : onParse_(std::move(onParse)), onFormat_(std::move(onFormat)) {}
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override {
        return onParse_(inputs, outputs, context);
    }
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override {
        return onFormat_(inputs, context);
    }

private:
    ParseHandler onParse_;
    FormatHandler onFormat_;
};

// Empty when the call has fewer inputs, so a mapping can ignore missing arguments.
std::string text(const std::vector<InputValue>& inputs, std::size_t i) {
    return i < inputs.size() ? inputValueToString(inputs[i]) : "";
}

// Each input with its type: "s:abc", "i:7", "d:2.500000", "b:true".
std::string describe(const std::vector<InputValue>& inputs) {
    // Indexed by the variant's alternative index, so the order must follow InputValue's
    // alternatives: string, int, double, bool.
    static const char* const kTags[] = {"s:", "i:", "d:", "b:"};
    Strings parts;
    for (const auto& input : inputs) parts.push_back(kTags[input.index()] + inputValueToString(input));
    return joinStrings(parts, ",");
}

// Assigns values to outputs by position and stops at the shorter list; every value is stored as
// unambiguous text.
ParseResult parsed(const std::vector<FunctorOutput>& outputs, const Strings& values) {
    ParseResult result{true, "Success", {}};
    for (std::size_t i = 0; i < outputs.size() && i < values.size(); ++i) {
        result.outputs[outputs[i].name] = ResolvedValue{values[i], false};
    }
    return result;
}

FormatResult formatted(const std::string& output) { return {true, "Success", output, {}}; }

// Functors that map one text to one text, the same in both directions.
ParseHandler parseWith(std::function<std::string(const std::vector<InputValue>&)> map) {
    // The mapped text goes to the first output only.
    return [map](const auto& inputs, const auto& outputs, const auto&) {
        return parsed(outputs, {map(inputs)});
    };
}
FormatHandler formatWith(std::function<std::string(const std::vector<InputValue>&)> map) {
    return [map](const auto& inputs, const auto&) { return formatted(map(inputs)); };
}

class ExpressionEvaluatorTest : public ::testing::Test {
protected:
    ExpressionEvaluatorTest() : registry_("evaluator-test"), evaluator_(registry_) {
        // Empties the registry so that lookups see only the functors added below; BuiltinGraphTest
        // uses its own registry for the built-in set.
        registry_.clear();
        addMapping("upper", [](const auto& in) { return toUpper(text(in, 0)); });
        addMapping("lower", [](const auto& in) { return toLower(text(in, 0)); });
        addMapping("show", [](const auto& in) { return describe(in); });
        // Left-pads with zeros to four characters, so "42" becomes "0042"; longer text is kept as
        // it is.
        addMapping("pad", [](const auto& in) {
            const std::string value = text(in, 0);
            return std::string(value.size() < 4 ? 4 - value.size() : 0, '0') + value;
        });
        // split parses one text into underscore-separated outputs and formats by joining all its
        // inputs with '_'.
        add("split",
            [](const auto& in, const auto& outputs, const auto&) {
                return parsed(outputs, splitString(text(in, 0), '_'));
            },
            formatWith([](const auto& in) {
                Strings parts;
                for (const auto& input : in) parts.push_back(inputValueToString(input));
                return joinStrings(parts, "_");
            }));
        // count delivers an int marked ambiguous, used to show that linked outputs holding no text
        // are passed over.
        add("count",
            [](const auto&, const auto& outputs, const auto&) {
                ParseResult result{true, "Success", {}};
                result.outputs[outputs.at(0).name] = ResolvedValue{42, true};
                return result;
            },
            formatWith([](const auto&) { return std::string(); }));
        // fail reports failure with partial output and matches. boom throws std::runtime_error and
        // alien throws an int, to show which throws turn into messages.
        add("fail", [](const auto&, const auto&, const auto&) { return ParseResult{false, "nope", {}}; },
            [](const auto&, const auto&) { return FormatResult{false, "nope", "partial", {"m"}}; });
        add("boom",
            [](const auto&, const auto&, const auto&) -> ParseResult {
                throw std::runtime_error("boom");
            },
            [](const auto&, const auto&) -> FormatResult { throw std::runtime_error("boom"); });
        add("alien", [](const auto&, const auto&, const auto&) -> ParseResult { throw 7; },
            [](const auto&, const auto&) -> FormatResult { throw 7; });
        // matches reports match strings on format; a direct call passes them through and a
        // template drops them.
        add("matches", parseWith([](const auto&) { return std::string(); }),
            [](const auto&, const auto&) { return FormatResult{true, "Success", "m0", {"m0", "m1"}}; });
        // Each p functor records its name in calls_ when run, so tests can read the execution
        // order; name is captured by copy for each lambda.
        for (const std::string name : {"p0", "p1", "p2", "p3"}) {
            addMapping(name, [this, name](const auto&) {
                calls_.push_back(name);
                return name;
            });
        }
        // ghost is registered without a factory, so its information resolves but no instance can
        // be made ("Could not instantiate functor").
        TarvoFunctorInfo ghost;
        ghost.uid = "test.ghost";
        ghost.name = "ghost";
        registry_.registerFunctor(ghost, nullptr);
    }

    void add(const std::string& name, ParseHandler onParse, FormatHandler onFormat) {
        TarvoFunctorInfo info;
        // The "test." prefix forms the uid that functor_variables are keyed by, as "test.spy"
        // below.
        info.uid = "test." + name;
        info.name = name;
        info.module = "test";
        auto functor = std::make_shared<ScriptedFunctor>(std::move(onParse), std::move(onFormat));
        // The factory hands out the same shared instance each time, so state captured in the
        // handlers persists across calls.
        registry_.registerFunctor(info, [functor]() -> std::shared_ptr<IFunctor> { return functor; });
    }

    void addMapping(const std::string& name,
                    std::function<std::string(const std::vector<InputValue>&)> map) {
        add(name, parseWith(map), formatWith(map));
    }

    TarvoExpressionGraph compile(const Strings& texts) {
        // No aliases are passed here; BuiltinGraphTest shows the second argument mapping an alias
        // to a functor.
        return ExpressionParser(registry_, {}).parseExpressions(texts);
    }

    ParseResult run(const Strings& texts, const Context& context = {},
                    const TarvoConfig& config = {}) {
        FunctorContext caller;
        caller.context = context;
        return evaluator_.evaluateGraph(compile(texts), caller, config);
    }

    Registry registry_;
    ExpressionEvaluator evaluator_;
    Strings calls_;
};

using TextOutputs = std::map<std::string, std::string>;

// Any output holding something other than std::string, an empty value included, shows as "<not
// text>".
TextOutputs textOutputs(const ParseResult& result) {
    TextOutputs outputs;
    for (const auto& [name, value] : result.outputs) {
        const auto* held = std::any_cast<std::string>(&value.value);
        outputs[name] = held != nullptr ? *held : "<not text>";
    }
    return outputs;
}

struct GraphCase {
    Strings texts;
    Context context;
    bool success;
    std::string message;
    TextOutputs outputs;
};

const std::string kDone = "Graph evaluation completed";

TEST_F(ExpressionEvaluatorTest, GraphsEvaluate) {
    using S = std::string;
    // An expression without '->' delivers to "output". In call arguments, references read the
    // caller context, reach nested dictionaries by dot and take int values as text, but leave a
    // double as written. In template text an int value stays unsubstituted, and a context key
    // "_output" replaces the functor's result in its slot. Literals keep their types, while bare
    // and quoted words stay text with their quotes. A functor-less expression copies its text
    // inputs to its outputs.
    const std::vector<GraphCase> cases = {
        {{}, {}, true, "Empty graph", {}},
        {{"$split({name}) -> first, last", "$show({first}, {last})"},
         {{"name", S("ab_cd")}}, true, kDone, {{"first", "ab"}, {"last", "cd"}}},
        {{"$upper($lower({x}))"}, {{"x", S("MiXed")}}, true, kDone, {{"output", "MIXED"}}},
        {{"$split($lower({x})) -> a, b"}, {{"x", S("P_Q")}}, true, kDone, {{"a", "p"}, {"b", "q"}}},
        {{"$show({x}, $upper({x}))"}, {{"x", S("Ab")}}, true, kDone, {{"output", "s:Ab,s:AB"}}},
        {{"$show({7}, {2.5}, {true}, abc, 'q')"}, {}, true, kDone,
         {{"output", "i:7,d:2.500000,b:true,s:abc,s:'q'"}}},
        // A linked output replaces the whole input; otherwise references are substituted.
        {{"$split({n}) -> y, _z", "$show(v{y}) -> out"}, {{"n", S("1_2")}}, true, kDone,
         {{"out", "s:1"}, {"y", "1"}}},
        {{"$show(v{y}) -> out"}, {{"y", S("9")}}, true, kDone, {{"out", "s:v9"}}},
        {{"$show(v{y}) -> out"}, {}, true, kDone, {{"out", "s:v{y}"}}},
        // A linked output that is no text is passed over.
        {{"$count({n}) -> y", "$show({y}) -> out"}, {{"y", S("ctx")}}, true, kDone,
         {{"out", "s:ctx"}, {"y", "<not text>"}}},
        // Names that begin like "inf" or "nan" are substituted like any other.
        {{"$show({nano}, {info}, {NaN_count}) -> out"},
         {{"nano", S("n")}, {"info", S("i")}, {"NaN_count", S("c")}}, true, kDone,
         {{"out", "s:n,s:i,s:c"}}},
        {{"$show({a.b}, {n}, {f}) -> out"},
         {{"a", Context{{"b", S("x")}}}, {"n", 5}, {"f", 2.5}}, true, kDone,
         {{"out", "s:x,s:5,s:{f}"}}},
        {{"{a}, {7} -> x, y"}, {{"a", S("abc")}}, true, kDone, {{"x", "abc"}, {"y", "<not text>"}}},
        {{"v{version}_$pad({frame}).exr"}, {{"version", S("003")}, {"frame", S("42")}}, true, kDone,
         {{"output", "v003_0042.exr"}}},
        {{"v{version}_$pad({frame}).exr"}, {{"version", 3}, {"frame", S("42")}}, true, kDone,
         {{"output", "v{version}_0042.exr"}}},
        {{"v{version}_$pad({frame}).exr"}, {{"_output", S("X")}, {"frame", S("42")}}, true, kDone,
         {{"output", "v{version}_X.exr"}}},
        {{"v$matches({x})"}, {}, true, kDone, {{"output", "vm0"}}},
    };
    // SCOPED_TRACE prints the texts of a failing case; all cases share one fixture, evaluator and
    // registry.
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::PrintToString(expected.texts));
        const ParseResult result = run(expected.texts, expected.context);
        EXPECT_EQ(result.success, expected.success);
        EXPECT_EQ(result.message, expected.message);
        EXPECT_EQ(textOutputs(result), expected.outputs);
    }
}

TEST_F(ExpressionEvaluatorTest, GraphsFail) {
    using S = std::string;
    // A message names the failing expression's direction and index: read when it has '->', write
    // otherwise. Unknown functors, plain text with no call, a functor without a factory, a
    // std::runtime_error and a template with '|' before or after the call each give their own
    // message, and a failure leaves no outputs, even from expressions that succeeded.
    const std::vector<GraphCase> cases = {
        {{"$fail({x}) -> y"}, {}, false, "Failed to evaluate read expression 0: nope", {}},
        {{"$upper({x})", "$fail({x})"}, {}, false, "Failed to evaluate write expression 1: nope", {}},
        {{"$nosuch({x})"}, {}, false,
         "Failed to evaluate write expression 0: No functor information for expression: $nosuch({x})",
         {}},
        {{"$nosuch({x}) -> y"}, {}, false,
         "Failed to evaluate read expression 0: No functor information for expression: "
         "$nosuch({x}) -> y",
         {}},
        {{"hello"}, {}, false,
         "Failed to evaluate write expression 0: No functor information for expression: hello", {}},
        {{"$ghost({x})"}, {}, false,
         "Failed to evaluate write expression 0: Could not instantiate functor: ghost", {}},
        {{"$split({n}) -> a, b", "$lower({a}) -> c", "$boom({c}) -> d"}, {{"n", S("x_y")}}, false,
         "Failed to evaluate read expression 2: Error executing read functor boom: boom", {}},
        {{"$boom({x})"}, {}, false,
         "Failed to evaluate write expression 0: Error executing write functor boom: boom", {}},
        {{"v$fail({x})"}, {}, false, "Failed to evaluate write expression 0: nope", {}},
        {{"v$boom({x})"}, {}, false, "Failed to evaluate write expression 0: Template error: boom", {}},
        {{"v$ghost({x})"}, {}, false,
         "Failed to evaluate write expression 0: Could not instantiate functor", {}},
        {{"v$nosuch({x})"}, {}, false,
         "Failed to evaluate write expression 0: No functor information for template expression", {}},
        {{"a|b$pad({x})"}, {}, false,
         "Failed to evaluate write expression 0: Invalid template expression format", {}},
        {{"$pad({x})|"}, {}, false,
         "Failed to evaluate write expression 0: Invalid template expression format", {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::PrintToString(expected.texts));
        const ParseResult result = run(expected.texts, expected.context);
        EXPECT_EQ(result.success, expected.success);
        EXPECT_EQ(result.message, expected.message);
        EXPECT_TRUE(result.outputs.empty());
    }
}

// Context values that each name the next key twice would double the input
// text with every key; the evaluation fails at the bound instead.
TEST_F(ExpressionEvaluatorTest, InputsThatMultiplyFail) {
    Context context;
    for (int i = 0; i < 40; ++i) {
        // Zero-padded to two digits, so every key has three characters and keys sort in chain
        // order.
        const auto key = [](int n) { return std::string(n < 10 ? "k0" : "k") + std::to_string(n); };
        context[key(i)] = "{" + key(i + 1) + "}{" + key(i + 1) + "}";
    }
    const ParseResult result = run({"$upper({k00})"}, context);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message,
              "Failed to resolve the inputs of expression 0: Substituted text passes the limit of "
              "16777216 bytes at key 'k21'");
}

TEST_F(ExpressionEvaluatorTest, FirstFailureStopsTheRest) {
    // Expressions 0 and 2 need only context and start in the queue. Expression 1 becomes ready
    // after 0 and queues behind 2; expression 3 would follow 1.
    const auto result = run({"$p0({s}) -> a", "$fail({a}) -> b", "$p1({s}) -> c", "$p2({b}) -> d"});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Failed to evaluate read expression 1: nope");
    // The order is 0, 2, 1, 3: p1 ran before the failure, p2 never runs.
    EXPECT_EQ(calls_, (Strings{"p0", "p1"}));
}

TEST_F(ExpressionEvaluatorTest, ExceptionsOfOtherTypesPropagate) {
    // A std::runtime_error becomes a message, as in GraphsFail, but an int thrown by a functor
    // escapes evaluateGraph from read, write and template expressions alike.
    EXPECT_THROW(run({"$alien({x}) -> y"}), int);
    EXPECT_THROW(run({"$alien({x})"}), int);
    EXPECT_THROW(run({"v$alien({x})"}), int);
}

TEST_F(ExpressionEvaluatorTest, OrderIsFirstInFirstOutAndHighestIndexDelivers) {
    // p1 waits for p0, so p2 runs before it; both deliver x and index 2 wins.
    const auto result = run({"$p0({s}) -> a", "$p1({a}) -> x", "$p2({s}) -> x"});
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(calls_, (Strings{"p0", "p2", "p1"}));
    // The output map keeps x from the highest index that delivered it, even though p1 ran last.
    EXPECT_EQ(textOutputs(result), (TextOutputs{{"a", "p0"}, {"x", "p2"}}));
}

TEST_F(ExpressionEvaluatorTest, HandBuiltConnections) {
    auto graph = compile({"$p0 -> a", "$p1 -> b", "$p2 -> c", "$p3 -> d"});
    // These expressions take no inputs, so the parser links nothing and the connections can be set
    // by hand.
    ASSERT_TRUE(graph.connections.empty());
    // The first number of each end is an expression index: edges 0→3 and 1→2 give the order 0, 1,
    // 3, 2.
    graph.connections = {{{0, 0}, {3, 0}}, {{1, 0}, {2, 0}}};
    auto result = evaluator_.evaluateGraph(graph, {}, {});
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(calls_, (Strings{"p0", "p1", "p3", "p2"}));

    // A two-expression cycle is reported, and nothing is run.
    graph.connections = {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}};
    result = evaluator_.evaluateGraph(graph, {}, {});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Circular dependencies detected in expression graph");

    // An endpoint beyond the four expressions makes the ordering step fail.
    graph.connections = {{{0, 0}, {7, 0}}};
    result = evaluator_.evaluateGraph(graph, {}, {});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Error determining execution order");

    // Connections with a negative index at either end do not stop the evaluation.
    graph.connections = {{{-1, 0}, {1, 0}}, {{2, 0}, {-3, 0}}};
    result = evaluator_.evaluateGraph(graph, {}, {});
    EXPECT_TRUE(result.success) << result.message;
}

// A functor may give the graph it runs in new expressions (a graph edited from
// Python, say). Such an edit keeps the list it replaces until the call ends, as
// the bindings' setters do, and the evaluation goes on with that list.
TEST_F(ExpressionEvaluatorTest, ExpressionsReplacedMidEvaluationAreEvaluatedToTheEnd) {
    TarvoExpressionGraph graph;
    std::vector<std::vector<TarvoExpression>> retired;
    addMapping("swap", [&](const auto&) {
        // The moved-out list is kept alive in retired, so the expressions being evaluated outlive
        // the swap; swap records no call, so only p1 and p2 appear in calls_.
        retired.push_back(std::move(graph.expressions));
        graph.expressions = {};
        return std::string("swapped");
    });
    // Assigned after swap is registered; the lambda captures graph by reference and empties this
    // same object during the run.
    graph = compile({"$swap({s}) -> a", "$p1({s}) -> b", "$p2({a}) -> c"});
    FunctorContext caller;
    caller.context = {{"s", std::string("x")}};
    const ParseResult result = evaluator_.evaluateGraph(graph, caller, {});
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(calls_, (Strings{"p1", "p2"}));
    EXPECT_EQ(textOutputs(result), (TextOutputs{{"a", "swapped"}, {"b", "p1"}, {"c", "p2"}}));
}

TEST_F(ExpressionEvaluatorTest, LowerIndexWinsAmongLinkedProducers) {
    // p0 and p1 both feed x to show. The linked input comes from the lower index, while the final
    // map keeps the higher index's x, as in the FIFO test above.
    const auto result = run({"$p0({s}) -> x", "$p1({s}) -> x", "$show({x}) -> out"});
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(textOutputs(result).at("out"), "s:p0");
    EXPECT_EQ(textOutputs(result).at("x"), "p1");
}

TEST_F(ExpressionEvaluatorTest, VariablesLaterSourcesWin) {
    TarvoConfig config;
    // The context value of v beats both the variables and the global, and g, set only globally,
    // still resolves.
    config.global_variables = {{"v", std::string("global")}, {"g", std::string("only-global")}};
    FunctorContext caller;
    caller.variables = {{"v", std::string("variables")}};
    caller.context = {{"v", std::string("context")}};
    const auto result =
        evaluator_.evaluateGraph(compile({"$show({v}, {g}) -> out"}), caller, config);
    EXPECT_EQ(textOutputs(result).at("out"), "s:context,s:only-global");
}

// The functor's context keeps the caller's parent, segment and context. Its variables merge
// globals, then entries under this functor's uid, then the caller's: v stays global, w is
// overridden by the functor entry and u by the caller, while entries under other uids are ignored.
TEST_F(ExpressionEvaluatorTest, FunctorSeesConfiguredAndCallerVariables) {
    FunctorContext seen;
    add("spy", [&seen](const auto&, const auto& outputs, const auto& context) {
        seen = context;
        return parsed(outputs, {});
    }, formatWith([](const auto&) { return std::string(); }));

    TarvoConfig config;
    config.global_variables = {{"v", std::string("g")}, {"w", std::string("g")}};
    config.functor_variables = {
        {"test.spy", Context{{"w", std::string("f")}, {"u", std::string("f")}}},
        {"test.other", Context{{"v", std::string("other")}}},
    };
    FunctorContext caller;
    caller.context = {{"k", std::string("c")}};
    caller.parent = "/root";
    caller.segment = "seg";
    caller.variables = {{"u", std::string("caller")}};
    const auto result = evaluator_.evaluateGraph(compile({"$spy({k}) -> o"}), caller, config);
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(seen.parent, "/root");
    EXPECT_EQ(seen.segment, "seg");
    EXPECT_EQ(std::any_cast<std::string>(seen.context.at("k")), "c");
    ASSERT_EQ(seen.variables.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(seen.variables.at("v")), "g");
    EXPECT_EQ(std::any_cast<std::string>(seen.variables.at("w")), "f");
    EXPECT_EQ(std::any_cast<std::string>(seen.variables.at("u")), "caller");

    // Functor variables that are no dictionary are ignored.
    config.functor_variables = {{"test.spy", std::string("not a dictionary")}};
    // With a non-dictionary entry only the two globals remain.
    const auto context = ExpressionEvaluator::createFunctorContext(
        *registry_.getFunctorInfo("spy"), FunctorContext{}, config);
    EXPECT_EQ(context.variables.size(), 2u);
}

TEST_F(ExpressionEvaluatorTest, IdentityExpressionCopiesTextInputs) {
    // No functor: inputs are copied to outputs by position. Text passes through unambiguous, the
    // int leaves y without a value, z has no input at all, and the message is empty.
    const auto expression = compile({"{a}, {7} -> x, y, z"}).expressions.at(0);
    const std::vector<InputValue> inputs = {std::string("abc"), 7};
    const auto result = evaluator_.evaluateParseExpression(expression, inputs, {}, {});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "");
    ASSERT_EQ(result.outputs.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(result.outputs.at("x").value), "abc");
    EXPECT_FALSE(result.outputs.at("y").value.has_value());
    EXPECT_FALSE(result.outputs.at("z").value.has_value());
    EXPECT_FALSE(result.outputs.at("x").is_ambiguous);
}

TEST_F(ExpressionEvaluatorTest, SingleExpressionResultsPassThrough) {
    const auto failing = compile({"v$fail({x})"}).expressions.at(0);
    // A direct format call returns the functor's failure message, partial output and matches
    // unchanged.
    const auto result = evaluator_.evaluateFormatExpression(failing, {std::string("a")}, {}, {});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "nope");
    EXPECT_EQ(result.output, "partial");

    const auto plain = compile({"$matches({x})"}).expressions.at(0);
    const auto direct = evaluator_.evaluateFormatExpression(plain, {}, {}, {});
    EXPECT_EQ(direct.matches, (Strings{"m0", "m1"}));

    // Template results drop the functor's matches.
    const auto templated = compile({"v$matches({x})"}).expressions.at(0);
    const auto filled = evaluator_.evaluateFormatExpression(templated, {}, {}, {});
    EXPECT_EQ(filled.message, "Template formatted successfully");
    EXPECT_TRUE(filled.matches.empty());

    TarvoExpression broken = templated;
    // A raw text altered by hand to "TEMPLATE:v{_output}" no longer passes the template check.
    broken.raw = "TEMPLATE:v{_output}";
    EXPECT_EQ(evaluator_.evaluateFormatExpression(broken, {}, {}, {}).message,
              "Invalid template expression format");
}

TEST(SubstituteVariablesTest, KeysInOrderWithoutRescanningTheSameKey) {
    using E = ExpressionEvaluator;
    // Each key is applied once over the whole text: a's value brings in {b}, which b then
    // replaces. A value naming its own key is left as it is, and missing keys stay written.
    EXPECT_EQ(E::substituteVariables("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "xx");
    EXPECT_EQ(E::substituteVariables("{a}{b}", {{"a", "x"}}), "x{b}");
    EXPECT_EQ(E::substituteVariables("{a}{a}", {{"a", "{a}"}}), "{a}{a}");
    EXPECT_EQ(E::substituteVariables("{b}{a}", {{"b", "{a}"}}), "{a}{a}");
    EXPECT_EQ(E::substituteVariables("", {{"a", "x"}}), "");
    // formatInputValue returns non-text inputs unchanged and substitutes only text.
    EXPECT_EQ(E::formatInputValue(5, {{"a", "x"}}), InputValue(5));
    EXPECT_EQ(E::formatInputValue(std::string("{a}"), {{"a", "x"}}), InputValue(std::string("x")));
}

TEST(DependencyGraphTest, FirstInFirstOutOrder) {
    DependencyGraph graph;
    // Nodes leave in the order they became ready, so 0 and 1 come before 3 and 2.
    for (int node = 0; node < 4; ++node) graph.addNode(node);
    graph.addEdge(0, 3);
    graph.addEdge(1, 2);
    EXPECT_EQ(graph.topologicalOrder(), (std::vector<int>{0, 1, 3, 2}));

    DependencyGraph twice;
    // addEdge creates missing nodes, and a repeated edge still yields each node once.
    twice.addEdge(0, 1);
    twice.addEdge(0, 1);
    EXPECT_EQ(twice.topologicalOrder(), (std::vector<int>{0, 1}));

    DependencyGraph cycle;
    cycle.addEdge(0, 1);
    cycle.addEdge(1, 0);
    cycle.addNode(2);
    EXPECT_EQ(cycle.nodeCount(), 3u);
    // Nodes on a cycle never become ready, so only 2 is ordered while the count stays three.
    EXPECT_EQ(cycle.topologicalOrder(), std::vector<int>{2});
}

// evaluateGraph runs single expressions through the virtual table.
class FixedEvaluator : public ExpressionEvaluator {
public:
    using ExpressionEvaluator::ExpressionEvaluator;
    // Every format call returns "fixed", so the graph's write output shows the override was used.
    FormatResult evaluateFormatExpression(const TarvoExpression&, const std::vector<InputValue>&,
                                          const FunctorContext&, const TarvoConfig&) override {
        return {true, "", "fixed", {}};
    }
};

TEST_F(ExpressionEvaluatorTest, DerivedEvaluatorReplacesSingleExpressions) {
    FixedEvaluator fixed(registry_);
    const auto result = fixed.evaluateGraph(compile({"$upper({x})"}), {}, {});
    EXPECT_EQ(textOutputs(result), (TextOutputs{{"output", "fixed"}}));
}

TEST_F(ExpressionEvaluatorTest, LogsTheExpressionCount) {
    tarvo::testing::LogCapture log("tarvo.expression_evaluator");
    // An empty graph logs exactly one debug line, captured from the named logger.
    evaluator_.evaluateGraph({}, {}, {});
    EXPECT_EQ(log.lines(), Strings{"debug: Starting graph evaluation with 0 expressions"});
}

}  // namespace
}  // namespace tarvo::core

namespace tarvo::core {
namespace {

TEST(BuiltinGraphTest, BuiltInFunctorsByAliasAndQualifiedName) {
    Registry registry("evaluator-builtins");
    // A fresh registry holds the built-ins: "shout" is an alias for uppercase, "tarvo.lower" a
    // qualified name and "title" a bare one.
    const auto graph = ExpressionParser(registry, {{"shout", "uppercase"}})
                           .parseExpressions({"s_{x}_$shout($tarvo.lower({x})).txt",
                                              "$title({y}) -> t"});
    FunctorContext caller;
    caller.context = {{"x", std::string("MiXed")}, {"y", std::string("word")}};
    const auto result = ExpressionEvaluator(registry).evaluateGraph(graph, caller, {});
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(std::any_cast<std::string>(result.outputs.at("t").value), "Word");

    // The template write is run alone here, and its output checked.
    const auto write = ExpressionParser(registry, {{"shout", "uppercase"}})
                           .parseExpressions({"s_{x}_$shout($tarvo.lower({x})).txt"});
    const auto text = ExpressionEvaluator(registry).evaluateGraph(write, caller, {});
    ASSERT_TRUE(text.success) << text.message;
    // The context braces keep the original case, while the nested calls lower and then upper it.
    EXPECT_EQ(std::any_cast<std::string>(text.outputs.at("output").value), "s_MiXed_MIXED.txt");
}

}  // namespace
}  // namespace tarvo::core
