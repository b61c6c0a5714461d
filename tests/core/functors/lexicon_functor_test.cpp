// Tests LexiconFunctor in parse and format direction.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tarvo/functors/lexicon_functor.h"

namespace tarvo::functors {
namespace {

using Strings = std::vector<std::string>;

// Canonical values with their synonyms (first preferred) in every shape the lexicon
// takes, plus entries of shapes that are skipped.
FunctorContext lexiconFixture() {
    // The fixture gives synonyms in several forms: as a list, as a single string, or as a list of
    // std::any whose non-string items are skipped. It adds an empty list, a lone int, an empty
    // category, and a category that is only an int.
    Context lexicon;
    lexicon["dept"] = Context{{"animation", Strings{"anim", "Ani"}},
                              {"lighting", std::string("lgt")}};
    lexicon["type"] = Context{{"plate", Strings{"plt"}}};
    lexicon["misc"] = Context{{"blank", Strings{}},
                              {"number", 7},
                              {"odd", std::vector<std::any>{5, std::string("OddOne"),
                                                            std::string("odd2")}}};
    lexicon["empty"] = Context{};
    lexicon["fx"] = std::string("effects");  // a direct entry: fx means effects
    lexicon["count"] = 3;
    FunctorContext context;
    context.variables["lexicon"] = lexicon;
    return context;
}

using Values = std::map<std::string, std::string>;

// Each output value is taken as a std::string, and every case here expects the outputs to be
// unambiguous.
Values valuesOf(const ParseResult& result) {
    Values values;
    for (const auto& [name, resolved] : result.outputs) {
        EXPECT_FALSE(resolved.is_ambiguous) << name;
        values[name] = std::any_cast<std::string>(resolved.value);
    }
    return values;
}

// Synonyms are matched without regard to case, and across every category. One input fills every
// requested output. An output with the "?" option falls back to the input text, but a required
// output that finds no match fails the whole parse, leaving no values.
TEST(LexiconFunctorTest, ParseMapsSynonymsToCanonicalValues) {
    struct Row {
        std::vector<InputValue> inputs;
        std::vector<FunctorOutput> outputs;
        Values values;
        std::string message = "Success";
    };
    const std::vector<Row> rows = {
        {{std::string("ANIM")}, {{"dept", {}}}, {{"dept", "animation"}}},
        {{std::string("ani")}, {{"dept", {}}}, {{"dept", "animation"}}},
        // Not in its own category: any category's synonyms count.
        {{std::string("plt")}, {{"dept", {}}}, {{"dept", "plate"}}},
        {{std::string("anim")}, {{"nocat", {}}}, {{"nocat", "animation"}}},
        {{std::string("lgt")}, {{"dept", {}}, {"type", {}}},
         {{"dept", "lighting"}, {"type", "lighting"}}},
        {{std::string("oddone")}, {{"misc", {}}}, {{"misc", "odd"}}},
        {{std::string("fx")}, {{"dept", {}}}, {{"dept", "effects"}}},
        // A canonical value is no synonym of itself.
        {{std::string("animation")}, {{"dept", {}}}, {}, "No Lexicon parse value for: animation"},
        {{std::string("animation")}, {{"dept", {"?"}}}, {{"dept", "animation"}}},
        {{std::string("Foo")}, {{"dept", {"?"}}}, {{"dept", "Foo"}}},
        {{std::string("Foo")}, {{"type", {"?"}}, {"dept", {}}}, {},
         "No Lexicon parse value for: Foo"},
        {{7}, {{"misc", {"?"}}}, {{"misc", "7"}}},
        {{std::string("x")}, {}, {}, "No output categories provided"},
        {{}, {{"dept", {}}}, {}, "No input value provided"},
    };
    const FunctorContext context = lexiconFixture();
    LexiconFunctor functor;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Labels any failure with the row index, since rows share the same inputs.
        SCOPED_TRACE("row " + std::to_string(i));
        const Row& row = rows[i];
        const ParseResult result = functor.parse(row.inputs, row.outputs, context);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.success, row.message == "Success");
        EXPECT_EQ(valuesOf(result), row.values);
    }
}

// The first input names the category and the second names the canonical value, matched without
// regard to case; extra inputs are ignored. The preferred synonym is the first one, keeping its
// case (OddOne). Categories or entries with no usable synonym fail with the value message, while
// an unknown category fails with the category message.
TEST(LexiconFunctorTest, FormatMapsCanonicalValuesToPreferredSynonyms) {
    struct Row {
        std::vector<InputValue> inputs;
        std::string output;
        std::string message = "Success";
    };
    const std::vector<Row> rows = {
        {{std::string("dept"), std::string("Animation")}, "anim"},
        {{std::string("dept"), std::string("lighting"), std::string("ignored")}, "lgt"},
        {{std::string("misc"), std::string("odd")}, "OddOne"},
        // Without a category the lower-cased synonyms are searched in key order.
        {{std::string("animation")}, "ani"},
        {{std::string(""), std::string("PLATE")}, "plt"},
        {{std::string("effects")}, "fx"},
        {{std::string("nocat"), std::string("x")}, "", "No lexicon category for nocat"},
        {{std::string("dept"), std::string("compositing")}, "",
         "No Lexicon format value for: compositing"},
        {{std::string("misc"), std::string("blank")}, "", "No Lexicon format value for: blank"},
        {{std::string("misc"), std::string("number")}, "", "No Lexicon format value for: number"},
        {{std::string("fx"), std::string("x")}, "", "No Lexicon format value for: x"},
        {{std::string("empty"), std::string("a")}, "", "No Lexicon format value for: a"},
        {{std::string("count"), std::string("a")}, "", "No Lexicon format value for: a"},
        {{std::string("Compositing")}, "", "No Lexicon format value for: Compositing"},
        {{}, "", "No input value provided"},
    };
    const FunctorContext context = lexiconFixture();
    LexiconFunctor functor;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const Row& row = rows[i];
        const FormatResult result = functor.format(row.inputs, context);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.success, row.message == "Success");
        EXPECT_EQ(result.output, row.output);
        EXPECT_TRUE(result.matches.empty());
    }
}

// With no lexicon, or a lexicon that is not a Context, parse succeeds only for optional outputs,
// which pass the input through with its case kept.
TEST(LexiconFunctorTest, WithoutLexiconOnlyOptionalOutputsSucceed) {
    FunctorContext notALexicon;
    notALexicon.variables["lexicon"] = std::string("dept");
    for (const FunctorContext& context : {FunctorContext{}, notALexicon}) {
        LexiconFunctor functor;
        const ParseResult required = functor.parse({std::string("anim")}, {{"dept", {}}}, context);
        EXPECT_FALSE(required.success);
        EXPECT_EQ(required.message, "No Lexicon parse value for: anim");
        const ParseResult optional =
            functor.parse({std::string("Anim")}, {{"dept", {"?"}}}, context);
        EXPECT_EQ(valuesOf(optional), (Values{{"dept", "Anim"}}));

        // The message depends on the inputs: given a category, format reports the category as
        // missing; given only a value, it reports the value.
        EXPECT_EQ(functor.format({std::string("dept"), std::string("a")}, context).message,
                  "No lexicon category for dept");
        EXPECT_EQ(functor.format({std::string("a")}, context).message,
                  "No Lexicon format value for: a");
    }
}

}  // namespace
}  // namespace tarvo::functors
