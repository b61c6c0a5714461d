// Tests how ExpressionParser splits a call's arguments and reads literals and references.

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <utility>
#include <variant>

#include "tarvo/expressions/expression_parser.h"

namespace tarvo::core {
namespace {

using Parser = ExpressionParser;
using Names = std::set<std::string>;

// Commas split only at top level: those inside parentheses, braces or quotes stay in their piece,
// but square brackets give no such protection. After an unmatched ')' or an unclosed quote, the
// rest stays one piece. A trailing comma adds no empty piece unless it is the only text, and an
// inner empty piece is kept. Leading whitespace is trimmed but trailing whitespace is not, as " a
// \t" shows.
TEST(SplitArgumentsTest, TopLevelCommasOnly) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a,,b", {"a", "", "b"}},
        {"a, b,", {"a", "b"}},
        {",", {""}},
        {"f(a,b), {x,y}, 'c,d'", {"f(a,b)", "{x,y}", "'c,d'"}},
        {"\"a,'b\", c", {"\"a,'b\"", "c"}},
        {"x), y", {"x), y"}},
        {"'unclosed, a", {"'unclosed, a"}},
        {"[a,b]", {"[a", "b]"}},
        {" a \t,b", {"a \t", "b"}},
        {"", {}},
    };
    for (const auto& [text, pieces] : cases) {
        EXPECT_EQ(Parser::splitArguments(text), pieces) << text;
    }
}

// Only one outer pair of the same quote character is removed. Mismatched quotes or a lone quote
// return the text unchanged, and inner quotes survive.
TEST(StripQuotesTest, OnePairOfMatchingQuotes) {
    EXPECT_EQ(Parser::stripQuotes("'a'"), "a");
    EXPECT_EQ(Parser::stripQuotes("\"a\""), "a");
    EXPECT_EQ(Parser::stripQuotes("''"), "");
    EXPECT_EQ(Parser::stripQuotes("'a\""), "'a\"");
    EXPECT_EQ(Parser::stripQuotes("'"), "'");
    EXPECT_EQ(Parser::stripQuotes("''a''"), "'a'");
}

// The value one argument should parse to, and whether it should be marked dynamic: true here
// exactly where the argument holds a brace reference.
struct InputCase {
    std::string argument;
    InputValue value;
    bool dynamic;
};

// Each argument must parse to exactly one input whose raw text is the argument itself; ASSERT_EQ
// returns from the helper before inputs[0] is read on a wrong count.
void expectInputs(const std::vector<InputCase>& cases) {
    for (const auto& expected : cases) {
        const auto inputs = Parser::parseInputs(expected.argument);
        ASSERT_EQ(inputs.size(), 1u) << expected.argument;
        EXPECT_EQ(inputs[0].raw, expected.argument);
        EXPECT_EQ(inputs[0].value, expected.value) << expected.argument;
        EXPECT_EQ(inputs[0].is_dynamic, expected.dynamic) << expected.argument;
    }
}

// A braced number, a boolean in any case, or a single-quoted braced literal becomes a typed value.
// Without a point only the leading integer counts, so "{12abc}" gives 12, and an integer beyond
// int, like "{99999999999}", comes back as a double. Anything else stays the raw string, quotes
// included, and is dynamic only when it holds a brace reference, the __nested_N__ placeholders
// among them.
TEST(ParseInputsTest, LiteralsTextAndReferences) {
    using S = std::string;
    expectInputs({
        {"{42}", 42, false},
        {"{ -7 }", -7, false},
        {"{+8}", 8, false},
        {"{2.50}", 2.5, false},
        {"{-.5}", -0.5, false},
        {"{TRUE}", true, false},
        {"{false}", false, false},
        {"{1e3}", 1, false},
        {"{1.5e3}", 1500.0, false},
        {"{99999999999}", 99999999999.0, false},
        {"{12abc}", 12, false},
        {"{0x1.8}", 1.5, false},
        {"42", S("42"), false},
        {"'hello'", S("'hello'"), false},
        {"'{42}'", 42, false},
        {"{}", S("{}"), false},
        {"{a b}", S("{a b}"), false},
        {"{+-5}", S("{+-5}"), false},
        {"{name}", S("{name}"), true},
        {"v{version}", S("v{version}"), true},
        {"'{name}'", S("'{name}'"), true},
        {"{__nested_3__}", S("{__nested_3__}"), true},
        {"x{__nested_3__}", S("x{__nested_3__}"), true},
    });
}

