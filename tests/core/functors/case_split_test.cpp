// Tests the split functors in parse and format direction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarvo/functors/case_split.h"

namespace tarvo::functors {
namespace {

// Chooses which of the two split functors `make` builds, so one row table can drive both camel and
// snake splitting.
enum class Split { Camel, Snake };

// Returns the functor through the abstract base, so `parse` and `format` run through the virtual
// interface. Any kind other than `Camel` yields the snake functor.
std::shared_ptr<AbstractSplitPartsFunctor> make(Split kind) {
    if (kind == Split::Camel) return std::make_shared<SplitCamelCaseFunctor>();
    return std::make_shared<SplitSnakeCaseFunctor>();
}

// One output as it is compared: its name, its value as text, and whether the functor flagged it
// ambiguous. `ambiguous` defaults to false, so rows only spell it out for greedy spans.
struct Expected {
    std::string name;
    std::string value;
    bool ambiguous = false;
};

// One parse case, named by `label` for the failure trace. `message` defaults to "Success", so only
// failing rows give a last member. `expectParse` compares `values` with the outputs on every row.
// A failing row therefore leaves `values` empty, and in doing so also asserts that the functor
// returned no outputs.
struct ParseRow {
    std::string label;
    Split kind;
    std::vector<InputValue> inputs;
    std::vector<FunctorOutput> outputs;
    // Plain context values. Rows use them to anchor a greedy output on known text, or to check an
    // explicitly indexed one.
    Context context;
    std::vector<Expected> values;  // read when the message is "Success"
    std::string message = "Success";
};

// Wraps a plain `Context` as the `context` member of an otherwise default-constructed
// `FunctorContext`.
FunctorContext withContext(const Context& context) {
    FunctorContext functorContext;
    functorContext.context = context;
    return functorContext;
}

// Runs one row through a fresh functor. It checks that `success` is true exactly when the message
// is "Success". It then compares outputs index by index, in the order `result.outputs` yields
// them. That is why rows list expected outputs sorted by name.
void expectParse(const ParseRow& row) {
    // All rows run inside one `TEST`, so the label is what tells a maintainer which row failed.
    SCOPED_TRACE(row.label);
    const ParseResult result =
        make(row.kind)->parse(row.inputs, row.outputs, withContext(row.context));
    EXPECT_EQ(result.message, row.message);
    EXPECT_EQ(result.success, row.message == "Success");
    std::vector<Expected> actual;
    for (const auto& [name, resolved] : result.outputs) {
        // Every resolved value must hold a `std::string`, even for integer or double input.
        // Otherwise `any_cast` throws `std::bad_any_cast`.
        actual.push_back({name, std::any_cast<std::string>(resolved.value), resolved.is_ambiguous});
    }
    // An `ASSERT` inside a helper returns only from the helper. A size mismatch therefore skips
    // the index loop, which would read past the shorter vector, and the remaining rows still run.
    ASSERT_EQ(actual.size(), row.values.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].name, row.values[i].name);
        EXPECT_EQ(actual[i].value, row.values[i].value) << actual[i].name;
        EXPECT_EQ(actual[i].ambiguous, row.values[i].ambiguous) << actual[i].name;
    }
}

// A named empty string, so the empty-text row passes one `std::string` input rather than an empty
// input list.
const std::string kEmpty;

