// Tests the lower-, upper- and title-case functors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarvo/functors/case_conversion.h"

namespace tarvo::functors {
namespace {

enum class Case { Lower, Upper, Title };

// Builds the functor for one direction; the final return handles enum values outside the three
// listed.
std::shared_ptr<IFunctor> make(Case kind) {
    switch (kind) {
        case Case::Lower: return std::make_shared<ConvertLowerCaseFunctor>();
        case Case::Upper: return std::make_shared<ConvertUpperCaseFunctor>();
        case Case::Title: return std::make_shared<ConvertTitleCaseFunctor>();
    }
    return nullptr;
}

// The any_cast throws unless the value holds a std::string, so every output checked here must be
// text.
std::string text(const ResolvedValue& value) { return std::any_cast<std::string>(value.value); }

TEST(CaseConversionTest, BothDirectionsConvertTheFirstInputsText) {
    struct Row {
        Case kind;
        InputValue input;
        std::string expected;
    };
    // Non-string inputs are converted to text before casing, so true becomes "TRUE" or "True".
    // Title case capitalises after "_", "-", space and tab, and lowers the rest.
    const std::vector<Row> rows = {
        {Case::Lower, std::string("MiXeD"), "mixed"},
        {Case::Upper, std::string("MiXeD"), "MIXED"},
        {Case::Title, std::string("hello_world-foo bar"), "Hello_World-Foo Bar"},
        {Case::Title, std::string("mIXED\tcase"), "Mixed\tCase"},
        {Case::Upper, true, "TRUE"},
        {Case::Title, true, "True"},
        {Case::Upper, 1.5, "1.500000"},
        {Case::Lower, -42, "-42"},
        {Case::Title, std::string(), ""},
        // Bytes outside ASCII never change.
        {Case::Upper, std::string("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9"},
    };
    // Three outputs but only two names: the repeated "a" gives a single entry, and the "?" option
    // does not change b's value.
    const std::vector<FunctorOutput> outputs = {{"a", {}}, {"b", {"?"}}, {"a", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        const auto functor = make(row.kind);
        // Further inputs are ignored.
        const std::vector<InputValue> inputs = {row.input, std::string("ignored")};

        const ParseResult parsed = functor->parse(inputs, outputs, {});
        EXPECT_TRUE(parsed.success);
        EXPECT_EQ(parsed.message, "Success");
        ASSERT_EQ(parsed.outputs.size(), 2u);
        for (const auto& [name, value] : parsed.outputs) {
            EXPECT_EQ(text(value), row.expected) << name;
            EXPECT_FALSE(value.is_ambiguous);
        }

        // Format must produce the same text as parse, with no matches.
        const FormatResult formatted = functor->format(inputs, {});
        EXPECT_TRUE(formatted.success);
        EXPECT_EQ(formatted.message, "Success");
        EXPECT_EQ(formatted.output, row.expected);
        EXPECT_TRUE(formatted.matches.empty());
    }
}

TEST(CaseConversionTest, ParseWithoutOutputsSucceedsEmpty) {
    // Without requested outputs, parse still reports success and returns an empty output map.
    const ParseResult result = ConvertLowerCaseFunctor().parse({42}, {}, {});
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Success");
    EXPECT_TRUE(result.outputs.empty());
}

TEST(CaseConversionTest, MissingInputFailsWithEachDirectionsMessage) {
    for (const Case kind : {Case::Lower, Case::Upper, Case::Title}) {
        const auto functor = make(kind);
        // One output is requested, so this failure comes only from the missing input.
        const ParseResult parsed = functor->parse({}, {{"a", {}}}, {});
        EXPECT_FALSE(parsed.success);
        EXPECT_EQ(parsed.message, "No input value provided");
        EXPECT_TRUE(parsed.outputs.empty());

        const FormatResult formatted = functor->format({}, {});
        EXPECT_FALSE(formatted.success);
        // Format's message says "values" where parse's says "value".
        EXPECT_EQ(formatted.message, "No input values provided");
        EXPECT_EQ(formatted.output, "");
    }
}

}  // namespace
}  // namespace tarvo::functors
