// Tests the template operations: availableTemplates, parseTemplateValue, formatTemplateValue, schemaFromPath.
#include <gtest/gtest.h>

#include <algorithm>

#include "tarvo/resolvers/generic_resolver.h"
#include "resolvers/template_operations.h"
#include "format_fixtures.h"

namespace tarvo::resolvers {
namespace {

using format_test::texts;
using Names = std::vector<std::string>;

class TemplateOperationsTest : public ::testing::Test {
protected:
    TemplateOperationsTest() : scope_("templates"), resolver_(TarvoParseOptions(), "tpl.one", "write-templates") {}

    std::string format(const Context& context, const std::string& name) {
        return resolver_.formatTemplateValue(context, name, Names{"tpl.ops"});
    }

    format_test::SchemaPathScope scope_;
    // The default filter names tpl.one; the template operations ignore it.
    GenericResolver resolver_;
};

TEST_F(TemplateOperationsTest, TemplateNamesAreListedOnceInOrderOfAppearance) {
    EXPECT_EQ(resolver_.availableTemplates(Names{"tpl.one", "tpl.two"}), (Names{"a", "b", "c", "code"}));
    EXPECT_EQ(resolver_.availableTemplates(Names{"no.such"}), Names{});
    // Without a filter every schema counts, the resolver's default filter notwithstanding.
    const Names all = resolver_.availableTemplates(std::nullopt);
    EXPECT_EQ(std::count(all.begin(), all.end(), "a"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "b"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "code"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "fmt"), 1);
}

TEST_F(TemplateOperationsTest, AValueIsParsedThroughItsTemplate) {
    Context parsed = resolver_.parseTemplateValue("shot_010", "shot", std::nullopt, std::nullopt);
    EXPECT_EQ(parsed.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("name")), "shot");
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("value")), "shot_010");
    // The template chain applies.
    parsed = resolver_.parseTemplateValue("x_1", "based", std::nullopt, std::nullopt);
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("name")), "x");
    // No full match, and no other schema with the template.
    EXPECT_TRUE(resolver_.parseTemplateValue("shot-010", "shot", std::nullopt, std::nullopt).empty());
    // A template without parse entries never answers.
    EXPECT_TRUE(resolver_.parseTemplateValue("abc", "bare", std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(resolver_.parseTemplateValue("abc", "no_such_template", std::nullopt, std::nullopt).empty());
}

TEST_F(TemplateOperationsTest, OutputNamesKeepTheirLastPartAndValueIsTheArgument) {
    const Context parsed = resolver_.parseTemplateValue("mixed", "dotted", Context{{"x", 1}}, Names{"tpl.ops"});
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("c")), "MIXED");
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("value")), "mixed");
    EXPECT_EQ(parsed.count("a.b.c"), 0u);
}

TEST_F(TemplateOperationsTest, ACandidateThatCannotParseGivesWayToTheNext) {
    // tpl.ops comes first (longest root) but its pattern does not match.
    const Context parsed = resolver_.parseTemplateValue("abc12", "code", std::nullopt, std::nullopt);
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("letters")), "abc");
    EXPECT_EQ(std::any_cast<std::string>(parsed.at("digits")), "12");
}

TEST_F(TemplateOperationsTest, FormatsFillPlaceholdersFromTheFlattenedContext) {
    EXPECT_EQ(format(Context{{"shot", std::string("A")}, {"version", 3}}, "fmt"), "A_v3");
    // Doubles are not in the flattened context; nothing else answers.
    EXPECT_EQ(format(Context{{"shot", std::string("A")}, {"version", 3.0}}, "fmt"), "");
    // What follows the colon is ignored.
    EXPECT_EQ(format(Context{{"version", 3}}, "spec"), "3");
    // A copied value is not expanded again.
    EXPECT_EQ(format(texts({{"shot", "{version}"}, {"version", "7"}}), "fmt"), "{version}_v7");
    EXPECT_EQ(format(texts({{"shot", "A"}}), "no_such_template"), "");
    EXPECT_EQ(format(texts({{"shot", "A"}}), "shot"), "");
}

TEST_F(TemplateOperationsTest, ContextAndEntityCopiesOfTopLevelKeys) {
    EXPECT_EQ(format(texts({{"shot", "A"}}), "ctx"), "A");
    EXPECT_EQ(format(texts({{"shot", "A"}}), "ent"), "A");
    const Context nested{{"shot", std::string("A")}, {"context", Context{{"shot", std::string("B")}}}};
    EXPECT_EQ(format(nested, "ctx"), "B");
    EXPECT_EQ(format(Context{{"shot", Context{{"code", std::string("c")}}}}, "ctx"), "");
}

TEST_F(TemplateOperationsTest, CasesWhoseConditionsHoldAreTriedInOrder) {
    EXPECT_EQ(format(texts({{"shot", "A"}, {"sub", "x"}}), "cases"), "A/x");
    EXPECT_EQ(format(texts({{"shot", "A"}}), "cases"), "A");
    // A condition with "key" but no "exists" is never used.
    EXPECT_EQ(format(texts({{"a", "1"}}), "keys"), "fallback");
    EXPECT_EQ(format(Context{}, "keys"), "neither");
    EXPECT_EQ(format(texts({{"b", "1"}}), "keys"), "fallback");
}

TEST_F(TemplateOperationsTest, FunctorFormatsRunOnlyWithTheirValues) {
    EXPECT_EQ(format(texts({{"shot", "abc"}}), "upper"), "ABC");
    EXPECT_EQ(format(Context{}, "upper"), "");
    EXPECT_EQ(format(Context{{"shot", Context{{"x", std::string("y")}}}}, "upper"), "");
    EXPECT_EQ(format(texts({{"shot", "abc"}, {"version", "003"}}), "mixed"), "v003_ABC");
}

// The template's own text decides whether a functor runs; values are data.
TEST_F(TemplateOperationsTest, ADollarInAValueIsPlainText) {
    EXPECT_EQ(format(texts({{"shot", "$uppercase(x)"}, {"version", "1"}}), "fmt"), "$uppercase(x)_v1");
    EXPECT_EQ(format(texts({{"shot", "a$b"}}), "ctx"), "a$b");
}

// A reference the functor's template could not fill is not an answer.
TEST_F(TemplateOperationsTest, AnUnfilledTemplateReferenceIsNoAnswer) {
    EXPECT_EQ(format(Context{{"shot", std::string("abc")}, {"version", 3}}, "mixed"), "");
}

TEST_F(TemplateOperationsTest, ALocationNamesItsFirstSchema) {
    EXPECT_EQ(resolver_.schemaFromPath("/t/sub/x"), "tpl.two");
    EXPECT_EQ(resolver_.schemaFromPath("/t/x"), "tpl.one");
    EXPECT_EQ(resolver_.schemaFromPath("/nowhere/x"), std::nullopt);
}

TEST(FlattenContextTest, TextsAndIntegersUnderDottedKeys) {
    format_test::EngineFixture fixture("write-flatten");
    const Context context{{"a", std::string("x")},
                          {"b", Context{{"c", 2}, {"d", 2.5}, {"e", Context{{"f", std::string("y")}}}}},
                          {"g", true},
                          {"h", std::vector<std::string>{"z"}}};
    std::map<std::string, std::string> flat{{"a", "old"}};
    flattenContext(context, "p", flat);
    EXPECT_EQ(flat, (std::map<std::string, std::string>{{"a", "old"}, {"p.a", "x"}, {"p.b.c", "2"}, {"p.b.e.f", "y"}}));
}

}  // namespace
}  // namespace tarvo::resolvers
