// Tests the expression scanners against the regular expressions they replace.

#include <gtest/gtest.h>

#include <regex>

#include "common/random_text.h"
#include "expressions/expression_scanner.h"
#include "tarvo/expression_patterns.h"

namespace tarvo::core {
namespace {

using test_support::RandomText;
using test_support::shown;

// Number of random texts each comparison test draws.
constexpr int kTexts = 20000;

// What std::regex reports for one group: whether it took part, where, and how long.
struct Span {
    bool matched = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    // Two unmatched spans are equal whatever their positions, as with a regex group that took no
    // part.
    bool operator==(const Span& other) const {
        return matched == other.matched && (!matched || (begin == other.begin && end == other.end));
    }
};

// Turns a regex group into offsets from the start of text, or an unmatched span when the group did
// not take part.
Span spanOf(const std::smatch& match, std::size_t group, const std::string& text) {
    if (!match[group].matched) return {};
    const auto begin = static_cast<std::size_t>(match[group].first - text.begin());
    return {true, begin, begin + static_cast<std::size_t>(match[group].length())};
}

Span spanOf(std::string_view piece, std::string_view text) {
    // The piece must be a view into text's own buffer, since its offset is taken by pointer
    // difference; the scanners return such views.
    const auto begin = static_cast<std::size_t>(piece.data() - text.data());
    return {true, begin, begin + piece.size()};
}

Span spanOf(const std::optional<std::string_view>& piece, std::string_view text) {
    // An absent optional group compares like a regex group that did not match.
    return piece ? spanOf(*piece, text) : Span{};
}

// Every scanner against the expression it stands for, on texts dense in that
// expression's special characters: same matches, same groups, same positions.
TEST(ExpressionScannerTest, FunctorCallsAsTheSharedPatternFindsThem) {
    RandomText random;
    for (int i = 0; i < kTexts; ++i) {
        // Texts are dense in the characters a call depends on: dollar signs, name characters,
        // whitespace and parentheses.
        const std::string text = random("$$a_.1 \t\n\r()x", 14);
        std::smatch expected;
        // Whole-text matching must agree on whether there is a call at all, and on the name and
        // argument spans.
        const bool whole = std::regex_match(text, expected, ExpressionPatterns::FUNCTOR_CALL);
        const auto call = matchFunctorCall(text);
        ASSERT_EQ(call.has_value(), whole) << shown(text);
        if (whole) {
            EXPECT_EQ(spanOf(call->name, text), spanOf(expected, 1, text)) << shown(text);
            EXPECT_EQ(spanOf(call->arguments, text), spanOf(expected, 2, text)) << shown(text);
        }

        std::size_t from = 0;
        // Each regex match, in turn, must be the next call found when searching from the end of
        // the previous one.
        for (std::sregex_iterator it(text.begin(), text.end(), ExpressionPatterns::FUNCTOR_CALL), end;
             it != end; ++it) {
            const auto found = searchFunctorCall(text, from);
            ASSERT_TRUE(found) << shown(text);
            EXPECT_EQ((Span{true, found->begin, found->end}), spanOf(*it, 0, text)) << shown(text);
            EXPECT_EQ(spanOf(found->name, text), spanOf(*it, 1, text)) << shown(text);
            EXPECT_EQ(spanOf(found->arguments, text), spanOf(*it, 2, text)) << shown(text);
            from = found->end;
        }
        // Past the last regex match, the scanner must find nothing more.
        EXPECT_FALSE(searchFunctorCall(text, from)) << shown(text);
    }
}

TEST(ExpressionScannerTest, ArrowAsTheSharedPatternFindsIt) {
    RandomText random;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = random("-> \t\n\ra", 10);
        std::smatch expected;
        const bool found = std::regex_search(text, expected, ExpressionPatterns::ARROW_OPERATOR);
        const auto arrow = searchArrow(text);
        ASSERT_EQ(arrow.has_value(), found) << shown(text);
        if (found) {
            // The arrow's span includes the whitespace around it, as the long-text test shows.
            EXPECT_EQ((Span{true, arrow->begin, arrow->end}), spanOf(expected, 0, text)) << shown(text);
        }
    }
}

TEST(ExpressionScannerTest, NamesAsTheirPatternsReadThem) {
    // Whole-text rule for simple names: a letter or underscore, then name characters, dots and
    // brackets.
    const std::regex simple(R"(^[a-zA-Z_][a-zA-Z0-9_.\[\]]*$)");
    // A dotted name cannot end on a dot, so trailing dots are left out of the match.
    const std::regex dotted(R"([a-zA-Z_][a-zA-Z0-9_.]*[a-zA-Z0-9_])");
    RandomText random;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = random("aZ_9.[] -", 10);
        EXPECT_EQ(isSimpleVariableName(text), std::regex_match(text, simple)) << shown(text);

        std::size_t from = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), dotted), end; it != end; ++it) {
            const auto found = searchDottedName(text, from);
            ASSERT_TRUE(found) << shown(text);
            EXPECT_EQ((Span{true, found->begin, found->end}), spanOf(*it, 0, text)) << shown(text);
            from = found->end;
        }
        EXPECT_FALSE(searchDottedName(text, from)) << shown(text);
    }
}