// Traced example: "greedy before required" splits `a_b_c_d` into four parts. `x` and `z` take one
// part each, and greedy `y` gets the two between them, rejoined as `b_c` and flagged ambiguous.
// With `a_b` and outputs `x+`, `y`, `z`, only two parts exist for three outputs, so the functor
// reports that `z` has no part. With `a_b_c_d_e` and two optional greedy outputs, the split is two
// parts and three parts.
TEST(SplitFunctorTest, ParseDistributesPartsOverOutputs) {
    const Split camel = Split::Camel;
    const Split snake = Split::Snake;
    // Camel-splits into `foo`, `Bar` and `Baz`, so valid indices run from 0 to 2 and from -1 to
    // -3. Index 3 and index -4 fail with "Invalid index range". `-5-0` clamps to part 0, and
    // `-2-9` clamps to parts 1 and 2, giving `barBaz`.
    const std::string foo = "fooBarBaz";
    // Rows list the expected outputs in name order.
    const std::vector<ParseRow> rows = {
        // Camel and snake boundaries; parts are lower-cased.
        {"camel lower to upper", camel, {foo}, {{"a", {}}, {"b", {}}, {"c", {}}}, {},
         {{"a", "foo"}, {"b", "bar"}, {"c", "baz"}}},
        {"camel capital run", camel, {std::string("HTTPServer")}, {{"a", {}}, {"b", {}}}, {},
         {{"a", "http"}, {"b", "server"}}},
        {"camel single capital run", camel, {std::string("ABc")}, {{"a", {}}, {"b", {}}}, {},
         {{"a", "a"}, {"b", "bc"}}},
        {"camel all capitals", camel, {std::string("ABC")}, {{"a", {}}, {"b", {"?"}}}, {},
         {{"a", "abc"}}},
        {"camel digit before capital", camel, {std::string("file2Name")}, {{"a", {}}, {"b", {"?"}}},
         {}, {{"a", "file2name"}}},
        {"camel underscore", camel, {std::string("foo_Bar")}, {{"a", {}}, {"b", {"?"}}}, {},
         {{"a", "foo_bar"}}},
        {"camel without letters", camel, {std::string("123")}, {{"a", {}}}, {}, {},
         "No parts found in: 123"},
        {"camel integer input", camel, {42}, {{"a", {}}}, {}, {}, "No parts found in: 42"},
        {"snake empty field", snake, {std::string("a__b")}, {{"x", {}}, {"y", {}}, {"z", {}}}, {},
         {{"x", "a"}, {"y", ""}, {"z", "b"}}},
        {"snake trailing separator", snake, {std::string("a_")}, {{"x", {}}, {"y", {"?"}}}, {},
         {{"x", "a"}}},
        {"snake double input", snake, {1.5}, {{"x", {}}}, {}, {{"x", "1.500000"}}},

        // Greedy and optional outputs.
        {"greedy rest", camel, {foo}, {{"first", {}}, {"rest", {"+"}}}, {},
         {{"first", "foo"}, {"rest", "barBaz", true}}},
        {"greedy before required", snake, {std::string("a_b_c_d")},
         {{"x", {}}, {"y", {"+"}}, {"z", {}}}, {},
         {{"x", "a"}, {"y", "b_c", true}, {"z", "d"}}},
        {"greedy with too few parts", snake, {std::string("a_b")},
         {{"x", {"+"}}, {"y", {}}, {"z", {}}}, {}, {}, "Not enough parts for output z"},
        {"greedy optional leaves one each", snake, {std::string("a_b_c_d")},
         {{"x", {"?", "+"}}, {"y", {}}}, {}, {{"x", "a_b_c", true}, {"y", "d"}}},
        {"two greedy optionals share", snake, {std::string("a_b_c_d_e")},
         {{"x", {"?", "+"}}, {"y", {"+", "?"}}}, {}, {{"x", "a_b", true}, {"y", "c_d_e", true}}},
        {"greedy optionals around a required", snake, {std::string("a_b_c_d_e_f")},
         {{"x", {"?", "+"}}, {"y", {}}, {"z", {"?", "+"}}}, {},
         {{"x", "a_b", true}, {"y", "c"}, {"z", "d_e_f", true}}},
        {"not enough parts", snake, {std::string("a")}, {{"x", {}}, {"y", {}}}, {}, {},
         "Not enough parts for output y"},
        {"optional without part", snake, {std::string("a")}, {{"x", {}}, {"y", {"?"}}}, {},
         {{"x", "a"}}},

        // Indices and ranges.
        {"negative index", camel, {foo}, {{"a", {"-1"}}, {"b", {}}}, {},
         {{"a", "baz"}, {"b", "foo"}}},
        {"overlapping ranges", camel, {foo}, {{"x", {"0-1"}}, {"y", {"1--1"}}}, {},
         {{"x", "fooBar"}, {"y", "barBaz"}}},
        {"ranges clamped", camel, {foo}, {{"x", {"-5-0"}}, {"y", {"-2-9"}}}, {},
         {{"x", "foo"}, {"y", "barBaz"}}},
        {"range past the end", camel, {foo}, {{"x", {"5-7"}}}, {}, {}, "Invalid index range"},
        {"optional range past the end", camel, {foo}, {{"x", {"5-7", "?"}}}, {}, {}},
        {"index past the end", camel, {foo}, {{"x", {"3"}}}, {}, {}, "Invalid index range"},
        {"negative index before the start", camel, {foo}, {{"x", {"-4"}}}, {}, {},
         "Invalid index range"},
        {"index options read like stoi", snake, {std::string("a_b_c")},
         {{"p", {"2x"}}, {"q", {" +1"}}, {"r", {"1-99999999999"}}, {"s", {"0", "2"}}}, {},
         {{"p", "c"}, {"q", "b"}, {"r", "b"}, {"s", "c"}}},
        {"options that are no index", snake, {std::string("a_b_c")},
         {{"x", {"abc"}}, {"y", {"-999"}}, {"z", {"99999999999-1"}}}, {},
         {{"x", "a"}, {"y", "b"}, {"z", "c"}}},
        {"explicit parts inside a greedy span", snake, {std::string("a_b_c")},
         {{"m", {"1"}}, {"g", {"+"}}}, {}, {{"g", "a_b_c", true}, {"m", "b"}}},
        {"later output of the same name wins", snake, {std::string("a_b")},
         {{"x", {"0"}}, {"x", {"1"}}}, {}, {{"x", "b"}}},

        // Context anchoring and checking.
        {"anchored greedy", camel, {foo}, {{"first", {}}, {"rest", {"+"}}},
         {{"rest", std::string("BarBaz")}}, {{"first", "foo"}, {"rest", "barBaz"}}},
        {"anchored by dotted key", camel, {foo}, {{"first", {}}, {"shot.rest", {"+"}}},
         {{"shot", Context{{"rest", std::string("BARBAZ")}}}},
         {{"first", "foo"}, {"shot.rest", "barBaz"}}},
        {"anchor in the middle", snake, {std::string("a_b_c_d")},
         {{"x", {"+"}}, {"y", {"+"}}, {"z", {"+"}}}, {{"y", std::string("B_C")}},
         {{"x", "a"}, {"y", "b_c"}, {"z", "d"}}},
        {"first window wins", snake, {std::string("a_b_a_b")}, {{"x", {}}, {"y", {"+"}}},
         {{"y", std::string("a_b")}}, {{"x", "a"}, {"y", "a_b"}}},
        {"single-part window", snake, {std::string("a_b_a")}, {{"x", {}}, {"y", {"+"}}},
         {{"y", std::string("A")}}, {{"x", "b"}, {"y", "a"}}},
        {"unanchored greedy is not compared", snake, {std::string("a_b")}, {{"x", {"+"}}},
         {{"x", std::string("zz")}}, {{"x", "a_b", true}}},
        {"context of another type is ignored", snake, {std::string("a_b")}, {{"x", {"+"}}},
         {{"x", 5}}, {{"x", "a_b", true}}},
        {"distributed output is not compared", snake, {std::string("a_b")},
         {{"x", {}}, {"y", {}}}, {{"x", std::string("zzz")}}, {{"x", "a"}, {"y", "b"}}},
        {"explicit index matches context", snake, {std::string("a_b")}, {{"x", {"0"}}},
         {{"x", std::string("A")}}, {{"x", "a"}}},
        {"explicit index against context", snake, {std::string("a_b")}, {{"x", {"0"}}},
         {{"x", std::string("b")}}, {}, "Context value for 'x' doesn't match parts"},
        {"anchor across an explicit part", snake, {std::string("a_b_c")},
         {{"m", {"1"}}, {"g", {"+"}}}, {{"g", std::string("a_c")}}, {},
         "Context value for 'g' doesn't match parts"},

        // Inputs and outputs.
        {"empty text", snake, {kEmpty}, {{"x", {}}}, {}, {}},
        {"no input", snake, {}, {{"x", {}}}, {}, {}, "No input value provided"},
        {"two inputs", snake, {std::string("a"), std::string("b")}, {{"x", {}}}, {}, {},
         "Split functor expects exactly one input value"},
        {"no outputs", snake, {std::string("a")}, {}, {}, {}, "No outputs specified"},
    };
    // Rows run in one loop under their labels. The "later output of the same name wins" row shows
    // results are keyed by name: two specs named `x` leave a single entry, holding the second
    // spec's part.
    for (const ParseRow& row : rows) expectParse(row);
}

