// Tests GraphVariables: substitution from the sources read key by key gives what
// substitution from the flattened variables gives.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/random_text.h"
#include "expressions/graph_variables.h"
#include "tarvo/expressions/expression_evaluator.h"

namespace tarvo::core {
namespace {

using test_support::RandomText;
using test_support::shown;

std::string flattenedSubstitution(const std::string& text, const TarvoConfig& config,
                                  const FunctorContext& context) {
    const VariableMap variables = ExpressionEvaluator::prepareGraphVariables({}, context, config);
    return ExpressionEvaluator::substituteVariables(text, variables);
}

TEST(GraphVariablesTest, KeysReadFromTheSourcesAsFlattened) {
    TarvoConfig config;
    config.global_variables = {{"g", std::string("global")}, {"shared", std::string("from config")}};
    FunctorContext context;
    context.variables = {{"shared", std::string("from variables")}, {"v", 7}};
    context.context = {
        {"a", Context{{"b", std::string("nested")}, {"c", Context{{"d", std::string("deep")}}}}},
        {"a.b", std::string("dotted")},  // a later key than "a": replaces a.b from the nesting
        {"x", Context{{"y.z", std::string("inner dotted")}}},
        {"", Context{{"bare", std::string("no prefix")}}},
        {"f", 2.5},
        {"flag", true},
        {"n", 5},
        {"shared", std::string("from context")},
    };
    GraphVariables variables(config, context);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{a.b}", "dotted"},
        {"{a.c.d}", "deep"},
        {"{x.y.z}", "inner dotted"},
        {"{bare}", "no prefix"},
        {"{.bare}", "{.bare}"},
        {"{f}/{flag}/{n}", "{f}/{flag}/5"},
        {"{shared}", "from context"},
        {"{g}_{v}", "global_7"},
        {"{a}{a.c}{missing}", "{a}{a.c}{missing}"},
        {"no references", "no references"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(variables.substitute(text), expected) << text;
        EXPECT_EQ(flattenedSubstitution(text, config, context), expected) << text;
    }
}

TEST(GraphVariablesTest, InsertedTextSeenOnlyByLaterKeys) {
    FunctorContext context;
    context.context = {{"a", std::string("{b}{a}")}, {"b", std::string("x")}, {"c", std::string("{a}")}};
    const TarvoConfig config;
    GraphVariables variables(config, context);
    // a's text names b, which comes later, and a again, which is done.
    EXPECT_EQ(variables.substitute("{a}|{c}"), "x{a}|{a}");
    // The same when the text is the one reference alone.
    EXPECT_EQ(variables.substitute("{a}"), "x{a}");
    EXPECT_EQ(variables.substitute("{c}"), "{a}");
}

// Values and texts of a caller's size full of braces and dots: each gives the
// flattened answer without a scan per brace pair.
TEST(GraphVariablesTest, LongTextsFullOfBracesAndDots) {
    FunctorContext context;
    context.context = {{"open", std::string(1 << 20, '{')},
                       {"closed", std::string(100000, '{') + "}"},
                       {"dots", std::string(50000, '.')},
                       {"a", Context{{"b", std::string("nested")}}}};
    const std::vector<std::string> texts = {
        "{open}", "{closed}{a.b}", "{" + std::string(100000, '.') + "}", "{dots}}",
        std::string(100000, '{') + "a.b}", std::string(100000, '}') + "{a.b}",
    };
    const TarvoConfig config;
    for (const std::string& text : texts) {
        GraphVariables variables(config, context);
        EXPECT_EQ(variables.substitute(text), flattenedSubstitution(text, config, context))
            << text.substr(0, 20);
    }
}

// Contexts and texts drawn from a small alphabet of keys full of dots and
// braces, including texts naming more keys than are looked up one by one.
TEST(GraphVariablesTest, AgreesWithTheFlattenedVariables) {
    RandomText random;
    const std::vector<std::string> keys = {"", "a", "b", "a.b", ".", "a.", ".b", "{a}", "a}", "{"};
    std::function<Context(int)> randomContext = [&](int depth) {
        Context made;
        const std::size_t entries = random.below(4);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::string& key = keys[random.below(keys.size())];
            switch (random.below(depth > 0 ? 5 : 4)) {
                case 0: made[key] = random("ab{}.x", 4); break;
                case 1: made[key] = static_cast<int>(random.below(100)); break;
                case 2: made[key] = 1.5; break;
                case 3: made[key] = std::string("{") + keys[random.below(keys.size())] + "}"; break;
                default: made[key] = randomContext(depth - 1); break;
            }
        }
        return made;
    };
    for (int round = 0; round < 3000; ++round) {
        TarvoConfig config;
        config.global_variables = randomContext(1);
        FunctorContext context;
        context.variables = randomContext(1);
        context.context = randomContext(3);
        for (int i = 0; i < 4; ++i) {
            // Anew for each text: one that was substituted from the flattened
            // variables keeps them for the next.
            GraphVariables variables(config, context);
            const std::string text = random.below(3) == 0 ? random("{}ab.x", 40) : random("{}ab.", 10);
            ASSERT_EQ(variables.substitute(text), flattenedSubstitution(text, config, context))
                << "round " << round << " text " << shown(text);
        }
        // A text that is one reference alone, as parse expressions mostly read.
        for (const std::string& key : keys) {
            GraphVariables variables(config, context);
            const std::string text = "{" + key + "}";
            ASSERT_EQ(variables.substitute(text), flattenedSubstitution(text, config, context))
                << "round " << round << " text " << shown(text);
        }
    }
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// A hostile location or context: a value naming a later key many times, and
// values that each name the next key twice, doubling the text per key.
TEST(GraphVariablesTest, SubstitutionIsOnePassAndBounded) {
    const VariableMap many = {{"a", repeated("{b}", 200000)}, {"b", "yz"}};
    EXPECT_EQ(ExpressionEvaluator::substituteVariables("<{a}>", many),
              "<" + repeated("yz", 200000) + ">");

    VariableMap doubling;
    Context sources;
    for (int i = 0; i < 40; ++i) {
        const auto key = [](int n) { return std::string(n < 10 ? "k0" : "k") + std::to_string(n); };
        doubling[key(i)] = "{" + key(i + 1) + "}{" + key(i + 1) + "}";
        sources[key(i)] = doubling[key(i)];
    }
    EXPECT_THROW(ExpressionEvaluator::substituteVariables("{k00}", doubling), std::length_error);
    FunctorContext context;
    context.context = sources;
    const TarvoConfig config;
    GraphVariables variables(config, context);
    EXPECT_THROW(variables.substitute("{k00}"), std::length_error);
    // Short of the bound the text is what it always was.
    EXPECT_EQ(ExpressionEvaluator::substituteVariables("{k37}", doubling), repeated("{k40}", 8));
}

}  // namespace
}  // namespace tarvo::core