// References whose names begin like "inf" or "nan" are names, not numbers:
// read as doubles they could never be substituted.
TEST(ParseInputsTest, NamesThatSpellInfinityOrNotANumberStayReferences) {
    using S = std::string;
    expectInputs({
        {"{info}", S("{info}"), true},
        {"{Infile}", S("{Infile}"), true},
        {"{inf}", S("{inf}"), true},
        {"{nano}", S("{nano}"), true},
        {"{NaN_count}", S("{NaN_count}"), true},
        {"{infinity.x}", S("{infinity.x}"), true},
    });
    // isLiteralValue agrees: a name-like word is not a literal, while a plain braced integer still
    // parses as one.
    EXPECT_FALSE(Parser::isLiteralValue("{nan}"));
    EXPECT_EQ(Parser::parseLiteralValue("{info}"), InputValue(S("{info}")));
    EXPECT_EQ(Parser::parseLiteralValue("{5}"), InputValue(5));
}

// Switches LC_NUMERIC to a locale with a comma decimal separator, if either is installed, to show
// "{2.5}" still reads as 2.5; if neither can be set, the check runs under the current locale.
TEST(ParseInputsTest, NumbersIgnoreTheNumericLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied first because a later setlocale call may overwrite the buffer it
    // returned.
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    expectInputs({{"{2.5}", 2.5, false}});
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Unlike splitArguments, parseInputs drops empty pieces and trims both ends of each raw text; an
// empty argument list yields no inputs.
TEST(ParseInputsTest, EmptyPiecesAreSkipped) {
    const auto inputs = Parser::parseInputs(" a ,, b");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].raw, "a");
    EXPECT_EQ(inputs[1].raw, "b");
    EXPECT_TRUE(Parser::parseInputs("").empty());
}

// parseLiteralValue checks the braces itself, so an unbraced or non-literal text comes back as a
// string. An exponent that overflows double, a lone '{' or "{.}" is no literal, while spaces
// inside the braces are allowed around a boolean.
TEST(LiteralValueTest, ParseWithoutBraceCheckByCaller) {
    EXPECT_EQ(Parser::parseLiteralValue("42"), InputValue(std::string("42")));
    EXPECT_EQ(Parser::parseLiteralValue("{x.y}"), InputValue(std::string("{x.y}")));
    EXPECT_EQ(Parser::parseLiteralValue("{1.0e999}"), InputValue(std::string("{1.0e999}")));
    EXPECT_FALSE(Parser::isLiteralValue("{1.0e999}"));
    EXPECT_FALSE(Parser::isLiteralValue("{"));
    EXPECT_FALSE(Parser::isLiteralValue("{.}"));
    EXPECT_TRUE(Parser::isLiteralValue("{ True }"));
}

// Only simple names are collected: an index is cut, so "d[1]" gives "d", inner braces win, and
// spaces inside the braces are kept. From an operator expression only the dotted names come out;
// bare words, quoted text and unclosed braces give nothing.
TEST(ExtractVariableNamesTest, NamesInBraces) {
    const std::vector<std::pair<std::string, Names>> cases = {
        {"{a}{b.c}{d[1]}", {"a", "b.c", "d"}},
        {"{ a }", {" a "}},
        {"{x{y}}", {"y"}},
        {"{a.b + c.d}", {"a.b", "c.d"}},
        {"{'x.y' + z}", {}},
        {"{a + b}", {}},
        {"{unclosed", {}},
        {"{", {}},
        {"prefix {a} mid {b} end", {"a", "b"}},
        {"{{a}}", {"a"}},
        {"{__nested_0__}", {"__nested_0__"}},
    };
    for (const auto& [text, names] : cases) {
        EXPECT_EQ(Parser::extractVariableNames(text), names) << text;
    }
}