TEST(ExpressionScannerTest, GroupReferencesAsTheirPatternFindsThem) {
    const std::regex reference(R"(\{group\[(\d+)\]\})");
    RandomText random;
    const std::vector<std::string> pieces = {"{group[", "1", "23", "]}", "]", "}", "{", "x", "{group"};
    for (int i = 0; i < kTexts; ++i) {
        std::string text;
        // Texts are strung together from fragments of the reference syntax, so near misses such as
        // "{group" without brackets are common.
        for (std::size_t n = random.below(7); n > 0; --n) text += pieces[random.below(pieces.size())];
        std::size_t from = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
            const auto found = searchGroupReference(text, from);
            ASSERT_TRUE(found) << shown(text);
            EXPECT_EQ((Span{true, found->begin, found->end}), spanOf(*it, 0, text)) << shown(text);
            EXPECT_EQ(spanOf(found->digits, text), spanOf(*it, 1, text)) << shown(text);
            from = found->end;
        }
        EXPECT_FALSE(searchGroupReference(text, from)) << shown(text);
    }
}

TEST(ExpressionScannerTest, ArrayPlaceholdersAsTheirPatternReadsThem) {
    // A non-empty prefix, then a brace key with no "}" or "[" in it, ending in "[*]}".
    const std::regex placeholder(R"(^(.+)\{([^}\[]+)\[\*\]\}$)");
    RandomText random;
    for (int i = 0; i < kTexts; ++i) {
        // Drawn in two statements: compilers evaluate the operands of "+" in
        // either order, and the texts must be the same under every one.
        std::string text = random("a{}[\n\r", 6);
        // Any draw other than 0 appends the suffix, so whole-text matches are frequent.
        text += random.below(4) == 0 ? "" : "[*]}";
        std::smatch expected;
        const bool whole = std::regex_match(text, expected, placeholder);
        const auto found = matchArrayPlaceholder(text);
        ASSERT_EQ(found.has_value(), whole) << shown(text);
        if (whole) {
            EXPECT_EQ(spanOf(found->prefix, text), spanOf(expected, 1, text)) << shown(text);
            EXPECT_EQ(spanOf(found->key, text), spanOf(expected, 2, text)) << shown(text);
        }
    }
}

// What the scanners exist for: texts far longer than a backtracking matcher's stack allows.
TEST(ExpressionScannerTest, LongTextsScanInOnePass) {
    const std::string name(200000, 'a');
    // A space is allowed between the name and "("; both the name and the arguments are 200000
    // characters long.
    const std::string call = "$" + name + " (" + std::string(200000, 'x') + ")";
    const auto whole = matchFunctorCall(call);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->name.size(), name.size());
    EXPECT_EQ(whole->arguments->size(), 200000u);

    const std::string spaced = std::string(200000, ' ') + "->" + std::string(200000, ' ') + "x";
    const auto arrow = searchArrow(spaced);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->begin, 0u);
    // The arrow's span runs from the first leading space to just before x.
    EXPECT_EQ(arrow->end, spaced.size() - 1);

    EXPECT_TRUE(isSimpleVariableName(name + "[0]"));
    // The match skips the leading dot, covers name.name, which is 2 × 200000 + 1 characters, and
    // stops before the trailing dots.
    const auto dotted = searchDottedName("." + name + "." + name + "....");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->end - dotted->begin, 2 * name.size() + 1);
    const auto array = matchArrayPlaceholder(name + "{" + name + "[*]}");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->prefix.size(), name.size());
}

}  // namespace
}  // namespace tarvo::core
