// Tests evaluateFormatExpressions and the placeholder text it shares.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <limits>
#include <locale>

#include "core/log_capture.h"
#include "resolvers/segment_formatting.h"
#include "tarvo/placeholder_value.h"
#include "format_fixtures.h"

namespace tarvo::resolvers {
namespace {

using format_test::condition;
using format_test::formatCase;
using format_test::segmentWithCases;

class SegmentFormattingTest : public ::testing::Test {
protected:
    SegmentFormattingTest() : fixture_("write-formatting") {}

    FormatResult format(const std::vector<std::vector<std::string>>& cases, const Context& context) {
        std::vector<Context> entries;
        for (const auto& expressions : cases) entries.push_back(formatCase(expressions));
        return formatSegment(segmentWithCases(entries), context);
    }
    FormatResult formatSegment(const TarvoSegment& segment, const Context& context) {
        return evaluateFormatExpressions(fixture_.engine, segment, context, "/r", schema_);
    }

    format_test::EngineFixture fixture_;
    SchemaPtr schema_ = format_test::makeSchema();
};

TEST_F(SegmentFormattingTest, ASegmentWithoutCasesFails) {
    const FormatResult result = formatSegment(TarvoSegment{}, {});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No format expressions matched");
    EXPECT_EQ(result.output, "");
}

TEST_F(SegmentFormattingTest, TextCasesFormatValuesByWidth) {
    struct Case {
        std::string expression;
        std::any value;
        std::optional<std::string> expected;  // empty: the case fails
    };
    const std::vector<std::string> tags{"a", "b"};
    const std::vector<Case> cases{
        {"{v}", std::string("A"), "A"},
        {"{v:04d}", 7, "0007"},
        {"{v:4d}", 7, "0007"},
        {"{v:04d}", std::string("7"), "7"},
        {"{v:04d}", 7.5, "7.5"},
        {"{v}", 3.0, "3"},
        {"{v}", 1234567.0, "1.23457e+06"},
        {"{v:04d}", true, "true"},
        {"{v:3d}", -5, "-05"},
        {"{v:04d}", -5, "-005"},
        {"{v:4d}", -5, "-005"},
        {"{v:2d}", -5, "-5"},
        {"{v:3d}", -123, "-123"},
        {"{v:3d}", 0, "000"},
        {"{v:d}", 42, "42"},
        {"{v:2d}", 12345, "12345"},
        {"{v:xd}", 42, std::nullopt},
        {"{v}", tags, std::nullopt},
        {"{v}", Context{{"x", std::string("y")}}, std::nullopt},
        {"{missing}", std::string("A"), std::nullopt},
        {"shots", std::string("A"), "shots"},
        {"{}_{v}", std::string("A"), "{}_A"},
        {"{v:}", std::string("A"), "{v:}"},
    };
    for (const Case& c : cases) {
        const FormatResult result = format({{c.expression}}, Context{{"v", c.value}});
        EXPECT_EQ(result.success, c.expected.has_value()) << c.expression;
        if (c.expected) {
            EXPECT_EQ(result.output, *c.expected) << c.expression;
        } else {
            EXPECT_EQ(result.message, "No format expressions matched") << c.expression;
        }
    }
}

// Integers are written straight into the text: short and long paddings, the
// sign before the zeros, and a width past the bound failing the whole case.
TEST_F(SegmentFormattingTest, IntegersArePaddedInPlaceAtAnyWidth) {
    struct Case {
        std::string expression;
        int value;
        std::optional<std::string> expected;  // empty: the case fails
    };
    const std::vector<Case> cases{
        {"v{v:64d}_x", 42, "v" + std::string(62, '0') + "42_x"},
        {"{v:65d}", 42, std::string(63, '0') + "42"},
        {"{v:070d}", -42, "-" + std::string(67, '0') + "42"},
        {"{v:064d}", -42, "-" + std::string(61, '0') + "42"},
        {"{v:12d}", INT_MIN, "-02147483648"},
        {"{v:3d}/{v:05d}/{v}", 7, "007/00007/7"},
        {"a{v:70000d}", 1, std::nullopt},
        {"a{v: d}", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const FormatResult result = format({{c.expression}}, Context{{"v", c.value}});
        EXPECT_EQ(result.success, c.expected.has_value()) << c.expression;
        if (c.expected) {
            EXPECT_EQ(result.output, *c.expected) << c.expression;
        }
    }
}

TEST_F(SegmentFormattingTest, NestedKeysAndFormattedValuesExpandAgain) {
    const Context context{{"shot", Context{{"code", std::string("sh010")}}},
                          {"a", std::string("{b}")},
                          {"b", std::string("x")}};
    EXPECT_EQ(format({{"{shot.code}"}}, context).output, "sh010");
    EXPECT_EQ(format({{"{a}-{a}"}}, context).output, "x-x");
}

// Values are put in one pass until one holds a placeholder; from there the
// text is expanded again from its start, as if every value had been.
TEST_F(SegmentFormattingTest, AValueWithAPlaceholderExpandsWhereverItComes) {
    const Context context{{"x", std::string("X")}, {"a", std::string("{b}")}, {"b", std::string("y")},
                          {"open", std::string("{x")}, {"half", std::string("{")}};
    EXPECT_EQ(format({{"{x}-{a}-{x}"}}, context).output, "X-y-X");
    // "{x" put in before "}" reads as the placeholder "{x}" only when expanded again.
    EXPECT_EQ(format({{"{open}}"}}, context).output, "X");
    EXPECT_EQ(format({{"{x}{half}x}"}}, context).output, "XX");
    EXPECT_FALSE(format({{"{x}{a}{missing}"}}, context).success);
}

TEST_F(SegmentFormattingTest, TheLengthBoundHoldsForTheWholeText) {
    const std::string half(kMaxFormattedLength / 2, 'a');
    const Context context{{"h", half}, {"x", std::string("x")}};
    EXPECT_TRUE(format({{"{h}{h}"}}, context).success);
    EXPECT_FALSE(format({{"{h}{h}{x}"}}, context).success);
    EXPECT_FALSE(format({{"{h}{h}tail"}}, context).success);
}

// The schema's own segments keep their plan between writes; a plan must follow
// edits of the segment's cases, as records edited from Python make them.
TEST_F(SegmentFormattingTest, KeptPlansFollowEditsOfTheSegment) {
    auto segment = std::make_shared<TarvoSegment>(segmentWithCases({formatCase({"{a}"})}));
    schema_->root_segments.push_back(segment);
    const Context context{{"a", std::string("A")}, {"b", std::string("B")}};
    EXPECT_EQ(formatSegment(*segment, context).output, "A");

    segment->format = {formatCase({"{b}-x"})};
    EXPECT_EQ(formatSegment(*segment, context).output, "B-x");

    auto* expressions = std::any_cast<std::vector<std::string>>(&segment->format.front()["expressions"]);
    ASSERT_NE(expressions, nullptr);
    expressions->front() = "{a}{b}";
    EXPECT_EQ(formatSegment(*segment, context).output, "AB");

    segment->format.push_back(formatCase({"{b}"}));
    segment->format.front() = formatCase({"{missing}"});
    EXPECT_EQ(formatSegment(*segment, context).output, "B");

    segment->format.front().erase("expressions");
    segment->format.back() = formatCase({"{a}!"});
    EXPECT_EQ(formatSegment(*segment, context).output, "A!");
}

// A functor may edit the schema it is formatting for (from Python, say). Such
// an edit keeps what it replaces until the operation ends, as the bindings'
// setters do; the call goes on with the cases it started with, and the next
// call reads the new ones.
TEST_F(SegmentFormattingTest, AFunctorThatEditsItsSegmentMidCallLeavesTheCallOnItsCases) {
    auto segment = std::make_shared<TarvoSegment>(
        segmentWithCases({formatCase({"$edit({a})"}), formatCase({"{b}"}), formatCase({"{a}"})}));
    schema_->root_segments.push_back(segment);
    std::vector<std::vector<Context>> retired;
    format_test::registerScripted(fixture_.registry, "edit", [&](const std::vector<InputValue>&, const FunctorContext&) {
        retired.push_back(std::move(segment->format));
        segment->format = {formatCase({"{missing}"}), formatCase({"{a}-new"}, condition({"b"}, false))};
        schema_->info.functor_aliases["other"] = "test.edit";
        return FormatResult{};
    });
    const Context context{{"a", std::string("A")}, {"b", std::string("B")}};
    EXPECT_EQ(formatSegment(*segment, context).output, "B");
    EXPECT_EQ(formatSegment(*segment, Context{{"a", std::string("A")}}).output, "A-new");
}

TEST_F(SegmentFormattingTest, LaterCasesAreTriedWhenEarlierOnesFail) {
    const FormatResult result = format({{"{missing}"}, {"{shot}_v"}}, Context{{"shot", std::string("A")}});
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.output, "A_v");
    EXPECT_EQ(result.message, "Success");
}

TEST_F(SegmentFormattingTest, ConditionsTestPresence) {
    const Context withA{{"a", std::string("1")}};
    const Context withAB{{"a", std::string("1")}, {"b", std::string("")}};
    auto run = [&](const Context& when, const Context& context) {
        return formatSegment(segmentWithCases({formatCase({"x"}, when), formatCase({"y"})}), context).output;
    };
    // exists false with the key present: the case is passed over.
    EXPECT_EQ(run(condition({"a"}, false), withA), "y");
    EXPECT_EQ(run(condition({"a"}, false), Context{}), "x");
    // Without "exists" every key must be present; an empty text counts as present.
    EXPECT_EQ(run(condition({"a", "b"}), withA), "y");
    EXPECT_EQ(run(condition({"a", "b"}), withAB), "x");
    // Conditions without a usable key list hold.
    EXPECT_EQ(run(Context{}, Context{}), "x");
    EXPECT_EQ(run(Context{{"keys", std::string("a")}}, Context{}), "x");
    EXPECT_EQ(run(condition({}), Context{}), "x");
}

TEST_F(SegmentFormattingTest, AFailedConditionIsLogged) {
    testing::LogCapture log("tarvo.resolver");
    formatSegment(segmentWithCases({formatCase({"x"}, condition({"a"}, false)), formatCase({"y"})}, "shot"),
           Context{{"a", 1}});
    EXPECT_EQ(log.count("debug: Write 'when' condition not met for 'shot'"), 1);
    EXPECT_EQ(log.count("debug: Write result for 'shot': success=true output='y'"), 1);
}

TEST_F(SegmentFormattingTest, PlaceholderMarkersPassStraightIntoTheText) {
    const Context context{{"shot", PlaceholderValue("P")}, {"n", 4}};
    // The marker pass comes before any condition and any earlier case.
    const TarvoSegment segment = segmentWithCases(
        {formatCase({"never"}), formatCase({"s_{shot}_{n}"}, condition({"shot"}, false))});
    EXPECT_EQ(formatSegment(segment, context).output, "s_P_4");
    // A functor shortcut gives the marker's text without running the functor.
    EXPECT_EQ(format({{"$nosuch({shot})"}}, context).output, "P");
    // A missing key fails the marker pass; the cases are then tried as usual.
    const FormatResult fallback = format({{"s_{shot}_{other}"}, {"plain"}}, context);
    EXPECT_EQ(fallback.output, "plain");
}

TEST_F(SegmentFormattingTest, MarkersLeaveTheOtherValuesFormattedByTheirWidths) {
    struct Case {
        std::string expression;
        std::optional<std::string> expected;  // empty: the marker pass gives nothing
    };
    const Context context{{"frame", PlaceholderValue("####")}, {"shot", 100}, {"version", 3},
                          {"rate", 2.5},  {"flag", true},      {"tags", std::vector<std::string>{"a"}}};
    const std::vector<Case> cases{
        {"sh{shot:04d}_v{version:03d}.{frame}.exr", "sh0100_v003.####.exr"},
        {"{frame}_{rate}_{flag}", "####_2.5_true"},
        {"{frame:04d}", "####"},
        {"{frame}_{shot:xd}", std::nullopt},
        {"{frame}_{tags}", std::nullopt},
    };
    for (const Case& c : cases) {
        const FormatResult result = format({{c.expression}}, context);
        EXPECT_EQ(result.success, c.expected.has_value()) << c.expression;
        if (c.expected) {
            EXPECT_EQ(result.output, *c.expected) << c.expression;
        }
    }
}

TEST_F(SegmentFormattingTest, FunctorCasesRunTheirFunctor) {
    const Context context{{"name", std::string("MiXed")}};
    EXPECT_EQ(format({{"$lower({name})"}}, context).output, "mixed");
    EXPECT_EQ(format({{"v_$uppercase({name})_x"}}, Context{{"name", std::string("a")}}).output, "v_A_x");
    // An unknown functor fails its case; the next case is tried.
    EXPECT_EQ(format({{"$nosuch({name})"}, {"{name}"}}, context).output, "MiXed");
}

TEST_F(SegmentFormattingTest, FunctorCasesPassTheParentAndSegmentName) {
    FunctorContext seen;
    format_test::registerScripted(fixture_.registry, "peek", [&](const auto&, const FunctorContext& context) {
        seen = context;
        return format_test::formatted("ok");
    });
    const Context context{{"x", std::string("1")}};
    EXPECT_EQ(formatSegment(segmentWithCases({formatCase({"$peek({x})"})}, "shot"), context).output, "ok");
    EXPECT_EQ(seen.parent, "/r");
    EXPECT_EQ(seen.segment, "shot");
    EXPECT_EQ(std::any_cast<std::string>(seen.context.at("x")), "1");
}

// A reference the functor never saw filled must not come back as the value.
TEST_F(SegmentFormattingTest, AnUnresolvedFunctorInputFailsTheCase) {
    int calls = 0;
    format_test::registerScripted(fixture_.registry, "echo", [&](const std::vector<InputValue>& inputs, const auto&) {
        ++calls;
        return format_test::formatted(format_test::textOf(inputs.front()));
    });
    const FormatResult result = format({{"$lower({name})"}}, Context{});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(format({{"$echo({name})"}}, Context{}).success, false);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(format({{"$echo({name})"}, {"fallback"}}, Context{}).output, "fallback");
}

TEST_F(SegmentFormattingTest, NestedCallsRunWhole) {
    const Context context{{"name", std::string("MiXed")}};
    const FormatResult result = format({{"$uppercase($lower({name}))"}}, context);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.output, "MIXED");
    // A nested call beside a plain reference: each input takes its own value.
    format_test::registerScripted(fixture_.registry, "join", [](const std::vector<InputValue>& inputs, const auto&) {
        std::string text;
        for (const auto& input : inputs) text += format_test::textOf(input) + "|";
        return format_test::formatted(text);
    });
    const Context two{{"a", std::string("Ab")}, {"b", std::string("Cd")}};
    EXPECT_EQ(format({{"$join({a}, $lower({b}))"}}, two).output, "Ab|cd|");
    // A missing value inside the nested call fails the case instead of writing
    // the nested marker.
    const FormatResult missing = format({{"$uppercase($lower({other}))"}}, context);
    EXPECT_FALSE(missing.success);
    // A failing nested call fails the case.
    EXPECT_FALSE(format({{"$uppercase($nosuch({name}))"}}, context).success);
}

TEST_F(SegmentFormattingTest, ATemplateReferenceLeftInTheOutputFailsTheCase) {
    // The template text is filled from top-level texts only; an integer version
    // would otherwise come back as "{version}".
    EXPECT_EQ(format({{"v{version}_$uppercase({shot})"}},
                     Context{{"version", std::string("003")}, {"shot", std::string("sh")}})
                  .output,
              "v003_SH");
    EXPECT_FALSE(format({{"v{version}_$uppercase({shot})"}}, Context{{"version", 3}, {"shot", std::string("sh")}})
                     .success);
}

TEST_F(SegmentFormattingTest, SelfReferencesAndGrowingValuesFailQuickly) {
    Context cycle{{"a", std::string("{b}")}, {"b", std::string("{a}")}};
    EXPECT_FALSE(format({{"{a}"}}, cycle).success);
    EXPECT_FALSE(format({{"{a}"}}, Context{{"a", std::string("x{a}")}}).success);

    // Each value doubles the next: 2^40 characters if expanded.
    Context doubling;
    for (int level = 0; level < 40; ++level) {
        doubling["k" + std::to_string(level)] =
            std::string("{k" + std::to_string(level + 1) + "}{k" + std::to_string(level + 1) + "}");
    }
    doubling["k40"] = std::string("xxxxxxxx");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(format({{"{k0}"}}, doubling).success);
    EXPECT_FALSE(format({{"{n:900000000d}"}}, Context{{"n", 1}}).success);
    EXPECT_FALSE(format({{"$lower({k0})"}}, doubling).success);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Moderate expansion stays within the bounds.
    Context moderate{{"a", std::string("{b}{b}{b}")}, {"b", std::string("{c}{c}")}, {"c", std::string("z")}};
    EXPECT_EQ(format({{"{a}"}}, moderate).output, "zzzzzz");
}

// Grouping and a comma decimal point in the global locale must not reach the text.
class CommaLocale : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(SegmentFormattingTest, NumbersIgnoreTheGlobalLocale) {
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaLocale));
    const auto a = formatAnyValue(1234567, "010d");
    const auto b = formatAnyValue(2.5, "");
    const auto c = formatAnyValue(1234567, "");
    std::locale::global(previous);
    EXPECT_EQ(a, "0001234567");
    EXPECT_EQ(b, "2.5");
    EXPECT_EQ(c, "1234567");
}