// Each row gives the expected joined text, or an empty text with the failure message. A row of
// only blank values fails with "Nothing to write", and an empty input list fails with its own
// message. Traced: the camel join of `Foo` and `BAR` lowers the first letter of the first part and
// raises the first letter of each later part, keeping the rest as it is. Non-string inputs are
// turned into text first, so `1`, `x`, `true` becomes `1XTrue`.
TEST(SplitFunctorTest, FormatJoinsTrimmedValues) {
    struct Row {
        Split kind;
        std::vector<InputValue> inputs;
        std::string output;
        std::string message = "Success";
    };
    const std::vector<Row> rows = {
        {Split::Camel, {std::string(" foo "), std::string("bar")}, "fooBar"},
        {Split::Camel, {std::string("Foo"), std::string("BAR")}, "fooBAR"},
        {Split::Camel, {1, std::string("x"), true}, "1XTrue"},
        {Split::Snake, {std::string("a"), std::string("\t\r\n "), std::string("B")}, "a_B"},
        // Only space, tab, line feed and carriage return count as blank.
        {Split::Snake, {std::string("\va")}, "\va"},
        {Split::Camel, {std::string(" "), std::string("\n")}, "", "Nothing to write"},
        {Split::Snake, {}, "", "No input values provided"},
    };
    // Loops by index so `SCOPED_TRACE` can name each row by number, since `Row` has no label.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const Row& row = rows[i];
        // `format` is called with a default `FunctorContext`. The split functors read nothing from
        // it in these rows.
        const FormatResult result = make(row.kind)->format(row.inputs, {});
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.success, row.message == "Success");
        EXPECT_EQ(result.output, row.output);
    }
}