// Spaces around the text are allowed and dotted, indexed identifiers pass, but a leading digit, an
// inner space or empty text fail. The nested-brace extractor keeps the index and skips
// double-quoted text.
TEST(ExtractVariableNamesTest, SimpleVariables) {
    EXPECT_TRUE(Parser::isSimpleVariable(" a.b[0] "));
    EXPECT_TRUE(Parser::isSimpleVariable("_x"));
    EXPECT_FALSE(Parser::isSimpleVariable("1a"));
    EXPECT_FALSE(Parser::isSimpleVariable("a b"));
    EXPECT_FALSE(Parser::isSimpleVariable(""));
    EXPECT_EQ(Parser::extractVariablesWithNestedBraces("{d[1]}"), Names{"d[1]"});
    EXPECT_EQ(Parser::extractVariablesWithNestedBraces("\"q.r\" s.t"), Names{"s.t"});
}

// Each output is split on ':' into a trimmed name and its options, and empty option pieces are
// dropped. An empty name before ':' is still kept, an arrow stays part of the name, and pieces
// that are wholly empty give neither a name nor a record.
TEST(ParseOutputsTest, NamesAndOptions) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> options;
    };
    const std::vector<Case> cases = {
        {"first, rest:+, tag:?:2", {"first", "rest", "tag"}, {{}, {"+"}, {"?", "2"}}},
        {"a:", {"a"}, {{}}},
        {":x", {""}, {{"x"}}},
        {"a : 1-2 : , b", {"a", "b"}, {{"1-2"}, {}}},
        {"b -> c", {"b -> c"}, {{}}},
        {"", {}, {}},
        {" , ", {}, {}},
    };
    for (const auto& expected : cases) {
        const auto [names, records] = Parser::parseOutputs(expected.text);
        EXPECT_EQ(names, expected.names) << expected.text;
        ASSERT_EQ(records.size(), expected.options.size()) << expected.text;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].name, expected.names[i]);
            EXPECT_EQ(records[i].options, expected.options[i]) << expected.text;
        }
    }
}

// A literal without a point is read as an int first, and only its leading
// integer counts; with a point it is a double, in any of its written forms.
// Unlike a target's conversion, a literal keeps a decimal value below the
// smallest normal double.
TEST(LiteralValueTest, NumberFormsAndLimits) {
    using S = std::string;
    // Hex without a point keeps only its leading 0. A value just past the largest double, or below
    // the smallest subnormal, stays text, but a zero mantissa with a tiny exponent is 0.0. Both
    // decimal and hex forms round to the nearest double, so 9007199254740993.0 becomes
    // 9007199254740992.0.
    const std::pair<const char*, InputValue> cases[] = {
        {"{0x10}", 0},
        {"{1e3}", 1},
        {"{0x1.8}", 1.5},
        {"{1.5e3}", 1500.0},
        {"{1.5E-3}", 0.0015},
        {"{-0x.8p1}", -1.0},
        {"{+.5}", 0.5},
        {"{1.7976931348623157e308}", std::numeric_limits<double>::max()},
        {"{1.7976931348623159e308}", S("{1.7976931348623159e308}")},
        {"{4.9406564584124654e-324}", std::numeric_limits<double>::denorm_min()},
        {"{1.0e-400}", S("{1.0e-400}")},
        {"{0.0e-400}", 0.0},
        {"{9007199254740993.0}", 9007199254740992.0},
        {"{0x1.00000000000008p0}", 1.0},
        {"{.x}", S("{.x}")},
        {"{+-1.5}", S("{+-1.5}")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parser::parseLiteralValue(text), expected);
        // Both parsers must agree: text that stays a string is exactly the text that is no
        // literal.
        EXPECT_EQ(Parser::isLiteralValue(text), !std::holds_alternative<S>(expected));
    }
}

}  // namespace
}  // namespace tarvo::core