// Six significant digits, the last rounded from the exact binary value (a tie
// to the even digit), in exponent form below 1e-4 and from 1e6 on, without
// trailing zeros.
TEST(FormatAnyValueTest, DoublesInTheGeneralStyle) {
    const std::pair<double, const char*> cases[] = {
        {1234565.0, "1.23456e+06"},
        {1234575.0, "1.23458e+06"},
        {123456.5, "123456"},
        {999999.5, "1e+06"},
        {999999.0, "999999"},
        {123.4567895, "123.457"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.234565e-05, "1.23456e-05"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.79769e+308"},
        {std::numeric_limits<double>::min(), "2.22507e-308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatAnyValue(value, ""), text) << value;
}

TEST(FormatAnyValueTest, ValuesWithoutTextAndBadWidths) {
    EXPECT_EQ(formatAnyValue(std::any(), ""), std::nullopt);
    EXPECT_EQ(formatAnyValue(std::vector<std::any>{}, ""), std::nullopt);
    EXPECT_EQ(formatAnyValue(PlaceholderValue("TBD"), "04d"), "TBD");
    EXPECT_EQ(formatAnyValue(5, " +3d"), "005");
    EXPECT_EQ(formatAnyValue(5, "-3d"), "5");
    EXPECT_THROW(formatAnyValue(5, "xd"), std::invalid_argument);
    EXPECT_THROW(formatAnyValue(5, "99999999999d"), std::out_of_range);
    EXPECT_THROW(formatAnyValue(5, "900000000d"), std::out_of_range);
}

TEST(FindPlaceholderTest, FollowsThePlaceholderGrammar) {
    struct Case {
        std::string text;
        std::optional<std::string> key;
        std::string spec;
        std::size_t begin;
    };
    const std::vector<Case> cases{
        {"a{b}c", "b", "", 1},          {"{b:04d}", "b", "04d", 0},     {"{}{x}", "x", "", 2},
        {"{a:}{x}", "x", "", 4},        {"{a:b:c}", "a", "b:c", 0},     {"{{a}", "{a", "", 0},
        {"{a", std::nullopt, "", 0},    {"{a:b", std::nullopt, "", 0},  {"no braces", std::nullopt, "", 0},
        {"{a:}", std::nullopt, "", 0},  {"x{a{b:c}", "a{b", "c", 1},
    };
    for (const Case& c : cases) {
        const auto found = findPlaceholder(c.text);
        ASSERT_EQ(found.has_value(), c.key.has_value()) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->key, *c.key) << c.text;
        EXPECT_EQ(found->spec, c.spec) << c.text;
        EXPECT_EQ(found->begin, c.begin) << c.text;
    }
    // Linear even on a long run of unclosed braces.
    const std::string braces(1 << 20, '{');
    EXPECT_FALSE(findPlaceholder(braces));
    EXPECT_FALSE(findPlaceholder(std::string(1 << 20, 'a') + "{a:}"));
}

}  // namespace
}  // namespace tarvo::resolvers