// `splitStringToParts` keeps each part's original case; only `parse` lower-cases. A trailing
// capital run stays one part, so `aBC` gives `a` and `BC`. `combinePartsToString` drops empty
// parts before joining, so `Foo`, empty, `bAR` gives `fooBAR`.
TEST(SplitFunctorTest, CamelPartsKeepTheirCaseUntilParse) {
    const SplitCamelCaseFunctor camel;
    EXPECT_EQ(camel.splitStringToParts("HTTPServer"), (std::vector<std::string>{"HTTP", "Server"}));
    EXPECT_EQ(camel.splitStringToParts("aBC"), (std::vector<std::string>{"a", "BC"}));
    EXPECT_TRUE(camel.splitStringToParts("").empty());
    EXPECT_EQ(camel.combinePartsToString({"Foo", "", "bAR"}), "fooBAR");
    EXPECT_EQ(camel.combinePartsToString({}), "");
}

// 1 << 20 is 1048576. The shift is evaluated as `int`, which holds it, and then converted to
// `std::size_t`.
constexpr std::size_t kMebibyte = 1 << 20;

// Each input is around a mebibyte long. The test checks only the results, so it passes only if
// splitting and option parsing finish on inputs of that size.
TEST(SplitFunctorTest, LongWordsAndOptionsDoNotExhaustTheStack) {
    std::string word;
    while (word.size() < kMebibyte) word += "fooBar";
    const std::vector<FunctorOutput> outputs = {{"first", {}}, {"rest", {"+"}}};
    const ParseResult camel = SplitCamelCaseFunctor().parse({word}, outputs, {});
    ASSERT_TRUE(camel.success) << camel.message;
    // `first` takes `foo`, which is 3 characters. The camel join lowers one first letter and
    // raises others, which changes no lengths, so `rest` is exactly 3 characters shorter than the
    // word.
    EXPECT_EQ(std::any_cast<std::string>(camel.outputs.at("rest").value).size(), word.size() - 3);

    // 1048576 copies of `a`, then `_b`, gives exactly two parts. The long run goes to `first` and
    // only `b` to `rest`.
    const ParseResult snake =
        SplitSnakeCaseFunctor().parse({std::string(kMebibyte, 'a') + "_b"}, outputs, {});
    ASSERT_TRUE(snake.success) << snake.message;
    EXPECT_EQ(std::any_cast<std::string>(snake.outputs.at("rest").value), "b");

    // An option of a mebibyte of digits is neither range nor int: it is ignored.
    const std::string digits(kMebibyte, '1');
    // A million-digit number cannot fit an `int`, so neither `digits-1` nor `digits` is taken as a
    // range or index. `x` and `y` then fall back to taking the parts in order: `a`, then `b`.
    const ParseResult options = SplitSnakeCaseFunctor().parse(
        {std::string("a_b")}, {{"x", {digits + "-1"}}, {"y", {digits}}}, {});
    ASSERT_TRUE(options.success) << options.message;
    EXPECT_EQ(std::any_cast<std::string>(options.outputs.at("x").value), "a");
    EXPECT_EQ(std::any_cast<std::string>(options.outputs.at("y").value), "b");
}

}  // namespace
}  // namespace tarvo::functors
